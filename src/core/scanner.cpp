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

TargetWalk::TargetWalk(QStringList targets, StopFn should_stop)
    : _should_stop(std::move(should_stop)), _targets(std::move(targets))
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
    if (_ended)
        return std::nullopt;
    if (!_sorted)
        sort_targets();
    if (_next_single < _singles.size())
        return _singles[_next_single++];

    for (;;) {
        if (_folder) {
            if (std::optional<QString> path = _folder->next())
                return path;
            _folder.reset();
        }
        if (_next_listed < _listed.size())
            return std::exchange(_listed[_next_listed++], QString());  // a long list is given away as it goes
        if (_list && !_list->at_end() && !_should_stop()) {
            _listed = _list->next_block();
            _next_listed = 0;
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

void TargetWalk::take_ready(QStringList &out)
{
    if (_next_listed >= _listed.size())
        return;
    out.reserve(out.size() + _listed.size() - _next_listed);
    for (; _next_listed < _listed.size(); ++_next_listed)
        out.push_back(std::exchange(_listed[_next_listed], QString()));
}

TargetWalk iter_targets(const QStringList &targets, StopFn should_stop)
{
    return TargetWalk(targets, std::move(should_stop));
}

}  // namespace scanner

namespace scanner {

// ---- Batches -------------------------------------------------------------------

double monotonic_seconds()
{
    const std::chrono::duration<double> since = std::chrono::steady_clock::now().time_since_epoch();
    return since.count();
}

BatchTimer::BatchTimer(int max_items, double interval_s, Clock clock)
    : _max_items(max_items), _interval_s(interval_s), _clock(clock ? std::move(clock) : Clock(monotonic_seconds))
{
}

bool BatchTimer::due(qsizetype n_waiting)
{
    if (n_waiting <= 0)
        return false;
    const double now = _clock();
    // A reading that is not a number never makes a batch due by time; the count still does.
    if (!_last || n_waiting >= _max_items || now - *_last >= _interval_s) {
        _last = now;
        return true;
    }
    return false;
}

// ---- The entries out -----------------------------------------------------------

qint64 InFlight::take_room(qint64 wanted, const StopFn &should_stop)
{
    // A stop request does not wake this wait by itself: it is looked at every few ms.
    constexpr std::chrono::milliseconds STOP_CHECK{10};
    std::unique_lock lock(_mutex);
    while (_out >= _limit) {
        if (should_stop())
            return 0;
        _room.wait_for(lock, STOP_CHECK);
    }
    if (should_stop())
        return 0;
    const qint64 granted = std::clamp<qint64>(wanted, 1, _limit - _out);
    _out += granted;
    return granted;
}

void InFlight::taken(qint64 count)
{
    {
        std::lock_guard lock(_mutex);
        _out = std::max<qint64>(0, _out - std::max<qint64>(count, 0));
    }
    _room.notify_all();
}

bool InFlight::full() const
{
    std::lock_guard lock(_mutex);
    return _out >= _limit;
}

void InFlight::wake()
{
    {
        std::lock_guard lock(_mutex);  // a wait about to begin sees the stop first
    }
    _room.notify_all();
}

qint64 scan_in_batches(const QStringList &targets, const EmitFn &emit_batch, const StopFn &should_stop, int max_items,
                       double interval_s, const Clock &clock, InFlight *in_flight)
{
    const StopFn stop = should_stop ? should_stop : StopFn(never_stop);
    BatchTimer timer(max_items, interval_s, clock);
    Batch batch;
    qint64 count = 0;
    TargetWalk walk(targets, stop);
    QStringList ready;
    std::vector<store::PlaylistEntry> made;
    bool stopped = false;
    while (!stopped) {
        std::optional<QString> path = walk.next();
        if (!path || stop())
            break;
        // What the walk has ready besides (the rest of a playlist's block) is
        // made into entries together, a long run on several threads, as far
        // as there is room for them.
        ready.clear();
        ready.push_back(*std::move(path));
        walk.take_ready(ready);
        for (qsizetype first = 0; first < ready.size() && !stopped;) {
            qint64 run = ready.size() - first;
            if (in_flight) {
                if (in_flight->full() && !batch.empty())
                    emit_batch(std::exchange(batch, {}));  // the window may take these in meanwhile
                run = in_flight->take_room(run, stop);
                if (run == 0) {
                    stopped = true;
                    break;
                }
            }
            made.resize(std::size_t(run));
            const auto make = [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i)
                    made[i] = store::make_entry(std::exchange(ready[first + qsizetype(i)], QString()));
            };
            if (made.size() == 1)
                make(0, 1);
            else
                parallel::in_slices(made.size(), make, 1024);
            for (std::size_t i = 0; i < made.size(); ++i) {
                if ((first > 0 || i > 0) && stop()) {
                    stopped = true;
                    break;
                }
                batch.push_back(std::move(made[i]));
                ++count;
                if (timer.due(qsizetype(batch.size())))
                    emit_batch(std::exchange(batch, {}));
            }
            first += qsizetype(run);
        }
    }
    if (!batch.empty() && !stop())
        emit_batch(std::move(batch));
    return count;
}

// ---- A scan begun early ------------------------------------------------------------

namespace {

// The walks begun early whose threads still run. Never destroyed: a walk left
// to end by itself may end while the process does.
struct Walks {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
};

Walks &walks()
{
    static Walks *const all = new Walks;
    return *all;
}

}  // namespace

// What the walk's thread and the EarlyScan share; it lives as long as either.
struct EarlyScan::State {
    explicit State(const QStringList &targets_) : targets(targets_.begin(), targets_.end()) {}

    void run();
    bool stopped() const { return stop.load(std::memory_order_relaxed); }
    void request_stop()
    {
        {
            std::lock_guard lock(mutex);
            stop.store(true);
        }
        changed.notify_all();
        in_flight.wake();
    }

    const QStringList targets;  // a deep copy: the walk reads it on its own thread
    InFlight in_flight;
    std::mutex mutex;
    std::condition_variable changed;  // a batch came, the walk ended, or a stop came
    std::deque<Batch> waiting;
    bool ended = false;
    qint64 count = 0;
    std::exception_ptr error;
    std::atomic<bool> stop{false};
};

void EarlyScan::State::run()
{
    try {
        const qint64 made = scan_in_batches(
            targets,
            [this](Batch batch) {
                {
                    std::lock_guard lock(mutex);
                    waiting.push_back(std::move(batch));
                }
                changed.notify_all();
            },
            [this] { return stopped(); }, BATCH_MAX_ITEMS, BATCH_INTERVAL_S, monotonic_seconds, &in_flight);
        std::lock_guard lock(mutex);
        count = made;
        ended = true;
    } catch (...) {
        std::lock_guard lock(mutex);
        error = std::current_exception();
        ended = true;
    }
    changed.notify_all();
}

EarlyScan::EarlyScan(const QStringList &targets)
    : _targets(targets.begin(), targets.end()), _state(std::make_shared<State>(targets))
{
    const auto walk_ended = [] {
        Walks &all = walks();
        {
            std::lock_guard lock(all.mutex);
            --all.running;
        }
        all.changed.notify_all();
    };
    {
        std::lock_guard lock(walks().mutex);
        ++walks().running;
    }
    try {
        _thread = std::thread([state = _state, walk_ended]() mutable {
            state->run();
            state.reset();  // what the walk found goes with it, unless the EarlyScan still holds it
            walk_ended();
        });
    } catch (...) {
        walk_ended();  // no thread could start
        throw;
    }
}

EarlyScan::~EarlyScan()
{
    request_stop();
    if (wait(STOP_WAIT_MS)) {
        _thread.join();
        return;
    }
    // A walk stuck in the file system: it ends by itself, with the state it shares.
    logsetup::warning(QStringLiteral("The walk of the start-up paths did not stop in time; it is left to end"));
    _thread.detach();
}

bool EarlyScan::ended()
{
    std::lock_guard lock(_state->mutex);
    return _state->ended;
}

void EarlyScan::request_stop()
{
    _state->request_stop();
}

bool EarlyScan::wait(int ms)
{
    std::unique_lock lock(_state->mutex);
    return _state->changed.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                                    [this] { return _state->ended; });
}

