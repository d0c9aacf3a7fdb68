#include "core/media.h"

#include "core/logsetup.h"
#include "core/parallel.h"
#include "core/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <unicode/ucnv.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace media {

// ---- File-type tables ----------------------------------------------------------

namespace {

// An extension of up to eight ASCII characters packed into one integer, so that a
// lookup neither allocates nor compares strings.
constexpr std::uint64_t pack_ascii(QStringView lower)
{
    std::uint64_t packed = 0;
    for (qsizetype i = 0; i < lower.size(); ++i)
        packed = packed << 8 | std::uint64_t(lower[i].unicode());
    return packed;
}

struct KindEntry {
    std::uint64_t packed;
    Kind kind;
};

constexpr std::size_t KIND_ENTRIES = AUDIO_EXTENSIONS.size() + VIDEO_EXTENSIONS.size()
                                     + PLAYLIST_EXTENSIONS.size() + 1;

constexpr std::array<KindEntry, KIND_ENTRIES> KIND_TABLE = [] {
    std::array<KindEntry, KIND_ENTRIES> table{};
    std::size_t i = 0;
    for (const QStringView e : AUDIO_EXTENSIONS)
        table[i++] = {pack_ascii(e), Kind::Audio};
    for (const QStringView e : VIDEO_EXTENSIONS)
        table[i++] = {pack_ascii(e), Kind::Video};
    for (const QStringView e : PLAYLIST_EXTENSIONS)
        table[i++] = {pack_ascii(e), Kind::Playlist};
    table[i++] = {pack_ascii(CUE_EXTENSION), Kind::Cue};
    std::sort(table.begin(), table.end(),
              [](const KindEntry &a, const KindEntry &b) { return a.packed < b.packed; });
    return table;
}();

constexpr std::size_t MAX_EXTENSION_LENGTH = 8;

static_assert([] {
    for (const KindEntry &e : KIND_TABLE)
        if (e.packed == 0)
            return false;
    for (std::size_t i = 1; i < KIND_TABLE.size(); ++i)
        if (KIND_TABLE[i - 1].packed == KIND_TABLE[i].packed)
            return false;  // an extension in two tables
    for (const QStringView e : SUPPORTED_EXTENSIONS) {
        if (std::size_t(e.size()) > MAX_EXTENSION_LENGTH || e[0] != u'.')
            return false;
        for (qsizetype i = 1; i < e.size(); ++i)
            if (e[i] == u'.' || e[i].unicode() >= 0x80 || (e[i] >= u'A' && e[i] <= u'Z'))
                return false;  // one dot, lower-case ASCII: what the lookup relies on
    }
    return true;
}());

}  // namespace

Kind extension_kind(QStringView ext) noexcept
{
    if (ext.size() < 2 || std::size_t(ext.size()) > MAX_EXTENSION_LENGTH)
        return Kind::Other;
    std::uint64_t packed = 0;
    for (const QChar ch : ext) {
        char16_t c = ch.unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        else if (c == u'\u212A')
            c = u'k';  // KELVIN SIGN: the one non-ASCII character that lower-cases to ASCII alone
        else if (c >= 0x80)
            return Kind::Other;  // its lower-case form is not ASCII: in no table
        packed = packed << 8 | std::uint64_t(c);
    }
    const auto it = std::lower_bound(KIND_TABLE.begin(), KIND_TABLE.end(), packed,
                                     [](const KindEntry &e, std::uint64_t p) { return e.packed < p; });
    return it != KIND_TABLE.end() && it->packed == packed ? it->kind : Kind::Other;
}

Kind kind_of(QStringView name, pathrules::Style style) noexcept
{
    return extension_kind(pathrules::extension(name, style));
}

QString file_ext(QStringView name, pathrules::Style style)
{
    return text::to_lower(pathrules::extension(name, style));
}

bool is_media_name(QStringView name, pathrules::Style style) noexcept
{
    const Kind kind = kind_of(name, style);
    return kind == Kind::Audio || kind == Kind::Video;
}

bool is_audio_path(QStringView path, pathrules::Style style) noexcept
{
    const Kind kind = kind_of(path, style);
    return kind == Kind::Audio || kind == Kind::Cue;
}

// ---- Screen text and display title ----------------------------------------------

namespace {

inline bool maps_to_plain(char16_t c)
{
    return (c >= 0xFF01 && c <= 0xFF5E) || c == 0x3000;
}

}  // namespace

QString screen_text(const QString &text)
{
    const auto first = std::find_if(text.cbegin(), text.cend(),
                                    [](QChar c) { return maps_to_plain(c.unicode()); });
    if (first == text.cend())
        return text;
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u == 0x3000)
            c = QChar(u' ');
        else if (u >= 0xFF01 && u <= 0xFF5E)
            c = QChar(char16_t(u - 0xFEE0));
    }
    return out;
}

QString display_title(QStringView path, pathrules::Style style)
{
    const QStringView stem = pathrules::split_ext(pathrules::base_name(path, style), style).root;
    qsizetype end = stem.size();
    while (end > 0 && (stem[end - 1] == u'.' || stem[end - 1] == u' '))
        --end;
    return (end > 0 ? stem.first(end) : stem).toString();
}

// ---- Tags ----------------------------------------------------------------------

