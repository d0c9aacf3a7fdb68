// Finding media files below what the user dropped or opened, and handing them
// to the window in batches from a thread of its own.
//
// The walk is lazy: single files first (natural order of their names), then each
// folder depth-first in natural order, folder by folder, and the paths that
// playlist files name. The first path of a folder is ready as soon as that one
// folder has been listed, so playback starts long before a large tree is read.
// Only one sorted listing per open folder level is held, never the whole tree.
//
// Inside a walk a symbolic link is never followed: it is classed by its name
// like a file. Names that are not valid UTF-8 (possible on Linux) are skipped
// with a debug record: a QString cannot carry them, so such a file could not be
// opened again by the path the playlist would hold.
//
// Nothing here throws for a file-system problem: an unreadable folder gives the
// entries read before the error and a debug record, and the walk goes on.
#pragma once

#include "core/playlist_read.h"
#include "core/store.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QThread>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace scanner {

// ---- The walk ------------------------------------------------------------------

// Lower-case names of folders that a walk never enters (besides names beginning
// with "$"): the system's own folders on removable and Windows drives.
inline constexpr std::array<QStringView, 4> SKIP_DIR_NAMES = {
    u"$recycle.bin", u"found.000", u"recycler", u"system volume information"};

// Called very often (once per folder entry and per walk step): true ends the walk.
// It must stay true once it has answered true.
using StopFn = std::function<bool()>;
// The default stop callback: never stops.
bool never_stop();

// True when a sub-folder of this name is not entered in a walk. Applies only to
// folders met inside a walk, never to a folder given as a target or to files.
bool skip_dir(QStringView name);

// How a folder is opened: a folder given as a target may be a link to a folder;
// a sub-folder met inside a walk is opened only when it is no link.
enum class Open : std::uint8_t { FollowLink, NoFollow };

struct Children {
    QStringList files;  // media files, a fitting cue sheet in place of its album file
    QStringList dirs;   // sub-folders that are not skipped
};
// Lists one folder: full paths (the folder joined with each name), in listing
// order, not sorted. Stops reading when should_stop answers true; keeps what was
// read before a listing error (logged at debug level).
Children sorted_children(const QString &folder, const StopFn &should_stop = never_stop,
                         Open open = Open::FollowLink);

enum class ChildKind : std::uint8_t { File = 0, Folder = 1 };
struct Child {
    ChildKind kind = ChildKind::File;
    QString path;
};

// One folder's files and sub-folders together in natural name order (a file
// before a folder of the same name). The folder is listed on the first next().
class MergedChildren
{
public:
    MergedChildren(QString folder, StopFn should_stop = never_stop, Open open = Open::FollowLink);
    // The next child, or no value at the end.
    std::optional<Child> next();

private:
    void list();

    QString _folder;
    StopFn _should_stop;
    Open _open;
    bool _listed = false;
    std::vector<Child> _children;  // sorted once the folder is listed
    std::size_t _next = 0;
};
MergedChildren merged(const QString &folder, StopFn should_stop = never_stop);

// Every media file below a folder, depth-first in natural order folder by folder.
class FolderWalk
{
public:
    explicit FolderWalk(const QString &root, StopFn should_stop = never_stop);
    // The next media file's path, or no value at the end (or after a stop).
    std::optional<QString> next();

private:
    StopFn _should_stop;
    std::vector<MergedChildren> _stack;  // one per open folder, the deepest last
};
FolderWalk iter_folder(const QString &root, StopFn should_stop = never_stop);

// The media files of a list of targets (files, cue sheets, folders and playlist
// files in any mix): the single files first, by the natural order of their names,
// then each folder's walk and each playlist's files in the order given. Empty,
// missing and unsupported targets are dropped. Targets are looked at on the
// first next(), on the thread that walks.
class TargetWalk
{
public:
    // playlist_rows: a playlist's files come as rows made where they are
    // read (next_found), not as paths.
    explicit TargetWalk(QStringList targets, StopFn should_stop = never_stop, bool playlist_rows = false);
    std::optional<QString> next();

    // The next file found, or the rows of a playlist's next block of lines
    // (with playlist_rows).
    struct Found {
        std::optional<QString> path;
        store::RowBatch rows;
    };
    std::optional<Found> next_found();

private:
    void sort_targets();

    StopFn _should_stop;
    QStringList _targets;
    bool _playlist_rows = false;
    bool _sorted = false;
    bool _ended = false;
    QStringList _singles;
    qsizetype _next_single = 0;
    QStringList _others;
    qsizetype _next_other = 0;
    std::optional<FolderWalk> _folder;  // the folder being walked
    std::optional<media::PlaylistReader> _list;  // the playlist file being read
    QStringList _listed;                         // its block being given out
    qsizetype _next_listed = 0;
};
TargetWalk iter_targets(const QStringList &targets, StopFn should_stop = never_stop);

// ---- Batches -------------------------------------------------------------------

inline constexpr int BATCH_MAX_ITEMS = 2000;
inline constexpr double BATCH_INTERVAL_S = 0.12;

// Seconds on a monotonic clock.
using Clock = std::function<double()>;
double monotonic_seconds();

