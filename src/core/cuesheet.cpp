// Cue sheets: their text, their FILE lines and the album file they play.
#include "core/cuesheet.h"

#include "core/logsetup.h"
#include "core/media.h"
#include "core/parallel.h"
#include "core/pathrules.h"
#include "core/text.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

namespace media {

namespace {

// True when something exists at `path` (links followed: a broken link is nothing).
bool path_exists(const QString &path)
{
    return !path.contains(QChar(0)) && QFileInfo::exists(path);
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

// Every entry of a folder, joined to it; no value when it cannot be listed or
// should_stop answered true.
std::optional<QStringList> list_folder(const QString &folder, const StopFn &should_stop)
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
        if (ec || (should_stop && should_stop()))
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

// The one file name that a sheet's FILE lines give: lower-cased, and as
// written first.
struct WantedFile {
    QString lower;
    QString written;
};

std::optional<WantedFile> wanted_file(const QString &cue_path, const CueReader &read)
{
    const std::optional<QString> content = read_cue(cue_path, read);
    if (!content)
        return std::nullopt;
    const QStringList written = cue_file_names(*content);
    if (written.isEmpty())
        return std::nullopt;
    QString wanted = text::to_lower(written.front());
    for (const QString &name : written) {
        if (text::to_lower(name) != wanted)
            return std::nullopt;  // two different files: the sheet plays nothing
    }
    return WantedFile{std::move(wanted), written.front()};
}

// One folder's files walked in their order, as CueFolderFiles answers: for a
// single sheet, an index would cost more than the walk.
class WalkedFiles
{
public:
    explicit WalkedFiles(const QStringList &files) : _files(files) {}

    const QString *named(const QString &lower_name) const
    {
        for (const QString &path : _files) {
            if (text::to_lower(pathrules::base_name(path)) == lower_name)
                return &path;
        }
        return nullptr;
    }

    std::optional<QString> audio_of_stem(const QString &lower_stem) const
    {
        std::optional<QString> found;
        for (const QString &path : _files) {
            if (kind_of(path) != Kind::Audio
                || text::to_lower(pathrules::split_ext(pathrules::base_name(path)).root) != lower_stem)
                continue;
            if (found)
                return std::nullopt;  // two candidates: no guess
            found = path;
        }
        return found;
    }

private:
    const QStringList &_files;
};

// The album file of a sheet in `folder` that wants `wanted`, among `files`
// (a CueFolderFiles or WalkedFiles).
template <typename Files>
std::optional<QString> album_among(const QString &folder, const WantedFile &wanted, const Files &files)
{
    if (const QString *path = files.named(wanted.lower)) {
        if (kind_of(*path) == Kind::Audio)
            return *path;
        return std::nullopt;  // the sheet names something that is not music
    }
    // The named file is on disk but not among the files: it is no playable audio file.
    if (path_exists(folder.isEmpty() ? wanted.written : pathrules::join(folder, wanted.written)))
        return std::nullopt;

    // The named file is missing (often a .wav the album was ripped to, later
    // compressed): accept the one audio file of the same stem.
    return files.audio_of_stem(pathrules::split_ext(wanted.lower).root.toString());
}

}  // namespace

CueFolderFiles::CueFolderFiles(const QStringList &files)
{
    _by_name.reserve(files.size());
    for (const QString &path : files) {
        const QStringView name = pathrules::base_name(path);
        QString lower = text::to_lower(name);
        if (!_by_name.contains(lower))
            _by_name.insert(lower, path);  // the first of a name answers for it
        if (kind_of(path) != Kind::Audio)
            continue;
        QString stem = text::to_lower(pathrules::split_ext(name).root);
        const auto found = _audio_by_stem.find(stem);
        if (found == _audio_by_stem.end())
            _audio_by_stem.insert(std::move(stem), path);
        else
            *found = std::nullopt;  // two candidates: no guess
    }
}

std::optional<CueFolderFiles> CueFolderFiles::list(const QString &folder, const StopFn &should_stop)
{
    const std::optional<QStringList> entries = list_folder(folder, should_stop);
    if (!entries)
        return std::nullopt;
    return CueFolderFiles(*entries);
}

const QString *CueFolderFiles::named(const QString &lower_name) const
{
    const auto found = _by_name.constFind(lower_name);
    return found == _by_name.cend() ? nullptr : &*found;
}

std::optional<QString> CueFolderFiles::audio_of_stem(const QString &lower_stem) const
{
    return _audio_by_stem.value(lower_stem, std::nullopt);
}

CueFolderCache::CueFolderCache(StopFn should_stop) : _should_stop(std::move(should_stop)) {}

std::shared_ptr<const CueFolderFiles> CueFolderCache::folder(const QString &folder)
{
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard lock(_mutex);
        std::shared_ptr<Slot> &held = _slots[folder];
        if (!held)
            held = std::make_shared<Slot>();
        slot = held;
    }
    // Listed outside the lock: the other folders are not held up meanwhile.
    std::call_once(slot->listed, [&] {
        if (std::optional<CueFolderFiles> files = CueFolderFiles::list(folder, _should_stop))
            slot->files = std::make_shared<const CueFolderFiles>(*std::move(files));
    });
    return slot->files;
}

std::optional<QString> cue_audio_file(const QString &cue_path, const std::optional<QStringList> &folder_files,
                                      const CueReader &read)
{
    const std::optional<WantedFile> wanted = wanted_file(cue_path, read);
    if (!wanted)
        return std::nullopt;
    const QString folder = pathrules::folder_name(cue_path).toString();
    if (folder_files)
        return album_among(folder, *wanted, WalkedFiles(*folder_files));
    const std::optional<QStringList> listed = list_folder(folder, {});
    if (!listed)
        return std::nullopt;
    return album_among(folder, *wanted, WalkedFiles(*listed));
}

std::optional<QString> cue_audio_file(const QString &cue_path, const CueFolderFiles &folder_files,
                                      const CueReader &read)
{
    const std::optional<WantedFile> wanted = wanted_file(cue_path, read);
    if (!wanted)
        return std::nullopt;
    return album_among(pathrules::folder_name(cue_path).toString(), *wanted, folder_files);
}

std::optional<QString> cue_audio_file(const QString &cue_path, CueFolderCache &folders, const CueReader &read)
{
    const std::optional<WantedFile> wanted = wanted_file(cue_path, read);
    if (!wanted)
        return std::nullopt;
    const QString folder = pathrules::folder_name(cue_path).toString();
    const std::shared_ptr<const CueFolderFiles> files = folders.folder(folder);
    if (!files)
        return std::nullopt;
    return album_among(folder, *wanted, *files);
}

QStringList apply_cue_sheets(const QStringList &files, const QStringList &cues, const CueReader &read,
                             const StopFn &should_stop)
{
    if (cues.isEmpty())
        return files;
    QStringList sheets = cues;
    std::sort(sheets.begin(), sheets.end(),
              [](const QString &a, const QString &b) { return text::code_point_less(a, b); });
    const CueFolderFiles folder_files(files);
    // Sheets read from disk are read several at a time: a disk that has them
    // in no cache answers many reads at once. A given reader is called here,
    // in order.
    std::vector<std::optional<QString>> albums(std::size_t(sheets.size()));
    std::atomic<bool> stopped{false};
    const auto find = [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end && !stopped.load(std::memory_order_relaxed); ++i) {
            if (should_stop && should_stop())
                stopped = true;
            else
                albums[i] = cue_audio_file(sheets[qsizetype(i)], folder_files, read);
        }
    };
    if (read)
        find(0, albums.size());
    else
        parallel::in_slices(albums.size(), find, 64);
    if (stopped)
        return files;
    QHash<QString, QString> claimed;  // album file -> sheet
    for (std::size_t i = 0; i < albums.size(); ++i) {
        if (albums[i] && !claimed.contains(*albums[i]))
            claimed.insert(*albums[i], sheets[qsizetype(i)]);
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

bool is_utf16_cue(const QString &path)
{
    if (kind_of(path) != Kind::Cue || path.contains(QChar(0)))
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && text::has_utf16_bom(file.read(2));
}

}  // namespace media
