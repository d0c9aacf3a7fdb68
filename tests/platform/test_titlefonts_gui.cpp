// Thin copies of fonts: the byte rewriting on made-up and real font files,
// checked with fontTools and registered with Qt; damaged files.
#include "platform/titlefonts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "support/testsupport.h"

#include <cstdint>
#include <random>
#include <vector>

namespace {

using titlefonts::thin_copy;

// The cast goes through unsigned char because plain char may be signed: a byte such as 0xC0 would
// otherwise widen to 0xFFFFFFC0 and spoil the OR in be16 and be32.
std::uint32_t byte_at(const QByteArray &data, qsizetype at) { return static_cast<unsigned char>(data.at(at)); }

// Reads two bytes with the high one first, so 01 F4 gives 500. The shift binds tighter than the
// OR, so no brackets are needed. The caller must keep at + 1 inside the data.
std::uint32_t be16(const QByteArray &data, qsizetype at) { return byte_at(data, at) << 8 | byte_at(data, at + 1); }

std::uint32_t be32(const QByteArray &data, qsizetype at) { return be16(data, at) << 16 | be16(data, at + 2); }

// Appends the highest byte first, the order in which be32 reads a value back.
void put32(QByteArray &out, std::uint32_t v)
{
    for (int shift : {24, 16, 8, 0})
        out.append(char((v >> shift) & 0xFF));
}

// The tag must hold at least four characters, because make_font copies exactly four bytes from it,
// blanks included.
struct Table {
    const char *tag;
    QByteArray body;
};

// A font file of the given tables, laid out one after the other in order;
// every directory record gets a recognisable checksum (0xC0DE0000 + index).
QByteArray make_font(const std::vector<Table> &tables, int trailing = 0)
{
    QByteArray out;
    put32(out, 0x00010000);
    // The table count is a 16-bit field whose high byte is fixed at zero here, so a made-up font
    // can hold at most 255 tables. The six zero bytes after it fill up the 12-byte header.
    out.append(char(0)).append(char(tables.size()));
    out.append(QByteArray(6, '\0'));
    // The first body follows the header and one 16-byte record for each table: three tables give
    // 12 + 48 = 60. Bodies are not padded, so an offset is a multiple of four only while the
    // earlier bodies have such lengths.
    std::uint32_t offset = std::uint32_t(12 + 16 * tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        out.append(tables[i].tag, 4);
        put32(out, 0xC0DE0000u + std::uint32_t(i));
        put32(out, offset);
        put32(out, std::uint32_t(tables[i].body.size()));
        offset += std::uint32_t(tables[i].body.size());
    }
    for (const Table &t : tables)
        out += t.body;
    // The trailing bytes are 0x7f and not zero, so that a test can tell them from the zeros the
    // rewriter adds as padding.
    out.append(QByteArray(trailing, '\x7f'));
    return out;
}

// An OS/2 table whose weight class reads 400, and other tables of some bytes.
QByteArray os2_body() { return QByteArray::fromHex("0004" "01f4" "0190") + QByteArray(90, 'a'); }
// The OS/2, head and name bodies are 96, 56 and 40 bytes long, all multiples of four, so a font
// built from them needs no padding before a table is added at its end.
QByteArray head_body() { return QByteArray(56, 'h'); }
QByteArray old_name_body() { return QByteArray(40, 'n'); }

// The record field is the position of the 16-byte directory record itself, which lets a test patch
// its fields. The offset field is where the table's body starts.
struct DirEntry {
    qsizetype record;
    std::uint32_t checksum, offset, length;
};

// Without an occurrence the last record of the tag is returned, which is the one the rewriter is
// expected to use when a tag repeats. An occurrence counts from 0 in directory order, and one that
// does not exist makes at() throw.
DirEntry directory_entry(const QByteArray &font, const char *tag, int occurrence = -1)
{
    const int n = int(be16(font, 4));
    std::vector<DirEntry> found;
    for (int i = 0; i < n; ++i) {
        const qsizetype at = 12 + 16 * i;
        if (font.mid(at, 4) == QByteArray(tag))
            found.push_back({at, be32(font, at + 4), be32(font, at + 8), be32(font, at + 12)});
    }
    // A missing tag gives record -1 and zeros, so callers that index with the record must know
    // that the tag is there.
    if (found.empty())
        return {-1, 0, 0, 0};
    return occurrence < 0 ? found.back() : found.at(std::size_t(occurrence));
}

// Joins the bytes in pairs, high byte first. A single byte left over at the end is dropped, and
// surrogate halves are appended one by one, which leaves a valid pair in the string.
QString utf16be(const QByteArray &bytes)
{
    QString out;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out.append(QChar(char16_t(be16(bytes, i))));
    return out;
}

struct NameRecord {
    std::uint32_t platform, encoding, language, id, length, offset;
    QString text;
};

// Decodes the name table that the last "name" record points to. Its header is three 16-bit fields,
// the second being the record count and the third the start of the text storage; 12-byte records
// follow from byte 6.
std::vector<NameRecord> name_records(const QByteArray &font)
{
    const DirEntry name = directory_entry(font, "name");
    const QByteArray table = font.mid(name.offset, name.length);
    std::vector<NameRecord> out;
    const std::uint32_t count = be16(table, 2);
    const std::uint32_t storage = be16(table, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const qsizetype at = 6 + 12 * qsizetype(i);
        // The six fields are read in the order in which the struct declares them, so reordering
        // NameRecord would silently mix them up.
        NameRecord r{be16(table, at), be16(table, at + 2), be16(table, at + 4), be16(table, at + 6),
                     be16(table, at + 8), be16(table, at + 10), {}};
        // A record's offset counts from the start of the text storage, not from the start of the
        // table.
        r.text = utf16be(table.mid(storage + r.offset, r.length));
        out.push_back(r);
    }
    return out;
}

TEST(ThinCopy, RefusesInputThatIsNoFont)
{
    // One byte less than the 12-byte header.
    const QByteArray eleven(11, '\0');
    EXPECT_EQ(thin_copy(eleven, "Segoe UI").error, titlefonts::NOT_A_FONT);
    EXPECT_EQ(thin_copy(QByteArray(), "Segoe UI").error, titlefonts::NOT_A_FONT);
    // Twelve zero bytes are a complete header that announces no tables, so the refusal changes
    // from "not a font" to "tables missing".
    EXPECT_EQ(thin_copy(QByteArray(12, '\0'), "Segoe UI").error, titlefonts::NO_NAME_OR_OS2);
    EXPECT_EQ(thin_copy(make_font({{"name", old_name_body()}, {"head", head_body()}}), "X").error,
              titlefonts::NO_NAME_OR_OS2);
    EXPECT_EQ(thin_copy(make_font({{"OS/2", os2_body()}}), "X").error, titlefonts::NO_NAME_OR_OS2);

    // A directory that runs past the end, and an OS/2 table that does.
    QByteArray truncated = make_font({{"name", old_name_body()}, {"OS/2", os2_body()}});
    // Leaves the header, the first record and 15 of the second record's 16 bytes, so the directory
    // is cut one byte before its end.
    truncated.truncate(12 + 16 + 15);
    const titlefonts::ThinCopy cut = thin_copy(truncated, "X");
    EXPECT_FALSE(cut.ok());
    EXPECT_TRUE(cut.data.isEmpty());
    QByteArray far = make_font({{"name", old_name_body()}, {"OS/2", os2_body()}});
    const DirEntry os2 = directory_entry(far, "OS/2");
    // The font is 180 bytes long and the weight lies at bytes 4 and 5 of OS/2. Offset 175 puts its
    // second byte at 180, just past the end. The other two check the arithmetic: in 32 bits
    // 0xFFFFFFFC + 4 wraps to 0 and would look like a valid position.
    for (const std::uint32_t offset : {std::uint32_t(far.size() - 5), 0xFFFFFFFFu, 0xFFFFFFFCu}) {
        QByteArray bad = far;
        // Bytes 8 to 11 of a directory record hold the offset, high byte first.
        bad[os2.record + 8] = char(offset >> 24);
        bad[os2.record + 9] = char(offset >> 16);
        bad[os2.record + 10] = char(offset >> 8);
        bad[os2.record + 11] = char(offset);
        const titlefonts::ThinCopy copy = thin_copy(bad, "X");
        EXPECT_FALSE(copy.ok()) << offset;
        EXPECT_NE(copy.error, titlefonts::NOT_A_FONT);
    }
    // The weight field exactly at the end still fits.
    QByteArray edge = far;
    // 180 - 6 = 174 puts the weight at bytes 178 and 179, the last two. Only the low half of the
    // offset is rewritten, since the high half is already zero in so small a file.
    const std::uint32_t last = std::uint32_t(far.size() - 6);
    edge[os2.record + 10] = char(last >> 8);
    edge[os2.record + 11] = char(last);
    EXPECT_TRUE(thin_copy(edge, "X").ok());
}

// The length is 6 + 5 * 12 bytes of header and records plus two bytes a character. For "Segoe UI"
// the texts have 8 + 4 + 20 + 13 + 12 = 57 characters, so 66 + 114 = 180. For "Segoe Fluent Icons"
// it is 66 + 192 = 258, which needs two zeros to reach 260.
struct NewTableCase {
    const char *family;
    std::uint32_t table_length;
    int zeros_after;
    const char *postscript;
};

TEST(ThinCopy, WritesTheNewNameTableAndWeight)
{
    for (const NewTableCase &c : {NewTableCase{"Segoe UI", 180, 0, "SegoeUI-Thin"},
                                  NewTableCase{"Segoe Fluent Icons", 258, 2, "SegoeFluentIcons-Thin"},
                                  NewTableCase{"Segoe MDL2 Assets", 250, 2, "SegoeMDL2Assets-Thin"}}) {
        SCOPED_TRACE(c.family);
        const QByteArray font = make_font({{"OS/2", os2_body()}, {"head", head_body()}, {"name", old_name_body()}});
        // The font has 12 + 48 + 96 + 56 + 40 = 252 bytes. Being a multiple of four, it gets no
        // padding, and the new table must start exactly at its old end.
        ASSERT_EQ(font.size() % 4, 0);
        const titlefonts::ThinCopy copy = thin_copy(font, c.family);
        ASSERT_TRUE(copy.ok()) << copy.error.toStdString();
        const QByteArray &out = copy.data;

        const DirEntry name = directory_entry(out, "name");
        EXPECT_EQ(name.offset, std::uint32_t(font.size()));
        EXPECT_EQ(name.length, c.table_length);
        EXPECT_EQ(out.size(), font.size() + c.table_length + c.zeros_after);
        EXPECT_EQ(out.right(c.zeros_after), QByteArray(c.zeros_after, '\0'));
        // Taken to the end of the file, so the closing zeros are included and the loop below can
        // read whole 32-bit words. The sum is meant to wrap at 32 bits, as an OpenType table
        // checksum does.
        const QByteArray table = out.mid(name.offset);
        std::uint32_t sum = 0;
        for (qsizetype at = 0; at < table.size(); at += 4)
            sum += be32(table, at);
        EXPECT_EQ(name.checksum, sum);
        // Format 0, five records, and text storage at 0x42 = 66, right behind the 6-byte header
        // and the five 12-byte records.
        EXPECT_EQ(table.left(6).toHex(), "00000005" "0042");

        const QString family = QString::fromLatin1(c.family);
        const std::vector<NameRecord> records = name_records(out);
        ASSERT_EQ(records.size(), 5u);
        const std::uint32_t ids[] = {1, 2, 3, 4, 6};
        const QString texts[] = {family, "Thin", family + " Thin (ORVO)", family + " Thin", c.postscript};
        // Adds up the lengths seen so far: the texts must lie one after the other in record order,
        // without gaps or sharing.
        std::uint32_t offset = 0;
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(records[i].platform, 3u);
            EXPECT_EQ(records[i].encoding, 1u);
            EXPECT_EQ(records[i].language, 1033u);
            EXPECT_EQ(records[i].id, ids[i]);
            EXPECT_EQ(records[i].offset, offset);
            EXPECT_EQ(records[i].length, std::uint32_t(texts[i].size() * 2));
            EXPECT_EQ(records[i].text, texts[i]);
            offset += records[i].length;
        }

        // The weight is Thin; everything else keeps its bytes.
        const DirEntry os2 = directory_entry(out, "OS/2");
        // 0x0064 is 100, in place of the 0x0190 (400) of os2_body.
        EXPECT_EQ(out.mid(os2.offset + 4, 2).toHex(), "0064");
        // The OS/2 record keeps the made-up checksum from make_font although its weight changed;
        // the name record is the one with a newly computed sum.
        EXPECT_EQ(os2.checksum, directory_entry(font, "OS/2").checksum);
        EXPECT_EQ(directory_entry(out, "head").checksum, directory_entry(font, "head").checksum);
        // Puts the old weight and the name record's checksum, offset and length back into the
        // copy's first part. If that equals the input, nothing else was touched, and the old name
        // body still lies in its place.
        QByteArray unchanged = out.left(font.size());
        unchanged[os2.offset + 4] = font[os2.offset + 4];
        unchanged[os2.offset + 5] = font[os2.offset + 5];
        unchanged.replace(name.record + 4, 12, font.mid(name.record + 4, 12));
        EXPECT_EQ(unchanged, font);
    }
    // The Segoe UI records exactly as (nameID, length, offset).
    const std::vector<NameRecord> records = name_records(
        thin_copy(make_font({{"OS/2", os2_body()}, {"name", old_name_body()}}), "Segoe UI").data);
    // Each offset is the sum of the lengths before it: 16, then 16 + 8 = 24, then 24 + 40 = 64,
    // then 64 + 26 = 90.
    const std::uint32_t expected[5][3] = {{1, 16, 0}, {2, 8, 16}, {3, 40, 24}, {4, 26, 64}, {6, 24, 90}};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ((std::vector<std::uint32_t>{records[i].id, records[i].length, records[i].offset}),
                  (std::vector<std::uint32_t>(expected[i], expected[i] + 3)));
}

