// Making the rows of a walk and handing them over in batches: on the walk's
// own thread (a scan begun early at the start of the process, or a scanner
// thread of the window), rows are made in the store's own form where the
// files are read, duplicates are left out there, and the window takes each
// batch whole.
#include "core/scanner.h"

#include "core/logsetup.h"
#include "core/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <utility>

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

namespace {

// Rows a thread keys at least when the keys of the list a walk adds to are made.
constexpr std::size_t KEYED_SLICE_ROWS = 32768;

// The keys of every row of a list, in a set.
store::detail::KeySet keys_of(const store::Snapshot &list)
{
    std::vector<store::Key> keys(static_cast<std::size_t>(list.size()));
    parallel::in_slices(
        keys.size(),
        [&](std::size_t first, std::size_t end) {
            for (std::size_t row = first; row < end; ++row)
                keys[row] = store::key_of_path_bytes(list.path_bytes(static_cast<int>(row)));
        },
        KEYED_SLICE_ROWS);
    store::detail::KeySet set;
    set.reserve(keys.size());
    for (const store::Key key : keys)
        set.insert(key);
    return set;
}

}  // namespace

qint64 scan_in_batches(const QStringList &targets, const EmitFn &emit_batch, const StopFn &should_stop, int max_items,
                       double interval_s, const Clock &clock, const store::Snapshot *joins)
{
    const StopFn stop = should_stop ? should_stop : StopFn(never_stop);
    BatchTimer timer(max_items, interval_s, clock);
    store::BlockBuilder builder(max_items, true);
    qint64 count = 0;
    qint64 unsent = 0;  // files found for the rows in the builder
    // Rows already in the list the walk adds to are left out here, the
    // list's keys made once there is a row to test; the window leaves out
    // anything else it holds by then, and rows the walk found twice.
    std::optional<store::detail::KeySet> listed;
    const auto send = [&](store::RowBatch rows, qint64 found) {
        if (found == 0)
            return;
        Batch batch;
        batch.found = found;
        if (!rows.keys.empty())
            batch.first_key = rows.keys.front();
        if (joins && !joins->empty()) {
            if (!listed)
                listed = keys_of(*joins);
            rows = store::keep_new_rows(std::move(rows), &*listed, nullptr);
        }
        batch.rows = std::move(rows);
        emit_batch(std::move(batch));
    };
    const auto flush = [&] { send(builder.finish_batch(), std::exchange(unsent, 0)); };

    TargetWalk walk(targets, stop, true);
    while (std::optional<TargetWalk::Found> found = walk.next_found()) {
        if (stop())
            break;
        if (found->path) {
            builder.add(*found->path);
            ++count;
            ++unsent;
            if (timer.due(builder.pending_rows()))
                flush();
            continue;
        }
        // A playlist's block of rows, made where it was read: the rows before
        // it go first, then it goes whole.
        if (unsent > 0)
            flush();
        const qint64 rows = found->rows.rows();
        count += rows;
        send(std::move(found->rows), rows);
        timer.due(max_items);  // a hand-over, for the timer
    }
    if (unsent > 0 && !stop())
        flush();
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
    }

    const QStringList targets;  // a deep copy: the walk reads it on its own thread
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
            [this] { return stopped(); });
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
            handed += batch.found;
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

qint64 FolderScanner::scan(const EmitFn &emit_batch, const StopFn &should_stop)
{
    if (_early)
        return _early->hand_over(emit_batch, should_stop);
    return scan_in_batches(_targets, emit_batch, should_stop, BATCH_MAX_ITEMS, BATCH_INTERVAL_S, monotonic_seconds,
                           &_joins);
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