namespace {

struct ContentFormat {
    const char *name;
    bool (*is_supported)(TagLib::IOStream *);
    TagLib::File *(*open)(TagLib::IOStream *, bool read_properties);
};

template <typename F>
TagLib::File *open_plain(TagLib::IOStream *stream, bool read_properties)
{
    return new F(stream, read_properties);
}

template <typename F>
TagLib::File *open_with_id3v2(TagLib::IOStream *stream, bool read_properties)
{
    return new F(stream, TagLib::ID3v2::FrameFactory::instance(), read_properties);
}

// Formats recognised by their content. Those with a fixed signature come first; an
// MPEG stream is recognised by searching for frame headers, which random bytes can
// imitate, so it comes last.
const ContentFormat CONTENT_FORMATS[] = {
    {"FLAC", &TagLib::FLAC::File::isSupported, &open_with_id3v2<TagLib::FLAC::File>},
    {"Ogg Vorbis", &TagLib::Ogg::Vorbis::File::isSupported, &open_plain<TagLib::Ogg::Vorbis::File>},
    {"Ogg FLAC", &TagLib::Ogg::FLAC::File::isSupported, &open_plain<TagLib::Ogg::FLAC::File>},
    {"Opus", &TagLib::Ogg::Opus::File::isSupported, &open_plain<TagLib::Ogg::Opus::File>},
    {"Speex", &TagLib::Ogg::Speex::File::isSupported, &open_plain<TagLib::Ogg::Speex::File>},
    {"MP4", &TagLib::MP4::File::isSupported, &open_plain<TagLib::MP4::File>},
    {"ASF", &TagLib::ASF::File::isSupported, &open_plain<TagLib::ASF::File>},
    {"AIFF", &TagLib::RIFF::AIFF::File::isSupported, &open_plain<TagLib::RIFF::AIFF::File>},
    {"WAV", &TagLib::RIFF::WAV::File::isSupported, &open_plain<TagLib::RIFF::WAV::File>},
    {"WavPack", &TagLib::WavPack::File::isSupported, &open_plain<TagLib::WavPack::File>},
    {"Musepack", &TagLib::MPC::File::isSupported, &open_plain<TagLib::MPC::File>},
    {"TrueAudio", &TagLib::TrueAudio::File::isSupported, &open_plain<TagLib::TrueAudio::File>},
    {"Monkey's Audio", &TagLib::APE::File::isSupported, &open_plain<TagLib::APE::File>},
    {"MPEG", &TagLib::MPEG::File::isSupported, &open_with_id3v2<TagLib::MPEG::File>},
};

// How opening a file with the tag reader went.
struct Opened {
    enum How { Read, NotAudio, Failed } how = Failed;
    QString why;  // for Failed
};

// Opens `path` with the tag reader, the format recognised by the content (a
// misleading extension does not decide it), and hands the valid file to `use`.
// `read_properties`: also read the stream information.
Opened open_audio_file(const QString &path, bool read_properties, const std::function<void(TagLib::File &)> &use)
{
    // Our own check first, for a readable reason when the file cannot be opened.
    if (QFileInfo(path).isDir())
        return {Opened::Failed, QStringLiteral("Is a folder")};
    QFile probe(path);
    if (path.contains(QChar(0)) || !probe.open(QIODevice::ReadOnly))
        return {Opened::Failed, probe.errorString()};
    probe.close();

    const QByteArray name = QFile::encodeName(path);
    TagLib::FileStream stream(name.constData(), true);
    if (!stream.isOpen())
        return {Opened::Failed, QStringLiteral("The file could not be opened")};
    for (const ContentFormat &format : CONTENT_FORMATS) {
        if (!format.is_supported(&stream))
            continue;
        std::unique_ptr<TagLib::File> file(format.open(&stream, read_properties));
        if (!file || !file->isValid())
            return {Opened::Failed, QStringLiteral("Not a readable %1 file").arg(QLatin1String(format.name))};
        use(*file);
        return {Opened::Read, {}};
    }
    // No signature matched: let the extension choose, as a last resort.
    const TagLib::FileRef by_name(name.constData(), read_properties);
    if (by_name.isNull() || !by_name.file()->isValid())
        return {Opened::NotAudio, {}};
    use(*by_name.file());
    return {Opened::Read, {}};
}

QString tag_text(const TagLib::PropertyMap &properties, const char *key)
{
    const auto it = properties.find(TagLib::String(key));
    if (it == properties.end() || it->second.isEmpty())
        return {};
    const QString value = QString::fromStdString(it->second.front().to8Bit(true));
    return text::strip(value).toString();
}

void fill_tags(const TagLib::PropertyMap &properties, AudioTags &tags)
{
    tags.title = tag_text(properties, "TITLE");
    tags.artist = tag_text(properties, "ARTIST");
    tags.album = tag_text(properties, "ALBUM");
}

void log_no_tags(const QString &path, const QString &details)
{
    logsetup::write(logsetup::Level::Debug, QStringLiteral("No tags read from ") + path, details);
}

}  // namespace

