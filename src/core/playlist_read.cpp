// Reading playlist files: their encodings, their entries as paths, and the
// reader that turns a long list into kept paths a block at a time.
#include "core/playlist_read.h"

#include "core/cuesheet.h"
#include "core/logsetup.h"
#include "core/media.h"
#include "core/parallel.h"
#include "core/playlist_probe.h"
#include "core/text.h"

#include <QFile>
#include <QFileInfo>

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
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

namespace {


bool starts_with_ascii_ci(QStringView s, QLatin1StringView prefix)
{
    // No non-ASCII character lower-cases to one of the ASCII letters we look for
    // ("file"), so an ASCII comparison is the full rule here.
    return s.startsWith(prefix, Qt::CaseInsensitive);
}

}  // namespace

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
    if (pathrules::is_normal_absolute(entry, style))
        return entry.toString();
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
// Rows per block of the rows made (next_rows): as many as one batch of a walk.
constexpr int ROWS_PER_BLOCK = 2000;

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

using detail::FileProbe;

namespace {

// An existing media file, or a cue sheet that plays one album file beside it.
// The sheet counts as it does when opened by itself: the program writes the
// sheet of an album kept as one file in place of that file, and reads it back.
bool keeps_entry(QStringView path, FileProbe &probe, CueFolderCache &cue_folders)
{
    switch (kind_of(path)) {
    case Kind::Audio:
    case Kind::Video:
        return probe.is_regular_file(path);
    case Kind::Cue:
        return probe.is_regular_file(path) && cue_audio_file(path.toString(), cue_folders).has_value();
    default:
        return false;
    }
}

}  // namespace

struct PlaylistReader::Part {
    QStringList files;
    // The kept entries as rows instead, with their keys (next_rows).
    std::unique_ptr<store::BlockBuilder> rows;
    std::optional<QString> invalid;  // the entry that ended the reading
    bool stopped = false;            // a stop came before the end of the part
};

PlaylistReader::PlaylistReader(QString path, QString fallback_encoding, StopFn should_stop)
    : _path(std::move(path)), _fallback(std::move(fallback_encoding)), _should_stop(std::move(should_stop)),
      _cue_folders(std::make_unique<CueFolderCache>(_should_stop)),
      _listings(std::make_unique<detail::FolderListings>())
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
    _cue_folders.reset();
    _listings.reset();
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

bool PlaylistReader::take_line(QStringView raw_line, Part &part, FileProbe &probe) const
{
    QStringView line = text::strip(raw_line);
    if (line.isEmpty() || line.startsWith(u'#'))
        return true;
    if (_pls) {
        if (!starts_with_ascii_ci(line, QLatin1StringView("file")))
            return true;
        if (const qsizetype eq = line.indexOf(u'='); eq >= 0)
            line = text::strip(line.sliced(eq + 1));
    }
    // Most lines of a long list are absolute paths already in their normal
    // form: they are taken as they stand, without a copy.
    std::optional<QString> made;
    QStringView entry = line;
    if (!pathrules::is_normal_absolute(line)) {
        made = playlist_entry_to_path(line, _base);
        if (!made) {
            part.invalid = line.toString();
            return false;
        }
        entry = *made;
    }
    if (!keeps_entry(entry, probe, *_cue_folders))
        return true;
    if (part.rows)
        part.rows->add(entry);
    else
        part.files.push_back(made ? *std::move(made) : entry.toString());
    return true;
}

void PlaylistReader::read_lines(QStringView text, Part &part) const
{
    FileProbe probe(*_listings);
    for (const QStringView raw_line : text::split_lines(text)) {
        if (_should_stop && _should_stop()) {
            part.stopped = true;
            return;
        }
        if (!take_line(raw_line, part, probe))
            return;
    }
}

namespace {

// The kind of an ASCII path by its file name, without a text object.
Kind kind_of_bytes(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::array<char16_t, 256> units;
    if (name.size() > units.size())
        return kind_of(QString::fromLatin1(name.data(), qsizetype(name.size())));
    for (std::size_t i = 0; i < name.size(); ++i)
        units[i] = static_cast<unsigned char>(name[i]);
    return kind_of(QStringView(units.data(), qsizetype(name.size())));
}

// The line ends among ASCII bytes, as text::is_line_break names them.
bool is_ascii_line_break(unsigned char c)
{
    return (c >= 0x0a && c <= 0x0d) || (c >= 0x1c && c <= 0x1e);
}

}  // namespace