void EarlyScan::taken(qint64 count)
{
    _state->in_flight.taken(count);
}

int EarlyScan::walks_running()
{
    std::lock_guard lock(walks().mutex);
    return walks().running;
}

bool EarlyScan::wait_for_walks(int ms)
{
    Walks &all = walks();
    std::unique_lock lock(all.mutex);
    return all.changed.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)), [&all] { return all.running == 0; });
}

qint64 EarlyScan::hand_over(const EmitFn &emit_batch, const StopFn &should_stop)
{
    // A stop request does not wake this wait: it is looked at every few ms.
    constexpr std::chrono::milliseconds STOP_CHECK{10};
    State &state = *_state;
    qint64 handed = 0;
    std::unique_lock lock(state.mutex);
    // After a stop the walk is waited for: the scan that took it over runs as
    // long as it does, so that the close knows the walk still runs.
    const auto stop_walk = [&] {
        lock.unlock();
        state.request_stop();
        lock.lock();
        state.changed.wait(lock, [&state] { return state.ended; });
        return handed;
    };
    while (true) {
        state.changed.wait_for(lock, STOP_CHECK, [&state] { return !state.waiting.empty() || state.ended; });
        while (!state.waiting.empty()) {
            if (should_stop())
                return stop_walk();
            Batch batch = std::move(state.waiting.front());
            state.waiting.pop_front();
            lock.unlock();
            handed += qint64(batch.size());
            emit_batch(std::move(batch));
            lock.lock();
        }
        if (state.ended)
            break;
        if (should_stop())
            return stop_walk();
    }
    if (state.error)
        std::rethrow_exception(state.error);
    return state.count;
}