TEST(ThinCopy, PadsBeforeAndAfterTheNewTable)
{
    // The font is 180 bytes long without trailing bytes, so the four rounds cover every remainder
    // modulo four: 180 needs no padding, while 181, 182 and 183 are filled up to 184.
    for (int trailing = 0; trailing < 4; ++trailing) {
        const QByteArray font = make_font({{"OS/2", os2_body()}, {"name", old_name_body()}}, trailing);
        const titlefonts::ThinCopy copy = thin_copy(font, "Segoe Fluent Icons", 250, "Light");
        ASSERT_TRUE(copy.ok());
        const qsizetype padded = (font.size() + 3) / 4 * 4;
        EXPECT_EQ(copy.data.mid(font.size(), padded - font.size()), QByteArray(padded - font.size(), '\0'));
        const DirEntry name = directory_entry(copy.data, "name");
        EXPECT_EQ(name.offset, std::uint32_t(padded));
        // Character counts of the five texts, with the style name "Light" in place of "Thin". They
        // add up to 100, so the table has 66 + 200 = 266 bytes and is followed by two zeros.
        const std::uint32_t length = 6 + 5 * 12 + 2 * (18 + 5 + 31 + 24 + 22);
        EXPECT_EQ(name.length, length);
        EXPECT_EQ(copy.data.size(), padded + (length + 3) / 4 * 4);
        EXPECT_EQ(be16(copy.data, directory_entry(copy.data, "OS/2").offset + 4), 250u);
        EXPECT_EQ(name_records(copy.data)[1].text, "Light");
    }
}