// Decides when the waiting entries go over: the first one at once, then when
// max_items are waiting or interval_s have passed since the last hand-over.
// Time is looked at only when an entry arrives; there is no timer.
class BatchTimer
{
public:
    explicit BatchTimer(int max_items = BATCH_MAX_ITEMS, double interval_s = BATCH_INTERVAL_S,
                        Clock clock = monotonic_seconds);
    int max_items() const { return _max_items; }
    double interval_s() const { return _interval_s; }
    // True when the n_waiting entries now waiting are to be handed over; records
    // the hand-over time whenever it answers true. Never reads the clock for 0.
    bool due(qsizetype n_waiting);

private:
    int _max_items;
    double _interval_s;
    Clock _clock;
    std::optional<double> _last;
};

// One batch of a walk: rows made where the files were read, in walk order,
// and what the walk found for them. Files already in the list the walk adds
// to, or sent by it before, are left out of the rows but counted.
struct Batch {
    store::RowBatch rows;
    qint64 found = 0;  // files found, duplicates included (never 0)
    // The key of the first file found, also when it was left out.
    std::optional<store::Key> first_key;
};
// How a batch travels in a queued signal: the pointer is copied, the rows are
// not. The receiver owns the batch and may move the rows out.
using BatchPtr = std::shared_ptr<Batch>;
using EmitFn = std::function<void(Batch)>;

// Walks the targets, makes the rows of every file found where it is found (on
// the walk's thread: a playlist's rows on several threads as its lines are
// read, so that the window only appends) and calls emit_batch with each batch
// (the batch is moved). `joins` is the list the rows go into: rows already in
// it are left out here. Returns the number of files found, duplicates
// included, which includes a last batch held back because a stop was
// requested.
qint64 scan_in_batches(const QStringList &targets, const EmitFn &emit_batch, const StopFn &should_stop = never_stop,
                       int max_items = BATCH_MAX_ITEMS, double interval_s = BATCH_INTERVAL_S,
                       const Clock &clock = monotonic_seconds, const store::Snapshot *joins = nullptr);

// ---- A scan begun early ------------------------------------------------------------

// The walk of the command line's targets, begun on a thread of its own at the
// start of the process: Qt, the display, the engine and the window take a
// good part of a second to start, and the walk goes on meanwhile. A
// FolderScanner of the same targets takes its batches over once the window
// asks for them (FolderScanner::adopt). The walk never waits for the window:
// its rows are in the form the list keeps them, so what waits here costs no
// more than it will in the list.
//
// The walk's thread owns what it uses: a walk that does not end in time (a
// folder on a share that went away) is left to end by itself, and counts in
// walks_running() meanwhile, so that the process can leave without it.
class EarlyScan
{
public:
    // How long the destructor waits for a stopped walk.
    static constexpr int STOP_WAIT_MS = 500;

    explicit EarlyScan(const QStringList &targets);
    // Stops the walk and waits for it, at most STOP_WAIT_MS.
    ~EarlyScan();
    EarlyScan(const EarlyScan &) = delete;
    EarlyScan &operator=(const EarlyScan &) = delete;

    const QStringList &targets() const { return _targets; }
    // Whether the walk has ended: what it found waits here whole.
    bool ended();
    // Asks the walk to stop; it hears the request inside every step.
    void request_stop();
    // Waits for the walk to end, at most `ms`; true when it has ended.
    bool wait(int ms);
    // Calls emit_batch with each batch in walk order as it comes, until the
    // walk has ended or should_stop answers true (which stops the walk, and
    // waits for its end); returns the entries made, as scan_in_batches counts
    // them (after a stop: those handed over). An error of the walk is thrown
    // here. Called once.
    qint64 hand_over(const EmitFn &emit_batch, const StopFn &should_stop);
    // Walks begun early that are still running in this process, whether or
    // not their EarlyScan still exists.
    static int walks_running();
    // Waits, at most `ms`, until no walk begun early runs; true when none does.
    static bool wait_for_walks(int ms);

private:
    struct State;

    const QStringList _targets;
    std::shared_ptr<State> _state;
    std::thread _thread;
};

// ---- The scanner thread --------------------------------------------------------

// One scan job on a thread of its own. The creator connects the signals, calls
// start(), and to cancel calls requestInterruption() and then wait(). A scanner
// runs once; the next job makes a new one.
class FolderScanner : public QThread
{
    Q_OBJECT

public:
    explicit FolderScanner(const QStringList &targets, bool play_first = false, QObject *parent = nullptr);
    // Stops and waits for a scan still running: a running thread must never be
    // destroyed. The creator normally does this itself, with a bounded wait.
    ~FolderScanner() override;

    const QStringList &targets() const { return _targets; }
    // Takes the batches of `early` instead of walking (its targets are this
    // scanner's); called before start().
    void adopt(std::unique_ptr<EarlyScan> early);
    // The list the rows go into: rows already in it are left out by the walk
    // (the list keeps its own check as well). Called before start().
    void join(store::Snapshot list) { _joins = std::move(list); }
    // Kept for the creator (items opened from outside start playing); the scan
    // does not read it.
    bool play_first() const { return _play_first; }

signals:
    // One batch in walk order. It belongs to the receiver.
    void batch_found(scanner::BatchPtr batch);
    // At the end of every scan: the entries made, and whether a stop request
    // stood. After a failure (0, true).
    void scan_done(qint64 count, bool cancelled);
    // The error that ended the scan; always followed by scan_done(0, true).
    void scan_error(QString message);

protected:
    void run() override;
    // The scan itself; run() reports what it returns or throws.
    virtual qint64 scan(const scanner::EmitFn &emit_batch, const scanner::StopFn &should_stop);

private:
    const QStringList _targets;
    const bool _play_first;
    std::unique_ptr<EarlyScan> _early;
    store::Snapshot _joins;
};

}  // namespace scanner