// ---- The scanner thread --------------------------------------------------------

FolderScanner::FolderScanner(const QStringList &targets, bool play_first, QObject *parent)
    // A deep copy: the caller's list may change while the scan reads this one.
    : QThread(parent), _targets(targets.begin(), targets.end()), _play_first(play_first)
{
}

FolderScanner::~FolderScanner()
{
    if (isRunning()) {
        requestInterruption();
        wait();
    }
}

void FolderScanner::adopt(std::unique_ptr<EarlyScan> early) { _early = std::move(early); }

void FolderScanner::taken(qint64 count)
{
    if (_early)
        _early->taken(count);
    else
        _in_flight.taken(count);
}

qint64 FolderScanner::scan(const EmitFn &emit_batch, const StopFn &should_stop)
{
    if (_early)
        return _early->hand_over(emit_batch, should_stop);
    return scan_in_batches(_targets, emit_batch, should_stop, BATCH_MAX_ITEMS, BATCH_INTERVAL_S, monotonic_seconds,
                           &_in_flight);
}

void FolderScanner::run()
{
    logsetup::run_thread_body([this] {
        const StopFn should_stop = [this] { return isInterruptionRequested(); };
        const EmitFn hand_over = [this](Batch batch) {
            emit batch_found(std::make_shared<Batch>(std::move(batch)));
        };
        try {
            const qint64 count = scan(hand_over, should_stop);
            emit scan_done(count, should_stop());
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            logsetup::error(QStringLiteral("Folder scan failed"), logsetup::error_report(error));
            QString message = QStringLiteral("Unknown error");
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                message = QString::fromLocal8Bit(e.what());
            } catch (...) {
            }
            emit scan_error(message);
            emit scan_done(0, true);
        }
    });
}

}  // namespace scanner