TEST(ThinCopy, LaterRecordOfARepeatedTagWins)
{
    // The first OS/2 body has weight 2 and only 26 bytes, so the file ends at 278, off a multiple
    // of four, and the new name table starts at 280.
    const QByteArray font = make_font({{"name", old_name_body()},
                                       {"OS/2", QByteArray::fromHex("0004" "0001" "0002") + QByteArray(20, 'x')},
                                       {"OS/2", os2_body()},
                                       {"name", old_name_body()}});
    const titlefonts::ThinCopy copy = thin_copy(font, "Segoe UI");
    ASSERT_TRUE(copy.ok());
    const DirEntry first_name = directory_entry(copy.data, "name", 0);
    // The earlier name record keeps all 16 bytes, so it still points to its old body.
    EXPECT_EQ(copy.data.mid(first_name.record, 16), font.mid(first_name.record, 16));
    EXPECT_EQ(directory_entry(copy.data, "name", 1).offset, std::uint32_t(font.size() + 3) / 4 * 4);
    // The offsets come from the input's directory and stay valid in the copy, because the input's
    // tables do not move.
    EXPECT_EQ(be16(copy.data, directory_entry(font, "OS/2", 0).offset + 4), 2u);
    EXPECT_EQ(be16(copy.data, directory_entry(font, "OS/2", 1).offset + 4), 100u);
}