void PlaylistReader::read_utf8_lines(QByteArrayView text, Part &part) const
{
    // Lines of ASCII bytes only (nearly all of a long list) are taken on
    // their bytes, without a text object; any other line goes the long road,
    // which gives the same answer for ASCII.
    FileProbe probe(*_listings);
    const char *p = text.data();
    const char *const end = p + text.size();
    QString decoded;
    while (p < end) {
        if (_should_stop && _should_stop()) {
            part.stopped = true;
            return;
        }
        const char *line_end = p;
        bool ascii = true;
        // Eight bytes at a time while none is a control byte or beyond ASCII.
        while (end - line_end >= 8) {
            std::uint64_t word;
            std::memcpy(&word, line_end, 8);
            constexpr std::uint64_t ONES = 0x0101010101010101ULL;
            constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
            if (((word - 0x20 * ONES) | word) & HIGH)
                break;  // a byte under 0x20 or from 0x80 on
            line_end += 8;
        }
        while (line_end < end && !is_ascii_line_break(static_cast<unsigned char>(*line_end))) {
            ascii = ascii && static_cast<unsigned char>(*line_end) < 0x80;
            ++line_end;
        }
        const std::string_view raw(p, std::size_t(line_end - p));
        p = line_end;
        if (p < end)
            p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        if (!ascii || _pls) {
            decoded = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
            for (const QStringView line : text::split_lines(decoded)) {
                if (!take_line(line, part, probe))
                    return;
            }
            continue;
        }
        std::string_view line = raw;
        while (!line.empty() && text::is_space(char32_t(static_cast<unsigned char>(line.front()))))
            line.remove_prefix(1);
        while (!line.empty() && text::is_space(char32_t(static_cast<unsigned char>(line.back()))))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const Kind kind = kind_of_bytes(line);
        if (kind == Kind::Cue || !pathrules::is_normal_absolute(line)) {
            decoded = QString::fromLatin1(line.data(), qsizetype(line.size()));
            if (!take_line(decoded, part, probe))
                return;
            continue;
        }
        if ((kind != Kind::Audio && kind != Kind::Video) || !probe.is_regular_file(line))
            continue;
        if (part.rows)
            part.rows->add_bytes(line, pathrules::NATIVE, kind == Kind::Audio ? store::KIND_AUDIO : store::KIND_VIDEO);
        else
            part.files.push_back(QString::fromLatin1(line.data(), qsizetype(line.size())));
    }
}

template <typename Unit>
std::vector<PlaylistReader::Part> PlaylistReader::read_block(const Unit *data, qsizetype begin, qsizetype end,
                                                            bool as_rows)
{
    // Each slice of the block is decoded, split and looked up on the disk on a
    // thread of its own; the parts are put together in the list's order.
    const std::size_t slices = parallel::slice_count(std::size_t(end - begin), SLICE_UNITS);
    const std::vector<qsizetype> bounds = cut_block(data, begin, end, slices);
    std::vector<Part> parts(slices);
    parallel::for_slices(slices, [&](std::size_t s) {
        const qsizetype first = bounds[s];
        const qsizetype length = bounds[s + 1] - first;
        if (as_rows)
            parts[s].rows = std::make_unique<store::BlockBuilder>(ROWS_PER_BLOCK, true);
        if constexpr (std::is_same_v<Unit, QChar>)
            read_lines(QStringView(data + first, length), parts[s]);
        else
            read_utf8_lines(QByteArrayView(data + first, length), parts[s]);  // checked as UTF-8 when opened
    });
    for (std::size_t s = 0; s < parts.size(); ++s) {
        if (parts[s].stopped) {
            finish();
            return {};
        }
        if (parts[s].invalid) {
            fail(QStringLiteral("Invalid file URL (unmatched bracket in its host): ") + *parts[s].invalid);
            parts.resize(s + 1);  // what came before the entry, and its own part's lines before it
            break;
        }
    }
    return parts;
}

template <typename Unit>
QStringList PlaylistReader::read_paths(const Unit *data, qsizetype begin, qsizetype end)
{
    QStringList kept;
    for (Part &part : read_block(data, begin, end, false))
        kept.append(std::move(part.files));
    return kept;
}

template <typename Unit>
store::RowBatch PlaylistReader::read_rows(const Unit *data, qsizetype begin, qsizetype end)
{
    store::RowBatch kept;
    for (Part &part : read_block(data, begin, end, true)) {
        store::RowBatch rows = part.rows->finish_batch();
        kept.blocks.insert(kept.blocks.end(), std::make_move_iterator(rows.blocks.begin()),
                           std::make_move_iterator(rows.blocks.end()));
        kept.keys.insert(kept.keys.end(), rows.keys.begin(), rows.keys.end());
    }
    return kept;
}

template <typename Read>
auto PlaylistReader::next(const Read &read) -> decltype(read(static_cast<const char *>(nullptr), 0, 0))
{
    if (!_opened)
        open();
    // The listings of the folders the last block named: a list names its
    // files folder by folder, and a folder met again is listed again.
    if (_listings)
        _listings = std::make_unique<detail::FolderListings>();
    if (!_ended && _should_stop && _should_stop())
        finish();
    if (_ended)
        return {};
    if (!_file) {  // a list decoded whole
        const qsizetype size = _text.size();
        const qsizetype end = after_line_end(_text.constData(), size, std::min(size, _pos + BLOCK_UNITS));
        auto kept = read(_text.constData(), _pos, end);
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
    auto kept = read(data.constData(), 0, data.size());
    if (at_end)
        finish();
    return kept;
}

QStringList PlaylistReader::next_block()
{
    return next([this](const auto *data, qsizetype begin, qsizetype end) { return read_paths(data, begin, end); });
}

store::RowBatch PlaylistReader::next_rows()
{
    return next([this](const auto *data, qsizetype begin, qsizetype end) { return read_rows(data, begin, end); });
}

QStringList read_playlist_file(const QString &path, const QString &fallback_encoding)
{
    PlaylistReader reader(path, fallback_encoding);
    QStringList kept;
    while (!reader.at_end())
        kept.append(reader.next_block());
    return kept;
}

}  // namespace media
