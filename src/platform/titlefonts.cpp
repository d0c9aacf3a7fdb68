/*
 * Makes Thin variants of installed fonts in memory and hands them to Qt. The registering function
 * picks the families that need one, reads each font file and passes its bytes to the rewriter,
 * which patches the weight, appends a new name table and points the existing directory record at
 * it. Tables keep their places, so no other offset needs changing. A family that fails is logged
 * and skipped, and the rest still get their turn.
 */
#include "platform/titlefonts.h"

#include "core/logsetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QSet>

#include <cstring>
#include <optional>

namespace titlefonts {

namespace {

// The sfnt offset table is 12 bytes; each table directory record 16.
constexpr std::uint64_t OFFSET_TABLE_SIZE = 12;
// Layout of a record: tag at 0, checksum at 4, table offset at 8, table length at 12.
constexpr std::uint64_t DIRECTORY_RECORD_SIZE = 16;
// usWeightClass follows the OS/2 version and xAvgCharWidth.
constexpr std::uint64_t OS2_WEIGHT_AT = 4;
// Name records: Windows platform, Unicode BMP, English (United States).
constexpr std::uint16_t PLATFORM_WINDOWS = 3;
constexpr std::uint16_t ENCODING_UNICODE_BMP = 1;
constexpr std::uint16_t LANGUAGE_EN_US = 1033;
// Three 16-bit fields: format, record count and the start of the string storage.
constexpr std::uint64_t NAME_HEADER_SIZE = 6;
// Six 16-bit fields, appended in thin_copy in the order the format demands.
constexpr std::uint64_t NAME_RECORD_SIZE = 12;

// The numbers stand as the file gives them, so an offset must be checked against the file size
// before it is followed.
struct DirectoryEntry {
    std::uint64_t position = 0;  // index of the record in the directory
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// Font files store numbers high byte first: 01 90 reads as 400. The caller must have checked that
// both bytes exist.
std::uint32_t read_u16(const unsigned char *p) { return std::uint32_t(p[0]) << 8 | p[1]; }

std::uint32_t read_u32(const unsigned char *p)
{
    // Each byte is widened before its shift; a plain int would overflow when the top byte is 0x80
    // or more.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void append_u16(QByteArray &out, std::uint32_t value)
{
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

// Overwrites two bytes in place and never grows the array, so `at + 1` must already lie inside it.
void write_u16(QByteArray &out, qsizetype at, std::uint32_t value)
{
    out[at] = char((value >> 8) & 0xFF);
    out[at + 1] = char(value & 0xFF);
}

void write_u32(QByteArray &out, qsizetype at, std::uint32_t value)
{
    write_u16(out, at, value >> 16);
    write_u16(out, at + 2, value & 0xFFFF);
}

// Tables start on four-byte boundaries. A size of 10 gains two zero bytes; a size of 12 gains
// none.
void pad_to_four(QByteArray &out)
{
    while (out.size() % 4 != 0)
        out.append('\0');
}

// Works by UTF-16 unit, so a character outside the basic plane goes out as its two surrogates.
// "Segoe UI" gives 16 bytes.
QByteArray utf16_big_endian(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const QChar c : text)
        append_u16(out, c.unicode());
    return out;
}

ThinCopy failure(const QString &message) { return ThinCopy{{}, message}; }

}  // namespace

// Checks come before the patching: first the directory, then the weight field. `data` itself stays
// unchanged, since the edits go into `out`, which detaches from it.
ThinCopy thin_copy(const QByteArray &data, const QString &family, std::uint16_t weight,
                   const QString &style)
{
    const std::uint64_t size = std::uint64_t(data.size());
    if (size < OFFSET_TABLE_SIZE)
        return failure(QString::fromLatin1(NOT_A_FONT));
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());

    // The table directory; a tag that occurs twice is read from its later record.
    const std::uint64_t num_tables = read_u16(bytes + 4);
    std::optional<DirectoryEntry> name;
    std::optional<DirectoryEntry> os2;
    for (std::uint64_t i = 0; i < num_tables; ++i) {
        // The count is a 16-bit number, so this 64-bit sum cannot wrap, and a directory cut short
        // is caught at its first incomplete record.
        const std::uint64_t at = OFFSET_TABLE_SIZE + DIRECTORY_RECORD_SIZE * i;
        if (at + DIRECTORY_RECORD_SIZE > size)
            return failure(QStringLiteral("table directory record %1 lies past the end of the file").arg(i));
        const unsigned char *record = bytes + at;
        const DirectoryEntry entry{i, read_u32(record + 8), read_u32(record + 12)};
        if (std::memcmp(record, "name", 4) == 0)
            name = entry;
        else if (std::memcmp(record, "OS/2", 4) == 0)
            os2 = entry;
    }
    if (!name || !os2)
        return failure(QString::fromLatin1(NO_NAME_OR_OS2));
    // The sum is made in 64 bits: an offset near 0xFFFFFFFF would wrap in 32 and pass the check
    // below. The 2 added there covers both bytes of the field.
    const std::uint64_t weight_at = std::uint64_t(os2->offset) + OS2_WEIGHT_AT;
    if (weight_at + 2 > size)
        return failure(QStringLiteral("OS/2 weight class lies past the end of the file"));