TEST(ThinCopy, NamesBeyondTheTableFieldsAreRefused)
{
    const QByteArray font = make_font({{"OS/2", os2_body()}, {"name", old_name_body()}});
    // A 16-bit length or offset would wrap and point the records at the wrong text.
    EXPECT_FALSE(thin_copy(font, QString(40000, QLatin1Char('F'))).ok());
    // One name of 40000 bytes still fits a 16-bit length, but the fourth text would start at 40000
    // + 8 + 40024 = 80032, beyond the 65535 an offset can hold.
    EXPECT_FALSE(thin_copy(font, QString(20000, QLatin1Char('F'))).ok());
    // Here the last text starts at 30042, so every length and offset fits.
    EXPECT_TRUE(thin_copy(font, QString(5000, QLatin1Char('F'))).ok());
}

// Flipped and truncated bytes of a real font: the rewriter answers, and never
// reads or writes outside its buffers (the sanitizer run watches that).
TEST(ThinCopy, DamagedFontsGiveAnAnswer)
{
    QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray font = file.readAll();
    const qsizetype directory_end = 12 + 16 * qsizetype(be16(font, 4));
    // A fixed seed makes every run try the same damage, so a failing round can be repeated.
    std::mt19937 random(20240539);
    int answered = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = font;
        // Most flips land where the rewriter reads: the header and the directory.
        const int flips = 1 + int(random() % 8);
        for (int f = 0; f < flips; ++f) {
            const qsizetype at = random() % 4 != 0 ? qsizetype(random() % std::uint32_t(directory_end))
                                                   : qsizetype(random() % std::uint32_t(font.size()));
            // Flips one bit. Two flips may hit the same bit and cancel out, so a round can end up
            // with an undamaged font.
            damaged[at] = char(damaged[at] ^ char(1u << (random() % 8)));
        }
        // Odd rounds keep the full length. Of the even ones, every second is cut near the
        // directory and the others anywhere. The cut comes after the flips, whose positions are
        // drawn for the full length.
        if (round % 2 == 0)
            damaged.truncate(qsizetype(random() % std::uint32_t(round % 4 == 0 ? directory_end + 64 : font.size())));
        const titlefonts::ThinCopy copy = thin_copy(damaged, "DejaVu Sans");
        if (copy.ok()) {
            ++answered;
            // The copy is measured from the damaged input, not from the whole font. The new table
            // has 66 + 138 = 204 bytes, a multiple of four, so no closing zeros are added to the
            // sum.
            const qsizetype padded = (damaged.size() + 3) / 4 * 4;
            // "DejaVu Sans", "Thin", "DejaVu Sans Thin (ORVO)", "DejaVu Sans Thin", "DejaVuSans-Thin"
            EXPECT_EQ(copy.data.size(), padded + 6 + 5 * 12 + 2 * (11 + 4 + 23 + 16 + 15));
        } else {
            EXPECT_TRUE(copy.data.isEmpty());
        }
    }
    // Every truncation below the directory's end is refused; flips elsewhere mostly pass.
    EXPECT_GT(answered, 100);
    for (qsizetype cut = 0; cut < directory_end; ++cut)
        EXPECT_FALSE(thin_copy(font.left(cut), "DejaVu Sans").ok()) << cut;
}

