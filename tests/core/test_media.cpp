/*
 * Checks how media files are told apart and what is read from them. The name tests run tables of
 * paths through the extension, title and kind functions, under Posix and Windows path rules, and
 * compare the results with each other as well as with fixed values. The tag and header tests read
 * fixture files by content, and build damaged or unusual FLAC files by walking the metadata blocks
 * of a good one and changing it in memory. Unreadable input is expected to give empty results, not
 * errors.
 */
#include "core/media.h"
#include "core/tags.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <array>
#include <optional>
#include <utility>

using media::Kind;
using pathrules::Style;

namespace {

QString q(const char16_t *s)
{
    return QString::fromUtf16(s);
}

}  // namespace

TEST(MediaTables, SizesAndDisjointSets)
{
    QSet<QString> audio, video;
    for (const QStringView e : media::AUDIO_EXTENSIONS)
        audio.insert(e.toString());
    for (const QStringView e : media::VIDEO_EXTENSIONS)
        video.insert(e.toString());
    // A set drops duplicates, so a size of 36 also proves that no extension is listed twice.
    EXPECT_EQ(audio.size(), 36);
    EXPECT_EQ(video.size(), 36);
    EXPECT_FALSE(audio.intersects(video));
    QSet<QString> supported;
    for (const QStringView e : media::SUPPORTED_EXTENSIONS)
        supported.insert(e.toString());
    EXPECT_EQ(supported, audio | video);
    for (const QStringView e : media::PLAYLIST_EXTENSIONS)
        EXPECT_FALSE(supported.contains(e.toString()));
    EXPECT_FALSE(supported.contains(media::CUE_EXTENSION.toString()));

    // Every entry is found again by the lookup, in any letter case.
    for (const QStringView e : media::AUDIO_EXTENSIONS) {
        EXPECT_EQ(media::extension_kind(e), Kind::Audio) << e.toString().toStdString();
        EXPECT_EQ(media::extension_kind(e.toString().toUpper()), Kind::Audio);
    }
    for (const QStringView e : media::VIDEO_EXTENSIONS)
        EXPECT_EQ(media::extension_kind(e), Kind::Video) << e.toString().toStdString();
    for (const QStringView e : media::PLAYLIST_EXTENSIONS)
        EXPECT_EQ(media::extension_kind(e), Kind::Playlist);
    EXPECT_EQ(media::extension_kind(u".CUE"), Kind::Cue);
    // Near misses: the dot is part of the key and the whole extension has to match, so neither a
    // shorter form (".mp"), a longer one (".dvr-msx") nor a doubled dot is accepted.
    for (const char16_t *other : {u"", u".", u"mp3", u".mp", u".mp33", u".txt", u".dvr-msx", u".m3u9", u"..mp3"})
        EXPECT_EQ(media::extension_kind(other), Kind::Other) << QString::fromUtf16(other).toStdString();
}

