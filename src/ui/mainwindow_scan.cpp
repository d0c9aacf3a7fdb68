// Adding media: the pickers, drops, scan jobs and their queue, and the
// chunked insert of what a scan finds.
#include "ui/mainwindow.h"

#include "core/benchwatch.h"
#include "core/heap.h"
#include "core/logsetup.h"
#include "core/numbers.h"
#include "ui/filedialogs.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <iterator>

// ---- Requests --------------------------------------------------------------------

void MediaWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Any link counts here; the drop keeps only the local files.
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MediaWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MediaWindow::dropEvent(QDropEvent *event)
{
    if (!event->mimeData())
        return;
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    scan_targets(paths);
}

void MediaWindow::choose_files()
{
    QStringList files;
    {
        const auto guard = _modal();
        files = filedialogs::open_files(this, QStringLiteral("Select Media Files"), QString(),
                                        ui::media_file_filter());
    }
    if (!files.isEmpty())
        scan_targets(files);
}

void MediaWindow::choose_folder()
{
    QString folder;
    {
        const auto guard = _modal();
        folder = filedialogs::open_folder(this, QStringLiteral("Select media folder"));
    }
    if (!folder.isEmpty())
        scan_targets({folder});
}

// ---- Scan jobs -------------------------------------------------------------------

void MediaWindow::scan_targets(const QStringList &targets, bool external, const QString &end_text)
{
    QStringList kept;
    for (const QString &path : targets) {
        if (!path.isEmpty())
            kept << path;
    }
    if (kept.isEmpty())
        return;
    // Only a running walk makes a request wait: the last chunks of a finished
    // one may still be going in, and the new batches queue up behind them.
    if (_scan_active) {
        _scan_queue.push_back({kept, external, end_text});
        _status(QStringLiteral("Will add these next, after the files that are being added now."));
        return;
    }
    _start_scan(kept, external, end_text);
}

void MediaWindow::_start_scan(const QStringList &targets, bool external, const QString &end_text)
{
    const int job = ++_scan_job;
    _scan_active = true;
    _scan_external = external;
    _scan_end_text = end_text;
    _scan_first_batch = true;
    _scan_found = 0;
    _status(QStringLiteral("Looking for media files..."));
    scan_cancel_button->show();

    // A scanner is kept at least until the job after the next one starts; the
    // finished ones go then.
    QList<scanner::FolderScanner *> running;
    for (scanner::FolderScanner *old : std::as_const(_old_scanners)) {
        if (old->isRunning()) {
            running << old;
        } else {
            old->wait();
            delete old;
        }
    }
    _old_scanners = running;
    if (scanner)
        _old_scanners << scanner;

    scanner = make_scanner(targets, external);
    if (_early_scan && _early_scan->targets() == targets)
        scanner->adopt(std::move(_early_scan));
    _early_scan.reset();  // stops a walk no scan wants
    scanner->join(store.snapshot());
    // The job number travels with each connection: whatever an interrupted
    // or superseded walk still sends is recognised as stale.
    connect(scanner, &scanner::FolderScanner::batch_found, this,
            [this, job](const scanner::BatchPtr &entries) { _on_scan_batch(job, entries); });
    connect(scanner, &scanner::FolderScanner::scan_done, this,
            [this, job](qint64 total, bool cancelled) { _on_scan_done(job, total, cancelled); });
    connect(scanner, &scanner::FolderScanner::scan_error, this, &MediaWindow::_on_scan_error);
    scanner->start();
}

void MediaWindow::cancel_scan(bool quiet)
{
    // Only a request: the walk stops at its next check, and what it still
    // sends arrives under an old job number.
    if (scanner && scanner->isRunning())
        scanner->requestInterruption();
    const bool was_active = _scan_active;
    ++_scan_job;
    _scan_active = false;
    _scan_queue.clear();
    _scan_end_text.clear();
    scan_cancel_button->hide();
    if (was_active && !quiet) {
        _status(QStringLiteral("Stopped adding. %1 item(s) in the list.")
                    .arg(numbers::group_thousands(store.size())));
    }
}

void MediaWindow::_on_scan_error(const QString &message)
{
    // No job number: an error of a superseded walk is worth a word too.
    logsetup::error(QStringLiteral("Import failed: %1").arg(message));
    _status(QStringLiteral("Some files could not be added (details in orvo.log)."));
}