// The numbers start at -1 so that a value missing from the script's output cannot pass for a real
// one. The record count covers all platforms, while the names list is filtered.
struct FontReport {
    QStringList tables;
    std::vector<std::pair<int, QString>> names;  // nameID, text (Windows English records)
    int name_records = 0;
    int glyphs = -1;
    int glyph_order = -1;
    int weight = -1;
};

// What fontTools reads from a font file.
FontReport font_report(const QString &path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {testsupport::source_dir() + QStringLiteral("/tests/platform/font_report.py"), path});
    // These are EXPECT checks because the function returns a value, which ASSERT does not allow.
    // After a failure the report keeps its empty lists and -1 values.
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject json = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    FontReport r;
    for (const QJsonValue &tag : json.value("tables").toArray())
        r.tables.append(tag.toString());
    for (const QJsonValue &record : json.value("names").toArray()) {
        // Each record arrives as an array of nameID, platform, encoding, language and text.
        const QJsonArray fields = record.toArray();
        ++r.name_records;
        if (fields.at(1).toInt() == 3 && fields.at(2).toInt() == 1 && fields.at(3).toInt() == 1033)
            r.names.emplace_back(fields.at(0).toInt(), fields.at(4).toString());
    }
    r.glyphs = json.value("glyphs").toInt(-1);
    r.glyph_order = json.value("glyph_order").toInt(-1);
    r.weight = json.value("weight").toInt(-1);
    return r;
}