TEST(MediaNames, ExtensionAndDisplayTitle)
{
    struct Case {
        const char16_t *name;
        Style style;
        const char16_t *ext;
        const char16_t *title;
    };
    // Dots at the start of a name do not begin an extension, so "..flac" has none and is its own
    // title. Otherwise the last dot counts, and dots and spaces at the end of the title are
    // removed: "a. . .mp3" leaves "a". If nothing would remain, as with " .mp3", the title stays
    // as it is. A backslash separates folders in Windows style alone, so "Folder.old\track" in
    // Posix style is one name with the extension ".old\track".
    const Case cases[] = {
        {u"Song.MP3", Style::Posix, u".mp3", u"Song"},
        {u"archive.tar.gz", Style::Posix, u".gz", u"archive.tar"},
        {u"name.", Style::Posix, u".", u"name"},
        {u".flac", Style::Posix, u"", u".flac"},
        {u"..flac", Style::Posix, u"", u"..flac"},
        {u"/music/.flac", Style::Windows, u"", u".flac"},
        {u"dir/.hidden.MKV", Style::Posix, u".mkv", u".hidden"},
        {u"Folder.old\\track", Style::Windows, u"", u"track"},
        {u"Folder.old/track", Style::Windows, u"", u"track"},
        {u"Folder.old\\track", Style::Posix, u".old\\track", u"Folder"},
        {u"/a.b/c", Style::Posix, u"", u"c"},
        {u"", Style::Posix, u"", u""},
        {u"Recording.DVR-MS", Style::Windows, u".dvr-ms", u"Recording"},
        {u"clip.\u212Akv", Style::Posix, u".kkv", u"clip"},          // KELVIN SIGN lower-cases to "k"
        {u"clip.AV\u0130", Style::Posix, u".avi\u0307", u"clip"},   // full lower-casing: i + combining dot
        {u"Holiday.2010..mp4", Style::Posix, u".mp4", u"Holiday.2010"},
        {u" .mp3", Style::Posix, u".mp3", u" "},
        {u"a. . .mp3", Style::Posix, u".mp3", u"a"},
        {u"/x/...", Style::Posix, u"", u"..."},
        {u"C:\\Music\\Song.MP3", Style::Windows, u".mp3", u"Song"},
        {u"C:\\Music\\Song.MP3", Style::Posix, u".mp3", u"C:\\Music\\Song"},
        {u"/x/Title with spaces .ogg", Style::Posix, u".ogg", u"Title with spaces"},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(media::file_ext(name, c.style), QString::fromUtf16(c.ext)) << name.toStdString();
        EXPECT_EQ(media::display_title(name, c.style), QString::fromUtf16(c.title)) << name.toStdString();
        // The allocation-free lookup agrees with the extension rule.
        EXPECT_EQ(media::kind_of(name, c.style), media::extension_kind(media::file_ext(name, c.style)))
            << name.toStdString();
    }
    // U+212A lower-cases to a plain "k", so this is ".mkv". U+0130 becomes "i" plus a combining
    // dot, which is not ".avi", so the next name is no video.
    EXPECT_EQ(media::kind_of(q(u"Clip.M\u212AV")), Kind::Video);
    EXPECT_EQ(media::kind_of(q(u"Clip.AV\u0130")), Kind::Other);
}

TEST(MediaNames, KindsByLowerCasedExtension)
{
    // The two flags are not nested: a cue sheet counts as an audio path although it is not a media
    // name.
    struct Case {
        const char16_t *name;
        Kind kind;
        bool media;
        bool audio;
    };
    const Case cases[] = {
        {u"Track.FLAC", Kind::Audio, true, true},   {u"Clip.MKV", Kind::Video, true, false},
        {u"List.M3U8", Kind::Playlist, false, false}, {u"Album.CUE", Kind::Cue, false, true},
        {u".flac", Kind::Other, false, false},      {u"notes.txt", Kind::Other, false, false},
        {u"/x/y.Opus", Kind::Audio, true, true},    {u"/x/y.webm", Kind::Video, true, false},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(media::kind_of(name), c.kind) << name.toStdString();
        EXPECT_EQ(media::is_media_name(name), c.media) << name.toStdString();
        EXPECT_EQ(media::is_audio_path(name), c.audio) << name.toStdString();
    }
}

TEST(MediaNames, EveryTableEntryIsMediaOfItsKind)
{
    // Each entry in names as the scanner and the window meet them: the short
    // extensions (".ts", ".wv", ".au", ".rm" ...) and ".dvr-ms" among them.
    struct Table {
        // The size is part of the array type, so a table with another number of entries does not
        // compile here. The reference avoids a copy.
        const std::array<QStringView, 36> &extensions;
        Kind kind;
    };
    const Table tables[] = {{media::AUDIO_EXTENSIONS, Kind::Audio}, {media::VIDEO_EXTENSIONS, Kind::Video}};
    for (const Table &table : tables) {
        for (const QStringView ext : table.extensions) {
            const QString e = ext.toString();
            // Between them the names cover a bare name, an upper-case extension below a folder
            // with a dot in its name, and a Windows path.
            const std::pair<QString, Style> names[] = {
                {QStringLiteral("Track") + e, Style::Posix},
                {QStringLiteral("/music/Live.2010/01 Intro") + e.toUpper(), Style::Posix},
                {QStringLiteral("C:\\Media\\clip") + e, Style::Windows},
            };
            for (const auto &[name, style] : names) {
                EXPECT_TRUE(media::is_media_name(name, style)) << name.toStdString();
                EXPECT_EQ(media::is_audio_path(name, style), table.kind == Kind::Audio) << name.toStdString();
                EXPECT_EQ(media::kind_of(name, style), table.kind) << name.toStdString();
            }
        }
    }
}