AudioTags audio_tags(const QString &path)
{
    AudioTags tags;
    try {
        const Opened opened =
            open_audio_file(path, false, [&](TagLib::File &file) { fill_tags(file.properties(), tags); });
        if (opened.how == Opened::Failed)
            log_no_tags(path, opened.why);
    } catch (const std::exception &e) {
        log_no_tags(path, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        log_no_tags(path, QStringLiteral("Unknown error"));
    }
    return tags;
}

std::optional<QString> audio_artist(const QString &path)
{
    QString artist = audio_tags(path).artist;
    if (artist.isEmpty())
        return std::nullopt;
    return artist;
}

// ---- Sample format and cover picture -------------------------------------------

namespace {

std::optional<int> above_zero(int value)
{
    return value > 0 ? std::optional<int>(value) : std::nullopt;
}

// Bits per sample of the formats whose header holds them.
std::optional<int> header_bits(const TagLib::AudioProperties &properties)
{
    const TagLib::AudioProperties *p = &properties;
    if (const auto *flac = dynamic_cast<const TagLib::FLAC::Properties *>(p))
        return above_zero(flac->bitsPerSample());
    if (const auto *mp4 = dynamic_cast<const TagLib::MP4::Properties *>(p)) {
        // The box gives every sound stream a sample size; only ALAC's is the
        // depth of its samples (AAC's is a fixed 16 that says nothing).
        if (mp4->codec() != TagLib::MP4::Properties::ALAC)
            return std::nullopt;
        return above_zero(mp4->bitsPerSample());
    }
    if (const auto *wav = dynamic_cast<const TagLib::RIFF::WAV::Properties *>(p))
        return above_zero(wav->bitsPerSample());
    if (const auto *aiff = dynamic_cast<const TagLib::RIFF::AIFF::Properties *>(p))
        return above_zero(aiff->bitsPerSample());
    if (const auto *ape = dynamic_cast<const TagLib::APE::Properties *>(p))
        return above_zero(ape->bitsPerSample());
    if (const auto *wavpack = dynamic_cast<const TagLib::WavPack::Properties *>(p))
        return above_zero(wavpack->bitsPerSample());
    if (const auto *tta = dynamic_cast<const TagLib::TrueAudio::Properties *>(p))
        return above_zero(tta->bitsPerSample());
    if (const auto *asf = dynamic_cast<const TagLib::ASF::Properties *>(p))
        return above_zero(asf->bitsPerSample());
    return std::nullopt;
}

QByteArray bytes_of(const TagLib::ByteVector &data)
{
    return QByteArray(data.data(), qsizetype(data.size()));
}

// The ID3v2 tag that holds a file's tags, for the formats whose tag block is one.
TagLib::ID3v2::Tag *id3v2_tag(TagLib::File &file)
{
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(&file))
        return mpeg->ID3v2Tag();
    if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(&file))
        return wav->ID3v2Tag();
    if (auto *aiff = dynamic_cast<TagLib::RIFF::AIFF::File *>(&file))
        return aiff->tag();
    if (auto *tta = dynamic_cast<TagLib::TrueAudio::File *>(&file))
        return tta->ID3v2Tag();
    return nullptr;
}

// The first front cover among the attached pictures, else the first picture.
std::optional<QByteArray> id3v2_picture(const TagLib::ID3v2::Tag &tag)
{
    const TagLib::ID3v2::FrameListMap &frames = tag.frameListMap();
    const auto it = frames.find("APIC");
    if (it == frames.end() || it->second.isEmpty())
        return std::nullopt;
    const TagLib::ID3v2::AttachedPictureFrame *first = nullptr;
    for (const TagLib::ID3v2::Frame *frame : it->second) {
        const auto *picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(frame);
        if (!picture)
            continue;
        if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
            return bytes_of(picture->picture());
        if (!first)
            first = picture;
    }
    if (!first)
        return std::nullopt;
    return bytes_of(first->picture());
}

// The picture bytes, first source that has one: the ID3v2 tag, the FLAC
// picture blocks, the MP4 "covr" entry.
QByteArray cover_bytes(TagLib::File &file)
{
    if (const TagLib::ID3v2::Tag *tag = id3v2_tag(file)) {
        if (std::optional<QByteArray> picture = id3v2_picture(*tag))
            return *picture;
    }
    if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(&file)) {
        const TagLib::List<TagLib::FLAC::Picture *> pictures = flac->pictureList();
        if (!pictures.isEmpty())
            return bytes_of(pictures.front()->data());
    }
    if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(&file)) {
        const TagLib::MP4::Tag *tag = mp4->tag();
        if (tag && tag->contains("covr")) {
            const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
            if (!covers.isEmpty())
                return bytes_of(covers.front().data());
        }
    }
    return {};
}

void log_no_art(const QString &path, const QString &details)
{
    logsetup::write(logsetup::Level::Debug, QStringLiteral("No album art for ") + path, details);
}

}  // namespace

AudioHeader audio_header(const QString &path)
{
    AudioHeader header;
    try {
        bool no_frame = false;
        const Opened opened = open_audio_file(path, true, [&](TagLib::File &file) {
            // The last resort reads any file named .mp3 as MPEG; without a
            // single frame it holds no sound.
            if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(&file); mpeg && mpeg->firstFrameOffset() < 0) {
                no_frame = true;
                return;
            }
            SampleFormat format;
            if (const TagLib::AudioProperties *properties = file.audioProperties()) {
                format.bits = header_bits(*properties);
                format.rate = above_zero(properties->sampleRate());
            }
            // The format stands even when the picture cannot be read.
            header.format = format;
            header.picture = cover_bytes(file);
        });
        if (opened.how == Opened::Failed)
            log_no_art(path, opened.why);
        else if (no_frame)
            log_no_art(path, QStringLiteral("No MPEG audio frame"));
    } catch (const std::exception &e) {
        log_no_art(path, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        log_no_art(path, QStringLiteral("Unknown error"));
    }
    return header;
}

// ---- Shared file helpers ----------------------------------------------------------