struct RealFont {
    const char *path;
    const char *family;
};

constexpr RealFont REAL_FONTS[] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", "DejaVu Serif"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "DejaVu Sans Mono"},
    {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", "Liberation Sans"},
    {"/usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf", "Liberation Serif"},
    {"/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf", "Liberation Mono"},
};

TEST(ThinCopy, RealFontsReadBackWithFontToolsAndQt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const RealFont &font : REAL_FONTS) {
        SCOPED_TRACE(font.path);
        QFile file(QString::fromLatin1(font.path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "install-deps installs the DejaVu and Liberation fonts";
        const QByteArray original = file.readAll();
        const QString family = QString::fromLatin1(font.family);
        const titlefonts::ThinCopy copy = thin_copy(original, family);
        ASSERT_TRUE(copy.ok()) << copy.error.toStdString();
        const QString copy_path = dir.filePath(QFileInfo(file).fileName());
        QFile out(copy_path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(copy.data), copy.data.size());
        // Closed here so that all bytes are on disk before the Python process opens the file.
        out.close();

        const FontReport before = font_report(file.fileName());
        const FontReport after = font_report(copy_path);
        EXPECT_EQ(after.tables, before.tables);
        // Also guards the two comparisons below: if both reports had failed, -1 would equal -1 and
        // they would pass.
        EXPECT_GT(after.glyphs, 100);
        EXPECT_EQ(after.glyphs, before.glyphs);
        EXPECT_EQ(after.glyph_order, before.glyph_order);
        EXPECT_EQ(after.weight, 100);
        // Shows that the 100 in the copy was written by the rewriter and was not in the font
        // already.
        EXPECT_NE(before.weight, 100);
        EXPECT_EQ(after.name_records, 5);
        const QString postscript = QString(family + "-Thin").remove(' ');
        EXPECT_EQ(after.names, (std::vector<std::pair<int, QString>>{{1, family},
                                                                     {2, "Thin"},
                                                                     {3, family + " Thin (ORVO)"},
                                                                     {4, family + " Thin"},
                                                                     {6, postscript}}));

        // The font stays registered for the rest of the process. The families that
        // InstalledFamiliesGetAThinStyleOnce expects to gain a Thin style are therefore not in
        // REAL_FONTS.
        const int id = QFontDatabase::addApplicationFontFromData(copy.data);
        ASSERT_GE(id, 0);
        EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{family});
        EXPECT_TRUE(QFontDatabase::styles(family).contains("Thin")) << QFontDatabase::styles(family).join(", ").toStdString();
    }
}