void MediaWindow::_on_scan_done(int job, qint64 total, bool cancelled)
{
    Q_UNUSED(cancelled);
    if (_closing || job != _scan_job)
        return;
    _scan_active = false;
    if (_pending.empty() && !_chunk_running)
        _finish_loading(total);
    // Otherwise the pump ends the load once it has drained what waits.
    if (!_scan_queue.empty()) {
        const ScanRequest next = std::move(_scan_queue.front());
        _scan_queue.erase(_scan_queue.begin());
        _start_scan(next.targets, next.external, next.end_text);
    }
}

// ---- The insert pump -------------------------------------------------------------

void MediaWindow::_on_scan_batch(int job, const scanner::BatchPtr &batch)
{
    if (_closing || job != _scan_job || !batch || batch->found == 0)
        return;
    // The scanner sends the first file it finds in a batch of its own; a file
    // already in the list plays from its row.
    if (_scan_first_batch && _scan_external)
        _ext_play_key = batch->first_key;
    _scan_first_batch = false;
    _scan_found += batch->found;
    if (batch->rows.empty()) {
        // Every file was in the list already: the one handed over plays from its row.
        if (_pending.empty() && _play_external_if_ready())
            _autoplay_pending = false;
        return;
    }
    _pending.push_back(std::move(batch->rows));
    if (!_chunk_running) {
        _chunk_running = true;
        _chunk_timer->start();
    }
}

namespace {

// Rows from the front of `pending`, at most `limit`.
store::RowBatch take_rows(std::deque<store::RowBatch> &pending, std::size_t limit)
{
    store::RowBatch chunk;
    while (!pending.empty() && std::size_t(chunk.rows()) < limit) {
        store::move_rows(pending.front(), chunk, limit);
        if (!pending.front().empty())
            break;  // the rest of the batch stays at the front for the next turn
        pending.pop_front();
    }
    return chunk;
}

}  // namespace

void MediaWindow::_add_next_chunk()
{
    if (_closing)
        return;
    if (_pending.empty()) {
        _chunk_running = false;
        if (!_scan_active)
            _finish_loading(_scan_found);
        return;
    }
    store::RowBatch chunk = take_rows(_pending, ui::CHUNK_ROWS);
    const bool was_empty = store.empty();
    welcome_widget->hide();
    model->append_rows(std::move(chunk));
    _update_playlist_count();

    if (_play_external_if_ready()) {
        _autoplay_pending = false;
    } else if (was_empty && !store.empty() && _autoplay_pending) {
        _autoplay_pending = false;
        play_index(0);  // the first row of the whole list, shown or not
    }

    if (!_pending.empty() || _scan_active) {
        _status(QStringLiteral("Adding files... %1 in the list so far").arg(numbers::group_thousands(store.size())));
    }
    if (!_pending.empty()) {
        _chunk_timer->start();
        return;
    }
    _chunk_running = false;
    if (!_scan_active)
        _finish_loading(_scan_found);
}

void MediaWindow::_settle_list()
{
    // The key set grows a few slots per key added; once the keys stop coming,
    // the rest of its growth goes in steps of a few milliseconds.
    constexpr std::size_t SLOTS_PER_STEP = 65536;
    if (store.settle_keys(SLOTS_PER_STEP))
        _settle_timer->start();
}

bool MediaWindow::_play_external_if_ready()
{
    if (!_ext_play_key || !store.contains_key(*_ext_play_key))
        return false;
    // A file that was in the list already plays from its existing row.
    const int row = store.index_of_key(*std::exchange(_ext_play_key, std::nullopt));
    if (row < 0)
        return false;
    play_index(row);
    return true;
}

void MediaWindow::_finish_loading(std::optional<qint64> found)
{
    scan_cancel_button->hide();
    _autoplay_pending = true;
    _ext_play_key.reset();
    benchwatch::note_loaded(store.size());
    // What the walk's threads made and let go of waits in their heaps.
    heap::give_back_freed_soon();
    _settle_timer->start();
    if (store.empty()) {
        _status(QStringLiteral("No playable files were found there. Add files or a folder."));
        welcome_widget->show();
        welcome_widget->raise();
        return;
    }
    const QString rows = numbers::group_thousands(store.size());
    const QString end_text = std::exchange(_scan_end_text, QString());
    if (found == 0) {
        _status(QStringLiteral("No new playable files were found there."));
    } else if (!end_text.isEmpty()) {
        _status(end_text);
    } else if (const std::optional<QString> path = current_path(); path && _plays_a_file()) {
        _status(QStringLiteral("Playing: %1%4   (%2 item%3 in the list)")
                    .arg(store::PlaylistStore::name_of(*path), rows,
                         store.size() == 1 ? QString() : QStringLiteral("s"), _continuing_note));
    } else {
        _status(QStringLiteral("Added media. Total: %1 item(s).").arg(rows));
    }
}