namespace {

// True when something exists at `path` (links followed: a broken link is nothing).
bool path_exists(const QString &path)
{
    return !path.contains(QChar(0)) && QFileInfo::exists(path);
}

// True when `path` names a regular file (links followed).
bool is_regular_file(const QString &path)
{
    if (path.contains(QChar(0)))
        return false;
#ifdef Q_OS_WIN
    return QFileInfo(path).isFile();
#else
    // One stat call: a long playlist asks this for every entry.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

bool starts_with_ascii_ci(QStringView s, QLatin1StringView prefix)
{
    // No non-ASCII character lower-cases to one of the ASCII letters we look for
    // ("file"), so an ASCII comparison is the full rule here.
    return s.startsWith(prefix, Qt::CaseInsensitive);
}

}  // namespace

// ---- Cue sheets ----------------------------------------------------------------

QString cue_text(QByteArrayView data)
{
    // A byte-order mark says how the sheet is written (some rippers save UTF-16).
    if (std::optional<QString> utf16 = text::decode_utf16_bom(data))
        return *std::move(utf16);
    if (std::optional<QString> utf8 = text::decode_utf8_sig_strict(data))
        return *std::move(utf8);
    if (std::optional<QString> cp1252 = text::decode_cp1252_strict(data))
        return *std::move(cp1252);
    return text::decode_latin1(data);
}

namespace {

// One letter of the word FILE in any letter case. The dotted capital I (U+0130) and
// the dotless small i (U+0131) count as "i", as they do in Unicode case-insensitive
// matching.
bool letter_matches(QChar c, char lower)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u | 0x20) == char16_t(lower) && ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'));
    return lower == 'i' && (u == 0x130 || u == 0x131);
}

// Tries the FILE line at `pos`: optional white space, FILE, white space, then a
// quoted name or a run of non-space characters. On a match returns the name and
// sets `end` past it. White space may span lines, and so may a quoted name.
// `indent_end` is set to where the leading white space ends: an attempt from any
// later line start inside that white space ends the same way.
std::optional<QStringView> match_file_line(QStringView text, qsizetype pos, qsizetype &end, qsizetype &indent_end)
{
    const qsizetype n = text.size();
    qsizetype i = pos;
    while (i < n && text::is_space(text[i]))
        ++i;
    indent_end = i;
    for (const char letter : {'f', 'i', 'l', 'e'}) {
        if (i >= n || !letter_matches(text[i], letter))
            return std::nullopt;
        ++i;
    }
    const qsizetype after_word = i;
    while (i < n && text::is_space(text[i]))
        ++i;
    if (i == after_word || i >= n)
        return std::nullopt;
    if (text[i] == u'"') {
        const qsizetype close = text.indexOf(u'"', i + 1);
        if (close > i + 1) {
            end = close + 1;
            return text.sliced(i + 1, close - i - 1);
        }
    }
    const qsizetype start = i;
    while (i < n && !text::is_space(text[i]))
        ++i;
    end = i;
    return text.sliced(start, i - start);
}

}  // namespace

QStringList cue_file_names(QStringView text)
{
    QStringList names;
    const qsizetype n = text.size();
    qsizetype line = 0;  // a line start: 0 or just after a line feed
    while (true) {
        qsizetype end = 0;
        qsizetype indent_end = 0;
        const std::optional<QStringView> raw = match_file_line(text, line, end, indent_end);
        // Without a match, the next try starts after the white space already read, so
        // that a sheet of blank lines is read once, not once per line.
        qsizetype from = std::max(line + 1, indent_end);
        if (raw) {
            const QStringView name = text::strip(*raw);
            if (!name.isEmpty()) {
                QString plain = name.toString();
                plain.replace(u'\\', u'/');
                names.push_back(plain.mid(plain.lastIndexOf(u'/') + 1));
            }
            from = end;  // matches do not overlap
        }
        if (from > n)
            break;
        if (text[from - 1] != u'\n') {
            const qsizetype lf = text.indexOf(u'\n', from);
            if (lf < 0)
                break;
            from = lf + 1;
        }
        line = from;
    }
    return names;
}

namespace {

// The sheet's content, by `read` or from disk (at most CUE_MAX_BYTES); no value for a
// file-system error.
std::optional<QString> read_cue(const QString &cue_path, const CueReader &read)
{
    if (read) {
        std::optional<CueContent> content = read(cue_path);
        if (!content)
            return std::nullopt;
        if (const QString *text = std::get_if<QString>(&*content))
            return *text;
        return cue_text(std::get<QByteArray>(*content));
    }
    QFile file(cue_path);
    if (cue_path.contains(QChar(0)) || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.read(CUE_MAX_BYTES);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return cue_text(data);
}

// Every entry of a folder, joined to it; no value when it cannot be listed.
std::optional<QStringList> list_folder(const QString &folder)
{
    const QString where = folder.isEmpty() ? QStringLiteral(".") : folder;
    if (where.contains(QChar(0)))
        return std::nullopt;
#ifdef Q_OS_WIN
    const std::filesystem::path native(where.toStdWString());
#else
    const std::filesystem::path native(QFile::encodeName(where).toStdString());
#endif
    std::error_code ec;
    std::filesystem::directory_iterator it(native, ec);
    if (ec)
        return std::nullopt;
    QStringList entries;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::nullopt;
#ifdef Q_OS_WIN
        const QString name = QString::fromStdWString(it->path().filename().wstring());
#else
        const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
#endif
        entries.push_back(folder.isEmpty() ? name : pathrules::join(folder, name));
    }
    if (ec)
        return std::nullopt;
    return entries;
}

}  // namespace

