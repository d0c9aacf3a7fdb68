#include "core/scanner.h"

#include "core/cuesheet.h"
#include "core/logsetup.h"
#include "core/media.h"
#include "core/naturalsort.h"
#include "core/parallel.h"
#include "core/pathrules.h"
#include "core/paths.h"
#include "core/text.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace scanner {

namespace fs = std::filesystem;

bool never_stop()
{
    return false;
}

// ---- Listing one folder --------------------------------------------------------

bool skip_dir(QStringView name)
{
    if (name.startsWith(u'$'))
        return true;
    const QString lower = text::to_lower(name);
    return std::find(SKIP_DIR_NAMES.begin(), SKIP_DIR_NAMES.end(), QStringView(lower)) != SKIP_DIR_NAMES.end();
}

namespace {

void log_unreadable(const QString &folder, const QString &why)
{
    logsetup::write(logsetup::Level::Debug, QStringLiteral("Cannot read folder ") + folder, why);
}

// Sorts one listed entry into the lists of a folder. `name` is valid text.
void classify(const QString &folder, const QString &name, bool is_dir, Children &out, QStringList &cues)
{
    if (is_dir) {
        if (!skip_dir(name))
            out.dirs.push_back(pathrules::join(folder, name));
        return;
    }
    switch (media::kind_of(name)) {
    case media::Kind::Audio:
    case media::Kind::Video:
        out.files.push_back(pathrules::join(folder, name));
        break;
    case media::Kind::Cue:
        cues.push_back(pathrules::join(folder, name));
        break;
    default:
        break;  // playlists and everything else are not listed
    }
}

#ifdef Q_OS_WIN

// Entries whose own type (links not followed) is a directory are folders;
// symbolic links and junctions are classed by their names like files.
void read_folder(const QString &folder, const StopFn &should_stop, Open, Children &out, QStringList &cues)
{
    std::error_code ec;
    fs::directory_iterator it(paths::native_path(folder), ec);
    if (ec) {
        log_unreadable(folder, QString::fromStdString(ec.message()));
        return;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (should_stop())
            return;
        std::error_code type_ec;
        const fs::file_status status = it->symlink_status(type_ec);
        if (type_ec)
            continue;  // this entry cannot be classified; the next one may
        const QString name = QString::fromStdWString(it->path().filename().wstring());
        classify(folder, name, fs::is_directory(status), out, cues);
    }
    if (ec)
        log_unreadable(folder, QString::fromStdString(ec.message()));
}

#else

struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

QString errno_text(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// readdir with d_type, so that a folder is told from a file without a call per
// entry; lstat only where the file system does not say.
void read_folder(const QString &folder, const StopFn &should_stop, Open open, Children &out, QStringList &cues)
{
    const QByteArray native = QFile::encodeName(folder);
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (open == Open::NoFollow)
        flags |= O_NOFOLLOW;  // a folder swapped for a link since its parent was read
    const int fd = ::open(native.constData(), flags);
    if (fd < 0) {
        log_unreadable(folder, errno_text(errno));
        return;
    }
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        const int error = errno;
        ::close(fd);
        log_unreadable(folder, errno_text(error));
        return;
    }

    std::string child;  // native path of an entry whose type must be asked for
    for (;;) {
        if (should_stop())
            return;
        errno = 0;
        const dirent *entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                log_unreadable(folder, errno_text(errno));
            return;
        }
        const char *raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
            continue;
        const QByteArrayView bytes(raw, qsizetype(std::strlen(raw)));
        if (!text::is_valid_utf8(bytes)) {
            logsetup::write(logsetup::Level::Debug,
                            QStringLiteral("Skipped a name that is not valid UTF-8 in ") + folder);
            continue;
        }

        bool is_dir = false;
        if (entry->d_type == DT_UNKNOWN) {
            child.assign(native.constData(), std::size_t(native.size()));
            if (child.back() != '/')
                child.push_back('/');
            child.append(bytes.data(), std::size_t(bytes.size()));
            struct stat st {};
            if (::lstat(child.c_str(), &st) != 0)
                continue;  // this entry cannot be classified; the next one may
            is_dir = S_ISDIR(st.st_mode);
        } else {
            is_dir = entry->d_type == DT_DIR;
        }
        classify(folder, QString::fromUtf8(bytes), is_dir, out, cues);
    }
}

#endif

}  // namespace

Children sorted_children(const QString &folder, const StopFn &should_stop, Open open)
{
    Children out;
    QStringList cues;
    if (folder.isEmpty() || folder.contains(QChar(0))) {
        // The system would see a different (cut short) path.
        log_unreadable(folder, QStringLiteral("Not a usable folder path"));
        return out;
    }
    read_folder(folder, should_stop, open, out, cues);
    if (!cues.isEmpty())
        out.files = media::apply_cue_sheets(out.files, cues, {}, should_stop);
    return out;
}

// ---- Natural order of one folder -----------------------------------------------

MergedChildren::MergedChildren(QString folder, StopFn should_stop, Open open)
    : _folder(std::move(folder)), _should_stop(std::move(should_stop)), _open(open)
{
}