// The real families under the title-bar table's places: copies of installed
// fonts in a folder of their own.
class RegisterThinFonts : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(_dir.isValid()); }
    QString folder() const { return _dir.path(); }
    void copy_in(const char *source, const char *name)
    {
        ASSERT_TRUE(QFile::copy(QString::fromLatin1(source), _dir.filePath(QString::fromLatin1(name))));
    }

private:
    QTemporaryDir _dir;
};

TEST_F(RegisterThinFonts, TitleBarFontsAbsentGiveNothing)
{
    EXPECT_TRUE(titlefonts::register_thin_title_fonts(folder()).isEmpty());
    // Off Windows the default folder holds none of them either.
    EXPECT_TRUE(titlefonts::register_thin_title_fonts().isEmpty());
    // Files of the right names whose families are not installed are not read.
    copy_in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "segoeui.ttf");
    EXPECT_TRUE(titlefonts::register_thin_title_fonts(folder()).isEmpty());
}

TEST_F(RegisterThinFonts, InstalledFamiliesGetAThinStyleOnce)
{
    copy_in("/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf", "narrow.ttf");
    copy_in("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf", "condensed.ttf");
    {
        // A damaged file for one family: that family is skipped, the next one handled.
        QFile broken(folder() + "/broken.ttf");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // The length is given because the bytes contain zeros, which would end a plain C string.
        // The header announces 16 tables, whose directory would need 12 + 256 = 268 bytes, but the
        // file has 46.
        broken.write(QByteArray("\0\1\0\0\0\x10", 6) + QByteArray(40, 'z'));
    }
    // A path that exists but cannot be read as a font file.
    ASSERT_TRUE(QDir(folder()).mkdir("folder.ttf"));
    // The rows mix each reason to skip with two that must succeed. The same condensed.ttf is named
    // twice, so the row with the unknown family shows that the family decides and not just the
    // file.
    const titlefonts::TitleBarFont table[] = {
        {"broken.ttf", "DejaVu Math TeX Gyre"},
        {"narrow.ttf", "Liberation Sans Narrow"},
        {"missing.ttf", "DejaVu Serif"},
        {"folder.ttf", "DejaVu Sans Mono"},
        {"condensed.ttf", "No Such Family Here"},
        {"condensed.ttf", "DejaVu Sans Condensed"},
    };
    ASSERT_FALSE(QFontDatabase::styles("Liberation Sans Narrow").contains("Thin"));
    // The result lists the families that were registered, in table order.
    EXPECT_EQ(titlefonts::register_thin_title_fonts(folder(), table),
              (QStringList{"Liberation Sans Narrow", "DejaVu Sans Condensed"}));
    EXPECT_TRUE(QFontDatabase::styles("Liberation Sans Narrow").contains("Thin"));
    EXPECT_FALSE(QFontDatabase::styles("DejaVu Math TeX Gyre").contains("Thin"));
    // A family that has its Thin style now is not copied again.
    EXPECT_TRUE(titlefonts::register_thin_title_fonts(folder(), table).isEmpty());
}

}  // namespace