std::optional<QString> cue_audio_file(const QString &cue_path, const std::optional<QStringList> &folder_files,
                                      const CueReader &read)
{
    const std::optional<QString> content = read_cue(cue_path, read);
    if (!content)
        return std::nullopt;
    const QStringList written = cue_file_names(*content);
    if (written.isEmpty())
        return std::nullopt;
    const QString wanted = text::to_lower(written.front());
    for (const QString &name : written) {
        if (text::to_lower(name) != wanted)
            return std::nullopt;  // two different files: the sheet plays nothing
    }

    const QString folder = pathrules::folder_name(cue_path).toString();
    std::optional<QStringList> listed;
    if (!folder_files) {
        listed = list_folder(folder);
        if (!listed)
            return std::nullopt;
    }
    const QStringList &files = folder_files ? *folder_files : *listed;

    for (const QString &path : files) {
        if (text::to_lower(pathrules::base_name(path)) == wanted) {
            if (kind_of(path) == Kind::Audio)
                return path;
            return std::nullopt;  // the sheet names something that is not music
        }
    }
    // The named file is on disk but not among the files: it is no playable audio file.
    if (path_exists(folder.isEmpty() ? written.front() : pathrules::join(folder, written.front())))
        return std::nullopt;

    // The named file is missing (often a .wav the album was ripped to, later
    // compressed): accept the one audio file of the same stem.
    const QStringView wanted_stem = pathrules::split_ext(wanted).root;
    std::optional<QString> found;
    for (const QString &path : files) {
        if (kind_of(path) != Kind::Audio)
            continue;
        const QStringView stem = pathrules::split_ext(pathrules::base_name(path)).root;
        if (text::to_lower(stem) != wanted_stem)
            continue;
        if (found)
            return std::nullopt;  // two candidates: no guess
        found = path;
    }
    return found;
}

QStringList apply_cue_sheets(const QStringList &files, const QStringList &cues, const CueReader &read)
{
    if (cues.isEmpty())
        return files;
    QStringList sheets = cues;
    std::sort(sheets.begin(), sheets.end(),
              [](const QString &a, const QString &b) { return text::code_point_less(a, b); });
    QHash<QString, QString> claimed;  // album file -> sheet
    for (const QString &sheet : sheets) {
        const std::optional<QString> album = cue_audio_file(sheet, files, read);
        if (album && !claimed.contains(*album))
            claimed.insert(*album, sheet);
    }
    if (claimed.isEmpty())
        return files;
    logsetup::debug(QStringLiteral("Cue sheets used instead of their album files: %1").arg(claimed.size()));
    QStringList out;
    out.reserve(files.size());
    for (const QString &file : files)
        out.push_back(claimed.value(file, file));
    return out;
}

QString source_file(const QString &path)
{
    if (kind_of(path) != Kind::Cue)
        return path;
    return cue_audio_file(path).value_or(path);
}

// ---- Playlist files ------------------------------------------------------------

namespace {

// Strict decoding in an encoding named as the caller names it ("cp1251",
// "shift_jis"); no value when the name is unknown or a byte does not decode.
std::optional<QString> decode_named_strict(QByteArrayView raw, const QString &encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = encoding.toLatin1();
    UConverter *converter = ucnv_open(name.constData(), &status);
    if (U_FAILURE(status) || !converter)
        return std::nullopt;
    const std::unique_ptr<UConverter, void (*)(UConverter *)> guard(converter, &ucnv_close);
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status) || raw.size() > std::numeric_limits<int32_t>::max() / 2)
        return std::nullopt;
    const auto length = int32_t(raw.size());
    const int32_t needed = ucnv_toUChars(converter, nullptr, 0, raw.data(), length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    status = U_ZERO_ERROR;
    ucnv_reset(converter);
    QString out(needed, Qt::Uninitialized);
    ucnv_toUChars(converter, reinterpret_cast<UChar *>(out.data()), needed, raw.data(), length, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // ICU fills the holes of the Windows single-byte code pages with C1 control
    // characters; Windows and the reference tables leave them undefined, and so do we.
    if (ucnv_getMaxCharSize(converter) == 1) {
        status = U_ZERO_ERROR;
        const char *windows_name = ucnv_getStandardName(ucnv_getName(converter, &status), "WINDOWS", &status);
        if (U_SUCCESS(status) && windows_name && qstrnicmp(windows_name, "windows-", 8) == 0
            && std::any_of(out.cbegin(), out.cend(), [](QChar c) { return c >= u'\x80' && c <= u'\x9f'; }))
            return std::nullopt;
    }
    return out;
}

// The system's ANSI code page, where there is one (only on Windows).
QString ansi_code_page()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows-%1").arg(GetACP());
#else
    return {};
#endif
}

// Percent-decoding of a URL path: "%" and two hexadecimal digits give one byte; each
// run of ASCII characters is decoded as UTF-8 with invalid sequences becoming U+FFFD;
// other characters and a "%" without two hexadecimal digits stay as they are.
QString percent_decode(QStringView s)
{
    if (!s.contains(u'%'))
        return s.toString();
    const auto hex = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    };
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i].unicode() >= 0x80) {
            out.append(s[i]);
            ++i;
            continue;
        }
        QByteArray bytes;
        while (i < s.size() && s[i].unicode() < 0x80) {
            if (s[i] == u'%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
                bytes.push_back(char(hex(s[i + 1]) * 16 + hex(s[i + 2])));
                i += 3;
            } else {
                bytes.push_back(char(s[i].unicode()));
                ++i;
            }
        }
        out.append(text::decode_utf8_replacing(bytes));
    }
    return out;
}

}  // namespace

QString decode_playlist_bytes(QByteArrayView raw, const QString &fallback_encoding)
{
    if (std::optional<QString> utf16 = text::decode_utf16_bom(raw))
        return *std::move(utf16);
    if (std::optional<QString> utf8 = text::decode_utf8_sig_strict(raw))
        return *std::move(utf8);
    const QString fallback = fallback_encoding.isEmpty() ? ansi_code_page() : fallback_encoding;
    if (!fallback.isEmpty()) {
        if (std::optional<QString> decoded = decode_named_strict(raw, fallback))
            return *std::move(decoded);
    }
    if (std::optional<QString> cp1252 = text::decode_cp1252_strict(raw))
        return *std::move(cp1252);
    return text::decode_latin1(raw);
}