void MergedChildren::list()
{
    _listed = true;
    Children found = sorted_children(_folder, _should_stop, _open);

    struct Record {
        naturalsort::Key key;
        ChildKind kind;
        QString path;
    };
    std::vector<Record> records;
    records.reserve(std::size_t(found.files.size() + found.dirs.size()));
    const auto add = [this, &records](QStringList &paths, ChildKind kind) {
        for (QString &path : paths) {
            if (_should_stop())
                return false;
            naturalsort::Key key = naturalsort::natural_key(pathrules::base_name(path));
            records.push_back({std::move(key), kind, std::move(path)});
        }
        return true;
    };
    // A stopped walk gives nothing more of this folder.
    if (!add(found.files, ChildKind::File) || !add(found.dirs, ChildKind::Folder))
        return;
    std::sort(records.begin(), records.end(), [](const Record &a, const Record &b) {
        if (const int c = a.key.compare(b.key); c != 0)
            return c < 0;
        if (a.kind != b.kind)
            return a.kind < b.kind;
        return text::code_point_less(a.path, b.path);
    });

    _children.reserve(records.size());
    for (Record &record : records)
        _children.push_back({record.kind, std::move(record.path)});
}

std::optional<Child> MergedChildren::next()
{
    if (!_listed)
        list();
    if (_next >= _children.size()) {
        _children = {};  // a finished folder holds no memory while its parent goes on
        return std::nullopt;
    }
    return std::move(_children[_next++]);
}

MergedChildren merged(const QString &folder, StopFn should_stop)
{
    return MergedChildren(folder, std::move(should_stop));
}

// ---- Walking a folder ----------------------------------------------------------

FolderWalk::FolderWalk(const QString &root, StopFn should_stop) : _should_stop(std::move(should_stop))
{
    _stack.emplace_back(root, _should_stop, Open::FollowLink);
}

std::optional<QString> FolderWalk::next()
{
    while (!_stack.empty()) {
        if (_should_stop()) {
            _stack.clear();
            return std::nullopt;
        }
        std::optional<Child> child = _stack.back().next();
        if (!child) {
            _stack.pop_back();
            continue;
        }
        if (child->kind == ChildKind::File)
            return std::move(child->path);
        _stack.emplace_back(std::move(child->path), _should_stop, Open::NoFollow);
    }
    return std::nullopt;
}

FolderWalk iter_folder(const QString &root, StopFn should_stop)
{
    return FolderWalk(root, std::move(should_stop));
}

// ---- Targets -------------------------------------------------------------------

namespace {

// The type of what a path names, links followed; not_found for a path that
// cannot be asked for.
fs::file_type target_type(const QString &path)
{
    if (path.contains(QChar(0)))
        return fs::file_type::not_found;
    std::error_code ec;
    const fs::file_status status = fs::status(paths::native_path(path), ec);
    return ec ? fs::file_type::not_found : status.type();
}

}  // namespace

TargetWalk::TargetWalk(QStringList targets, StopFn should_stop, bool playlist_rows)
    : _should_stop(std::move(should_stop)), _targets(std::move(targets)), _playlist_rows(playlist_rows)
{
}

void TargetWalk::sort_targets()
{
    _sorted = true;
    // Sheets given side by side (a folder's sheets selected together) share
    // one listing of their folder. Each sheet is read, and only while no stop
    // has come; a file costs one look at the disk.
    media::CueFolderCache cue_folders(_should_stop);
    for (const QString &target : std::as_const(_targets)) {
        if (target.isEmpty())
            continue;
        const media::Kind kind = media::kind_of(target);
        if (kind == media::Kind::Audio || kind == media::Kind::Video) {
            if (target_type(target) == fs::file_type::regular) {
                _singles.push_back(target);
                continue;
            }
        } else if (kind == media::Kind::Cue && !_should_stop()) {
            if (target_type(target) == fs::file_type::regular && media::cue_audio_file(target, cue_folders)) {
                _singles.push_back(target);
                continue;
            }
        }
        _others.push_back(target);
    }
    _targets = {};
    _singles = naturalsort::natural_sorted(
        _singles, [](const QString &path) { return pathrules::base_name(path); });
}

std::optional<QString> TargetWalk::next()
{
    for (;;) {
        std::optional<Found> found = next_found();
        if (!found)
            return std::nullopt;
        if (found->path)
            return std::move(found->path);
    }
}

std::optional<TargetWalk::Found> TargetWalk::next_found()
{
    if (_ended)
        return std::nullopt;
    if (!_sorted)
        sort_targets();
    if (_next_single < _singles.size())
        return Found{_singles[_next_single++], {}};

    for (;;) {
        if (_folder) {
            if (std::optional<QString> path = _folder->next())
                return Found{std::move(path), {}};
            _folder.reset();
        }
        if (_next_listed < _listed.size())
            return Found{std::exchange(_listed[_next_listed++], QString()), {}};  // a long list is given away as it goes
        if (_list && !_list->at_end() && !_should_stop()) {
            if (_playlist_rows) {
                store::RowBatch rows = _list->next_rows();
                if (!rows.empty())
                    return Found{std::nullopt, std::move(rows)};
            } else {
                _listed = _list->next_block();
                _next_listed = 0;
            }
            continue;
        }
        _list.reset();
        _listed = {};
        if (_next_other >= _others.size() || _should_stop()) {
            _ended = true;
            return std::nullopt;
        }
        const QString &target = _others[_next_other++];
        const fs::file_type type = target_type(target);
        if (type == fs::file_type::directory) {
            _folder.emplace(target, _should_stop);
        } else if (type == fs::file_type::regular && media::kind_of(target) == media::Kind::Playlist) {
            _list.emplace(target, QString(), _should_stop);
        }
        // Anything else (missing, unsupported, a sheet that plays no one file) is dropped.
    }
}

TargetWalk iter_targets(const QStringList &targets, StopFn should_stop)
{
    return TargetWalk(targets, std::move(should_stop));
}

}  // namespace scanner