    // The new 'name' table: five Windows records naming the family and style.
    const QString full = family + QLatin1Char(' ') + style;
    // Name IDs: 1 family, 2 style, 3 unique name, 4 full name, 6 PostScript name, which may hold
    // no spaces ("SegoeUI-Thin"). Records must be sorted; with platform, encoding and language
    // equal, the ascending IDs do that.
    const std::array<std::pair<std::uint16_t, QString>, 5> names{{
        {1, family},
        {2, style},
        {3, full + QStringLiteral(" (ORVO)")},
        {4, full},
        {6, QString(family + QLatin1Char('-') + style).remove(QLatin1Char(' '))},
    }};
    QByteArray records;
    QByteArray strings;
    for (const auto &[name_id, text] : names) {
        const QByteArray encoded = utf16_big_endian(text);
        // Lengths and offsets of a name record are 16-bit fields.
        if (std::uint64_t(encoded.size()) > 0xFFFF || std::uint64_t(strings.size()) > 0xFFFF)
            return failure(QStringLiteral("names too long for a font name table"));
        // The last field is the string's offset within the storage, so it must be taken before the
        // string is appended. For "Segoe UI" and "Thin" the first record has length 16 at offset
        // 0, the second length 8 at offset 16, the third starts at 24.
        for (const std::uint32_t field : {std::uint32_t(PLATFORM_WINDOWS), std::uint32_t(ENCODING_UNICODE_BMP),
                                          std::uint32_t(LANGUAGE_EN_US), std::uint32_t(name_id),
                                          std::uint32_t(encoded.size()), std::uint32_t(strings.size())})
            append_u16(records, field);
        strings += encoded;
    }
    QByteArray table;
    append_u16(table, 0);  // format 0
    append_u16(table, std::uint32_t(names.size()));
    // Where the string storage begins, counted from the table's start: 6 + 12 * 5 = 66.
    append_u16(table, std::uint32_t(NAME_HEADER_SIZE + NAME_RECORD_SIZE * names.size()));
    table += records;
    table += strings;
    // Taken before the padding below, because the directory holds a table's true length without
    // its fill bytes.
    const std::uint64_t table_length = std::uint64_t(table.size());

    QByteArray out = data;
    // Room for both paddings, at most three bytes each, so the appends need no further allocation.
    out.reserve(out.size() + 3 + table.size() + 3);
    write_u16(out, qsizetype(weight_at), weight);
    // Must come before the offset is taken, so that the new table starts on a four-byte boundary.
    pad_to_four(out);
    const std::uint64_t table_offset = std::uint64_t(out.size());
    if (table_offset + table_length > 0xFFFFFFFFu)
        return failure(QStringLiteral("font file too large for a 32-bit table offset"));
    pad_to_four(table);
    // A table checksum is the sum of its big-endian 32-bit words, wrapping on overflow as the
    // format intends. The zero padding lets the loop read whole words to the end.
    std::uint32_t checksum = 0;
    const auto *words = reinterpret_cast<const unsigned char *>(table.constData());
    for (qsizetype at = 0; at < table.size(); at += 4)
        checksum += read_u32(words + at);
    out += table;

    // The old record is reused, so tag and table count stay as they are. For a record at position
    // 5 this is 12 + 16 * 5 = 92, and the writes go to 96, 100 and 104.
    const qsizetype record_at = qsizetype(OFFSET_TABLE_SIZE + DIRECTORY_RECORD_SIZE * name->position);
    write_u32(out, record_at + 4, checksum);
    write_u32(out, record_at + 8, std::uint32_t(table_offset));
    write_u32(out, record_at + 12, std::uint32_t(table_length));
    return ThinCopy{out, {}};
}

QStringList register_thin_title_fonts(const QString &fonts_dir)
{
    return register_thin_title_fonts(fonts_dir, TITLE_BAR_FONTS);
}

QStringList register_thin_title_fonts(const QString &fonts_dir, std::span<const TitleBarFont> fonts)
{
    // The font database lives with the GUI application.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr)
        return {};
    QString folder = fonts_dir;
    if (folder.isEmpty()) {
        QString windows = qEnvironmentVariable("WINDIR");
        if (windows.isEmpty())
            windows = QStringLiteral("C:\\Windows");
        folder = windows + QStringLiteral("\\Fonts");
    }
    // Taken once before the loop; the copies carry the names of families already in it.
    const QStringList installed = QFontDatabase::families();
    const QSet<QString> known(installed.begin(), installed.end());

    QStringList added;
    for (const TitleBarFont &font : fonts) {
        const QString family = QString::fromUtf8(font.family);
        const QString path = QDir(folder).filePath(QString::fromUtf8(font.file_name));
        if (!known.contains(family) || !QFileInfo(path).isFile())
            continue;
        // Qt must have loaded the real family before its copy arrives, or the
        // first ordinary use of the family walks every font instead.
        (void)QFontInfo(QFont(family, 9)).weight();
        // A family that already offers Thin needs no copy, so none is added beside it.
        if (QFontDatabase::styles(family).contains(QString::fromLatin1(THIN_STYLE)))
            continue;
        QFile file(path);
        QString failure;
        if (!file.open(QIODevice::ReadOnly)) {
            failure = file.errorString();
        } else {
            const QByteArray contents = file.readAll();
            // readAll has no failure result of its own and may return only part of the file, so
            // the error state is asked separately.
            if (file.error() != QFileDevice::NoError) {
                failure = file.errorString();
            } else {
                // Three outcomes: a rewriting error is logged, an accepted copy puts the family in
                // the answer, and a copy that Qt turns down (a negative id) does neither.
                const ThinCopy copy = thin_copy(contents, family);
                if (!copy.ok())
                    failure = copy.error;
                else if (QFontDatabase::addApplicationFontFromData(copy.data) >= 0)
                    added.append(family);
            }
        }
        if (!failure.isEmpty())
            logsetup::write(logsetup::Level::Debug, QStringLiteral("Could not add a Thin copy of %1").arg(family),
                            failure);
    }
    return added;
}

}  // namespace titlefonts