TEST(MediaNames, ScreenText)
{
    // The full-width forms U+FF01 to U+FF5E lie 0xFEE0 above their ASCII partners, so U+FF21
    // becomes U+0041, "A". The wide space U+3000 becomes an ordinary one.
    EXPECT_EQ(media::screen_text(q(u"\uFF21\uFF22\uFF23\u3000\uFF11\uFF12\uFF13\uFF01")), "ABC 123!");
    EXPECT_EQ(media::screen_text(q(u"\uFF5E\uFF01")), "~!");
    // U+FF00 and U+FF5F sit just outside the two ends of that range and must pass through
    // unchanged.
    const QString untouched = q(u"\uFF61\uFF00\uFF5F caf\u00e9 \U0001F600");
    EXPECT_EQ(media::screen_text(untouched), untouched);
    EXPECT_EQ(media::screen_text(QString()), QString());
    // Qt compares a null and an empty string as equal, so the line above cannot tell whether null
    // was kept.
    EXPECT_TRUE(media::screen_text(QString()).isNull());
    EXPECT_EQ(media::screen_text(""), "");
}

// ---- Tags ----------------------------------------------------------------------

namespace {

// Lowest byte first, so 4 becomes 04 00 00 00. Vorbis comments store their lengths this way, while
// the FLAC block headers around them put the highest byte first.
void put_le32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// A copy of tagged.flac whose Vorbis comments are replaced by `comments`.
QByteArray flac_with_comments(const QStringList &comments)
{
    QFile in(testsupport::media_file("tagged.flac"));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = in.readAll();
    QByteArray block;
    // The vendor string comes before the comment count. Its length must match the four bytes of
    // "test", or a reader would take the following fields from the wrong place.
    put_le32(block, 4);
    block.append("test");
    put_le32(block, quint32(comments.size()));
    for (const QString &c : comments) {
        const QByteArray utf8 = c.toUtf8();
        put_le32(block, quint32(utf8.size()));
        block.append(utf8);
    }
    QByteArray out = data.left(4);  // "fLaC"
    qsizetype pos = 4;
    bool last = false;
    // Each block starts with four bytes: the top bit marks the last block, the other seven give
    // the type, and three bytes hold the length. A first byte of 0x84 means last block, type 4; a
    // length of 00 01 2C is 300, so the next header is 304 bytes on. The size check keeps the
    // header reads inside the data.
    while (!last && pos + 4 <= data.size()) {
        const auto header = static_cast<unsigned char>(data[pos]);
        last = header & 0x80;
        const int type = header & 0x7F;
        const qsizetype length = (qsizetype(static_cast<unsigned char>(data[pos + 1])) << 16)
                                 | (qsizetype(static_cast<unsigned char>(data[pos + 2])) << 8)
                                 | qsizetype(static_cast<unsigned char>(data[pos + 3]));
        if (type == 4) {
            // The last-block mark is carried over. Without it a reader would look for another
            // header in the audio data.
            out.push_back(char((last ? 0x80 : 0) | 4));
            out.push_back(char((block.size() >> 16) & 0xFF));
            out.push_back(char((block.size() >> 8) & 0xFF));
            out.push_back(char(block.size() & 0xFF));
            out.append(block);
        } else {
            out.append(data.mid(pos, 4 + length));
        }
        // Steps by the old block's length, since pos runs through the original data and the new
        // block may differ in size.
        pos += 4 + length;
    }
    // What follows the last metadata block is the audio, which is copied as it is.
    out.append(data.mid(pos));
    return out;
}

QString write_file(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // An EXPECT is used because ASSERT cannot stand in a function that returns a value. The file
    // is closed, and its buffer written out, when f goes out of scope on return.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
}

}  // namespace