std::optional<QString> playlist_entry_to_path(QStringView entry, QStringView base, pathrules::Style style)
{
    if (!starts_with_ascii_ci(entry, QLatin1StringView("file:")))
        return pathrules::normalise(pathrules::is_absolute(entry, style) ? entry.toString()
                                                                         : pathrules::join(base, entry, style),
                                    style);

    // A "file:" URL. Tabs and line ends inside a URL are not part of it.
    QString url = entry.sliced(5).toString();
    url.remove(u'\t');
    url.remove(u'\r');
    url.remove(u'\n');
    QStringView rest = url;
    QStringView host;
    if (rest.startsWith(u"//")) {
        qsizetype end = 2;
        while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?' && rest[end] != u'#')
            ++end;
        host = rest.sliced(2, end - 2);
        rest = rest.sliced(end);
        if (host.contains(u'[') != host.contains(u']'))
            return std::nullopt;  // an unmatched bracket: not a URL we can read
    }
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0)
        rest = rest.first(hash);
    if (const qsizetype query = rest.indexOf(u'?'); query >= 0)
        rest = rest.first(query);

    QString path;
    if (!host.isEmpty() && text::to_lower(host) != u"localhost")
        path = QStringLiteral("//") + host.toString() + rest.toString();  // a network path
    else
        path = rest.toString();
    path = percent_decode(path);
    const auto ascii_letter = [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    };
    if (path.size() >= 3 && path[0] == u'/' && ascii_letter(path[1]) && path[2] == u':')
        path.remove(0, 1);  // "/C:/Music" is the Windows path "C:/Music"
    return pathrules::normalise(path, style);
}

namespace {

// About this many bytes (or characters of a list that is not UTF-8) are read into
// paths per block; a slice of a block has at least SLICE_UNITS of them.
constexpr qsizetype BLOCK_UNITS = qsizetype(1) << 20;
constexpr std::size_t SLICE_UNITS = std::size_t(1) << 16;

// The index just after the first line end at or after `from` (a CR LF pair kept
// whole); `size` when there is none. LF and CR never occur inside a UTF-8
// sequence, so a cut there is a cut between lines in both forms.
char16_t unit_of(char c)
{
    return char16_t(static_cast<unsigned char>(c));
}

char16_t unit_of(QChar c)
{
    return c.unicode();
}

template <typename Unit>
qsizetype after_line_end(const Unit *data, qsizetype size, qsizetype from)
{
    const auto unit = [data](qsizetype k) { return unit_of(data[k]); };
    for (qsizetype k = from; k < size; ++k) {
        if (unit(k) == u'\n')
            return k + 1;
        if (unit(k) == u'\r')
            return k + 1 < size && unit(k + 1) == u'\n' ? k + 2 : k + 1;
    }
    return size;
}

template <typename Unit>
std::vector<qsizetype> cut_block(const Unit *data, qsizetype begin, qsizetype end, std::size_t slices)
{
    std::vector<qsizetype> bounds{begin};
    for (std::size_t s = 1; s < slices; ++s) {
        const qsizetype at = begin + (end - begin) * qsizetype(s) / qsizetype(slices);
        bounds.push_back(std::max(bounds.back(), after_line_end(data, end, at)));
    }
    bounds.push_back(end);
    return bounds;
}

}  // namespace

// Tells whether entries name regular files (links followed). A list names many
// files of one folder in a row: on Linux that folder is opened once and each
// name is looked up in it, and once a run of names in one folder grows, the
// folder's own listing answers for the names it holds (a name it does not hold,
// or a link, is still asked for: a folder may ignore letter case).
class FileProbe
{
public:
    FileProbe() = default;
    FileProbe(const FileProbe &) = delete;
    FileProbe &operator=(const FileProbe &) = delete;
    ~FileProbe() { close_folder(); }