TEST(MediaTags, GeneratedFiles)
{
    struct Case {
        const char *file;
        const char *title;
        const char *artist;
        const char *album;
    };
    const Case cases[] = {
        {"tagged.flac", "Copper Song", "The Tinmakers", "Metalwork"},
        {"tagged.mp3", "Mp3 Title", "Mp3 Artist", "Mp3 Album"},
        {"tagged.ogg", "Ogg Title", "Ogg Artist", "Ogg Album"},
        // A FLAC file named .mp3 is read as what it is.
        {"wrong-extension.mp3", "Copper Song", "The Tinmakers", "Metalwork"},
        // Files without tags, not audio, broken or missing: nothing, and no error.
        {"tone.wav", "", "", ""},
        {"clip.mp4", "", "", ""},
        {"not-audio.mp3", "", "", ""},
        {"broken.mp4", "", "", ""},
        {"no-such-file.flac", "", "", ""},
    };
    for (const Case &c : cases) {
        const media::AudioTags tags = media::audio_tags(testsupport::media_file(c.file));
        EXPECT_EQ(tags.title, c.title) << c.file;
        EXPECT_EQ(tags.artist, c.artist) << c.file;
        EXPECT_EQ(tags.album, c.album) << c.file;
    }
    EXPECT_EQ(media::audio_artist(testsupport::media_file("tagged.ogg")), QString("Ogg Artist"));
    // A missing artist is no value here, whereas audio_tags reports it as an empty string.
    EXPECT_EQ(media::audio_artist(testsupport::media_file("tone.wav")), std::nullopt);
    EXPECT_TRUE(media::audio_tags(testsupport::media_dir()).empty()) << "a folder";
}

TEST(MediaTags, ValuesAreTrimmedFirstOneWins)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = write_file(
        dir, "values.flac",
        flac_with_comments({"TITLE=  Padded Title \t", "ARTIST=First", "ARTIST=Second", "ALBUM=   ",
                            q(u"GENRE=\u00c9lectro")}));
    const media::AudioTags tags = media::audio_tags(path);
    EXPECT_EQ(tags.title, "Padded Title");
    EXPECT_EQ(tags.artist, "First");
    EXPECT_EQ(tags.album, "") << "only white space gives no album";

    const QString spaces = write_file(dir, "spaces.flac", flac_with_comments({"ARTIST=  ", q(u"TITLE=\u00e9t\u00e9")}));
    // An artist made of spaces is trimmed to nothing and then treated like a missing one, without
    // harm to the title beside it.
    EXPECT_EQ(media::audio_artist(spaces), std::nullopt);
    EXPECT_EQ(media::audio_tags(spaces).title, q(u"\u00e9t\u00e9"));

    // A damaged FLAC file: the signature is there, the rest is not.
    const QString damaged = write_file(dir, "damaged.flac", QByteArray("fLaC\x00\x00", 6));
    // The byte count is given when the file is built because the data contains zero bytes, at
    // which a plain C string would end.
    EXPECT_TRUE(media::audio_tags(damaged).empty());
}

// ---- Sample format and cover picture -----------------------------------------------

namespace {

QByteArray file_bytes(const QString &name)
{
    QFile f(testsupport::media_file(name));
    // The placeholder is not empty, so a missing fixture cannot match a case that expects no
    // picture.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing fixture>");
}

}  // namespace

TEST(MediaHeader, PictureSourcesAndSampleFormat)
{
    using media::SampleFormat;
    const std::optional<SampleFormat> none;
    const QByteArray front = file_bytes("front.png");
    const QByteArray back = file_bytes("back.png");
    // If both images were missing or the same, the cases below could not show which picture was
    // chosen.
    ASSERT_NE(front, back);
    struct Case {
        const char *file;
        QByteArray picture;
        // No value means that the file is not readable as audio. A value whose first part is empty
        // means that the rate is known but there is no bit depth, as for the MP3, Ogg and AAC
        // files.
        std::optional<SampleFormat> format;
    };
    const Case cases[] = {
        // An ID3 tag: its front cover, else its first picture.
        {"covers-back-front.mp3", front, SampleFormat{std::nullopt, 44100}},
        {"cover-back-only.mp3", back, SampleFormat{std::nullopt, 44100}},
        // FLAC picture blocks: the first, whatever its type.
        {"two-pictures.flac", back, SampleFormat{16, 48000}},
        {"tagged.flac", file_bytes("cover.png"), SampleFormat{24, 96000}},
        // By content: a FLAC file named .mp3 is still FLAC.
        {"wrong-extension.mp3", file_bytes("cover.png"), SampleFormat{24, 96000}},
        // An MP4 "covr" entry. The box's sample size is a depth for ALAC only:
        // AAC has none.
        {"cover.m4a", front, SampleFormat{std::nullopt, 44100}},
        {"alac-24.m4a", {}, SampleFormat{24, 48000}},
        // Bytes that are no image are handed on as they are (the window decodes them).
        {"picture-not-image.mp3", "these bytes are no picture", SampleFormat{std::nullopt, 44100}},
        {"tagged.mp3", {}, SampleFormat{std::nullopt, 44100}},
        {"tone.wav", {}, SampleFormat{16, 44100}},
        {"tagged.ogg", {}, SampleFormat{std::nullopt, 44100}},
        // Not audio, broken, missing: neither.
        {"not-audio.mp3", {}, none},
        {"broken.mp4", {}, none},
        {"no-such-file.flac", {}, none},
    };
    for (const Case &c : cases) {
        const media::AudioHeader header = media::audio_header(testsupport::media_file(c.file));
        EXPECT_EQ(header.picture, c.picture) << c.file;
        EXPECT_EQ(header.format, c.format) << c.file;
    }
    EXPECT_EQ(media::audio_header(testsupport::media_dir()).format, none) << "a folder";
}

TEST(MediaHeader, DamagedPictureBlockKeepsTheFormat)
{
    // A FLAC file whose picture block claims more bytes than it holds.
    QByteArray data = file_bytes("two-pictures.flac");
    // Starts behind the four signature bytes and walks the block headers until the first picture
    // block, type 6.
    qsizetype pos = 4;
    bool cut = false;
    while (pos + 4 <= data.size()) {
        const auto header = static_cast<unsigned char>(data[pos]);
        const qsizetype length = (qsizetype(static_cast<unsigned char>(data[pos + 1])) << 16)
                                 | (qsizetype(static_cast<unsigned char>(data[pos + 2])) << 8)
                                 | qsizetype(static_cast<unsigned char>(data[pos + 3]));
        if ((header & 0x7F) == 6) {
            // The picture's data length field sits after type, MIME, description and sizes.
            const qsizetype mime_length = qsizetype(static_cast<unsigned char>(data[pos + 8 + 3]));
            // The block's body starts at pos + 4 with the picture type, followed by the MIME
            // length at pos + 8. Only the low byte of each text length is read, which is enough
            // below 256. For "image/png", 9 bytes, and no description, desc_at is pos + 21 and the
            // data length sits at pos + 41, behind four 4-byte fields for the image's dimensions
            // and colours.
            const qsizetype desc_at = pos + 4 + 8 + mime_length;
            const qsizetype desc_length = qsizetype(static_cast<unsigned char>(data[desc_at + 3]));
            const qsizetype data_length_at = desc_at + 4 + desc_length + 16;
            // This is the highest byte of the length, so the block now claims at least 0x7F000000
            // bytes, about 2.1 billion.
            data[data_length_at] = char(0x7F);
            cut = true;
            break;
        }
        if (header & 0x80)
            break;
        pos += 4 + length;
    }
    // Without a picture block the data would be unchanged and the checks below would say nothing
    // about damage.
    ASSERT_TRUE(cut);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = write_file(dir, "damaged-picture.flac", data);
    const media::AudioHeader header = media::audio_header(path);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(header.format, (media::SampleFormat{16, 48000}));
    // Asks just that the intact first picture is not reported. Whether the result is empty or
    // something else is left open.
    EXPECT_NE(header.picture, file_bytes("back.png"));
}