    bool is_regular_file(const QString &path)
    {
#if defined(Q_OS_WIN) || !defined(O_PATH)
        return media::is_regular_file(path);
#else
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash <= 0 || slash + 1 >= path.size() || path.contains(QChar(0)))
            return media::is_regular_file(path);
        const QStringView folder = QStringView(path).first(slash);
        if (folder != _folder) {
            close_folder();
            _folder = folder.toString();
            _fd = ::open(QFile::encodeName(_folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        if (_fd < 0)
            return media::is_regular_file(path);  // the whole path tells why
        const QByteArray name = QFile::encodeName(QStringView(path).sliced(slash + 1).toString());
        // Only a folder that was searched already is listed: a name that the
        // listing holds then counts as found without a search of its own.
        if (++_run >= LIST_FROM && _run >= _next_listing && _searched)
            read_listing();
        if (const auto found = _types.find(std::string_view(name.constData(), std::size_t(name.size())));
            found != _types.end()) {
            if (found->second == DT_REG)
                return true;
            if (found->second != DT_LNK && found->second != DT_UNKNOWN)
                return false;
        }
        struct stat st {};
        if (::fstatat(_fd, name.constData(), &st, 0) != 0)
            return false;
        _searched = true;
        return S_ISREG(st.st_mode);
#endif
    }

private:
#if !defined(Q_OS_WIN) && defined(O_PATH)
    // Names looked up in one folder in a row before its listing is read; the
    // listing is then read on, a little more each time the run doubles, so that
    // a large folder named only now and then is never read whole for nothing.
    static constexpr int LIST_FROM = 8;
    static constexpr int READ_PER_NAME = 16;

    void read_listing()
    {
        _next_listing = _run * 2;
        if (_listing_done)
            return;
        if (!_dir) {
            const int fd = ::openat(_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0 || !(_dir = ::fdopendir(fd))) {
                if (fd >= 0)
                    ::close(fd);
                _listing_done = true;
                return;
            }
        }
        for (long left = long(_run) * READ_PER_NAME; left > 0; --left) {
            const dirent *entry = ::readdir(_dir);
            if (!entry) {
                _listing_done = true;
                break;
            }
            _types.emplace(entry->d_name, entry->d_type);
        }
        if (_listing_done) {
            ::closedir(_dir);
            _dir = nullptr;
        }
    }

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, unsigned char, NameHash, std::equal_to<>> _types;
    DIR *_dir = nullptr;
    int _run = 0;
    int _next_listing = 0;
    bool _listing_done = false;
    bool _searched = false;  // a name in the folder was found by a search
#endif

    void close_folder()
    {
#if !defined(Q_OS_WIN) && defined(O_PATH)
        if (_dir)
            ::closedir(_dir);
        _dir = nullptr;
        if (_fd >= 0)
            ::close(_fd);
        _types.clear();
        _run = 0;
        _next_listing = 0;
        _listing_done = false;
        _searched = false;
#endif
        _fd = -1;
    }

    QString _folder;
    int _fd = -1;
};

namespace {

// An existing media file, or a cue sheet that plays one album file beside it.
// The sheet counts as it does when opened by itself: the program writes the
// sheet of an album kept as one file in place of that file, and reads it back.
bool keeps_entry(const QString &path, FileProbe &probe)
{
    switch (kind_of(path)) {
    case Kind::Audio:
    case Kind::Video:
        return probe.is_regular_file(path);
    case Kind::Cue:
        return probe.is_regular_file(path) && cue_audio_file(path).has_value();
    default:
        return false;
    }
}

}  // namespace

struct PlaylistReader::Part {
    QStringList files;
    std::optional<QString> invalid;  // the entry that ended the reading
};

PlaylistReader::PlaylistReader(QString path, QString fallback_encoding)
    : _path(std::move(path)), _fallback(std::move(fallback_encoding))
{
}

PlaylistReader::~PlaylistReader() = default;

void PlaylistReader::fail(const QString &details)
{
    logsetup::error(QStringLiteral("Could not read playlist ") + _path, details);
    finish();
}

void PlaylistReader::finish()
{
    _ended = true;
    _file.reset();
    _carry = QByteArray();
    _text = QString();
}

namespace {

// The index just after the last line end of `data` (0 when there is none). A CR
// at the very end is no sure line end yet: an LF may follow in the next read.
qsizetype after_last_line_end(QByteArrayView data)
{
    for (qsizetype k = data.size() - 1; k >= 0; --k) {
        if (data[k] == '\n' || (data[k] == '\r' && k + 1 < data.size()))
            return k + 1;
    }
    return 0;
}

}  // namespace

void PlaylistReader::open()
{
    _opened = true;
    if (_path.contains(QChar(0))) {
        fail(QStringLiteral("The path holds a null character"));
        return;
    }
    _file = std::make_unique<QFile>(_path);
    if (!_file->open(QIODevice::ReadOnly)) {
        fail(_file->errorString());
        return;
    }
    _base = pathrules::folder_name(_path).toString();
    _pls = _path.endsWith(u".pls", Qt::CaseInsensitive);

    // A first pass tells whether the file is UTF-8 (the usual case) without
    // holding it: such a list is then read again a block at a time. A list in
    // any other encoding is read and decoded whole.
    QByteArray rest;  // bytes not checked yet: the end of the last read after its last line end
    qsizetype skip = 0;  // the mark at the start of `rest`
    qsizetype mark = 0;
    bool utf8 = true;
    for (bool first = true; utf8; first = false) {
        const QByteArray piece = _file->read(BLOCK_UNITS);
        if (_file->error() != QFileDevice::NoError) {
            fail(_file->errorString());
            return;
        }
        if (piece.isEmpty()) {
            utf8 = text::is_valid_utf8(QByteArrayView(rest).sliced(skip));
            break;
        }
        rest.append(piece);
        if (first && rest.startsWith(text::UTF8_BOM))
            mark = skip = 3;
        const qsizetype cut = after_last_line_end(rest);
        if (cut > skip) {
            utf8 = text::is_valid_utf8(QByteArrayView(rest).sliced(skip, cut - skip));
            rest.remove(0, cut);
            skip = 0;
        }
    }
    rest = QByteArray();
    if (!_file->seek(utf8 ? mark : 0)) {
        fail(_file->errorString());
        return;
    }
    if (utf8)
        return;
    const QByteArray raw = _file->readAll();
    if (_file->error() != QFileDevice::NoError) {
        fail(_file->errorString());
        return;
    }
    _file.reset();
    _text = decode_playlist_bytes(raw, _fallback);
    _pos = 0;
}

PlaylistReader::Part PlaylistReader::read_lines(QStringView text) const
{
    Part part;
    FileProbe probe;
    for (const QStringView raw_line : text::split_lines(text)) {
        QStringView line = text::strip(raw_line);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (_pls) {
            if (!starts_with_ascii_ci(line, QLatin1StringView("file")))
                continue;
            if (const qsizetype eq = line.indexOf(u'='); eq >= 0)
                line = text::strip(line.sliced(eq + 1));
        }
        std::optional<QString> entry = playlist_entry_to_path(line, _base);
        if (!entry) {
            part.invalid = line.toString();
            return part;
        }
        if (keeps_entry(*entry, probe))
            part.files.push_back(*std::move(entry));
    }
    return part;
}

template <typename Unit>
QStringList PlaylistReader::read_block(const Unit *data, qsizetype begin, qsizetype end)
{
    // Each slice of the block is decoded, split and looked up on the disk on a
    // thread of its own; the parts are put together in the list's order.
    const std::size_t slices = parallel::slice_count(std::size_t(end - begin), SLICE_UNITS);
    const std::vector<qsizetype> bounds = cut_block(data, begin, end, slices);
    std::vector<Part> parts(slices);
    parallel::for_slices(slices, [&](std::size_t s) {
        const qsizetype first = bounds[s];
        const qsizetype length = bounds[s + 1] - first;
        if constexpr (std::is_same_v<Unit, QChar>) {
            parts[s] = read_lines(QStringView(data + first, length));
        } else {
            const QByteArrayView piece(data + first, length);
            const std::optional<QString> strict = text::decode_utf8_strict(piece);
            parts[s] = read_lines(strict ? *strict : text::decode_utf8_replacing(piece));
        }
    });
    QStringList kept;
    for (Part &part : parts) {
        kept.append(std::move(part.files));
        if (part.invalid) {
            fail(QStringLiteral("Invalid file URL (unmatched bracket in its host): ") + *part.invalid);
            break;
        }
    }
    return kept;
}

QStringList PlaylistReader::next_block()
{
    if (!_opened)
        open();
    if (_ended)
        return {};
    if (!_file) {  // a list decoded whole
        const qsizetype size = _text.size();
        const qsizetype end = after_line_end(_text.constData(), size, std::min(size, _pos + BLOCK_UNITS));
        QStringList kept = read_block(_text.constData(), _pos, end);
        _pos = end;
        if (_pos >= size)
            finish();
        return kept;
    }
    // The next whole lines of the file; a line cut by the read waits for the next block.
    QByteArray data = std::exchange(_carry, QByteArray());
    bool at_end = false;
    qsizetype cut = 0;
    while (cut == 0) {
        const QByteArray piece = _file->read(BLOCK_UNITS);
        if (_file->error() != QFileDevice::NoError) {
            fail(_file->errorString());
            return {};
        }
        if (piece.isEmpty()) {
            at_end = true;
            cut = data.size();
            break;
        }
        data.append(piece);
        cut = after_last_line_end(data);
    }
    _carry = data.sliced(cut);
    data.truncate(cut);
    QStringList kept = read_block(data.constData(), 0, data.size());
    if (at_end)
        finish();
    return kept;
}

QStringList read_playlist_file(const QString &path, const QString &fallback_encoding)
{
    PlaylistReader reader(path, fallback_encoding);
    QStringList kept;
    while (!reader.at_end())
        kept.append(reader.next_block());
    return kept;
}

M3uLines m3u_lines(const QStringList &files)
{
    // A long list is written on several threads, a contiguous slice each,
    // and the slices are joined in order.
    struct Slice {
        std::string lines;
        qsizetype left_out = 0;
        qsizetype unwritable = -1;  // the first path of the slice that has no UTF-8 form
    };
    constexpr std::size_t MIN_SLICE = 16384;
    const auto count = static_cast<std::size_t>(files.size());
    const std::size_t slices = parallel::slice_count(count, MIN_SLICE);
    const std::size_t step = (count + slices - 1) / slices;
    std::vector<Slice> parts(slices);
    parallel::for_slices(slices, [&](std::size_t slice) {
        Slice &part = parts[slice];
        const std::size_t end = std::min(count, (slice + 1) * step);
        for (std::size_t i = slice * step; i < end; ++i) {
            const QString &file = files[qsizetype(i)];
            if (text::has_line_break(file)) {
                ++part.left_out;
                continue;
            }
            if (!text::append_utf8_strict(file, part.lines)) {
                part.unwritable = qsizetype(i);
                return;
            }
            part.lines += '\n';
        }
    });
    M3uLines out;
    qsizetype bytes = 0;
    for (const Slice &part : parts)
        bytes += qsizetype(part.lines.size());
    out.lines.reserve(bytes);
    for (const Slice &part : parts) {
        out.left_out += part.left_out;
        if (part.unwritable >= 0) {
            out.unwritable = files[part.unwritable];
            return out;
        }
        out.lines.append(part.lines.data(), qsizetype(part.lines.size()));
    }
    return out;
}

WriteResult write_playlist_file(const QString &path, const QStringList &files)
{
    QByteArray data;
    // An M3U8 file is UTF-8 by definition; in a plain M3U file the mark tells other
    // players that it is UTF-8.
    if (!path.endsWith(u".m3u8", Qt::CaseInsensitive))
        data.append(text::UTF8_BOM);
    data.append("#EXTM3U\n");
    const M3uLines entries = m3u_lines(files);
    if (entries.unwritable) {
        return {false,
                QStringLiteral("A file name cannot be written as UTF-8: ") + text::quoted_literal(*entries.unwritable)};
    }
    data.append(entries.lines);
    const qsizetype left_out = entries.left_out;

    // Written beside the old file and renamed over it once complete, so that a full
    // disk or a failing drive leaves the old playlist as it was. Where the folder
    // takes no new file but the file itself may be written, it is written in place.
    QSaveFile out(path);
    out.setDirectWriteFallback(true);
    if (path.contains(QChar(0)) || !out.open(QIODevice::WriteOnly))
        return {false, out.errorString()};
    if (out.write(data) != data.size()) {
        const QString error = out.errorString();
        out.cancelWriting();
        return {false, error};
    }
    if (!out.commit())
        return {false, out.errorString()};
    return {true, {}, left_out};
}

}  // namespace media
