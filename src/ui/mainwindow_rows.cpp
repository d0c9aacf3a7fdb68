// The rows a command acts on; clearing the list and removing rows.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "core/parallel.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

namespace {

// Rows a thread keys at least when chosen rows are looked for in a changed list.
constexpr std::size_t KEYED_SLICE_ROWS = 32768;

}  // namespace

int MediaWindow::_selected_source_row() const
{
    QModelIndex index = playlist->currentIndex();
    if (!index.isValid()) {
        const QItemSelectionModel *selection = playlist->selectionModel();
        const QModelIndexList selected = selection ? selection->selectedIndexes() : QModelIndexList();
        if (selected.isEmpty())
            return -1;
        index = selected.first();
    }
    return model->source_row(index.row());
}

std::vector<int> MediaWindow::_selected_source_rows() const
{
    std::vector<int> rows;
    if (const QItemSelectionModel *selection = playlist->selectionModel()) {
        // By ranges: a selection of the whole list is one range, not an index per row.
        for (const QItemSelectionRange &range : selection->selection()) {
            for (int view_row = range.top(); view_row <= range.bottom(); ++view_row) {
                const int row = model->source_row(view_row);
                if (row >= 0)
                    rows.push_back(row);
            }
        }
    }
    // Ranges come in the order they were picked; one range is in order already.
    if (!std::is_sorted(rows.begin(), rows.end()))
        std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty()) {
        const int row = _selected_source_row();
        if (row >= 0)
            rows.push_back(row);
    }
    return rows;
}

ChosenRows MediaWindow::_keep_rows(const std::vector<int> &rows) const
{
    return ChosenRows{rows, store.snapshot()};
}

std::vector<int> MediaWindow::_rows_now(const ChosenRows &chosen) const
{
    // A search or a type filter moves rows in the view only: the rows hold.
    if (chosen.list.version() == store.version())
        return chosen.rows;
    // The list itself changed: the files' keys, then one pass over the list
    // finds where they are now. A long selection is keyed on several threads.
    store::detail::KeySet wanted;
    std::vector<store::Key> keys(chosen.rows.size());
    parallel::in_slices(
        chosen.rows.size(),
        [&](std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i)
                keys[i] = store.key_of_bytes(chosen.list.path_bytes(chosen.rows[i]));
        },
        KEYED_SLICE_ROWS);
    wanted.reserve(keys.size());
    for (const store::Key key : keys)
        wanted.insert(key);
    std::vector<int> rows;
    for (int row = 0; row < store.size() && rows.size() < wanted.size(); ++row) {
        if (wanted.contains(store.key_at(row)))
            rows.push_back(row);
    }
    return rows;
}

void MediaWindow::clear_playlist()
{
    _remember_position();  // while the file is still loaded
    cancel_scan(true);
    // The pump stops with its timer: no turn is left to show an end-of-load
    // text over this one or to start a second chain.
    _scan_queue.clear();
    _pending.clear();
    _chunk_timer->stop();
    _chunk_running = false;
    _autoplay_pending = true;
    _ext_play_key.reset();
    _removed_played_count = 0;
    track_timer->stop();
    _error_retry_timer->stop();  // a failed file's Next belongs to the old list
    search_edit->clear();  // with its signals: a search in the box is scheduled again
    model->clear();
    queue.clear();
    _played_paths.clear();
    _history.clear();
    _show_nothing_loaded(0);
    _set_play_ui(false);
    audio_art_label->hide();
    _status(QStringLiteral("Playlist cleared. Drag & drop files to start again."), true);
    _update_playlist_count();
    welcome_widget->show();
    welcome_widget->raise();
    if (player) {
        const player::CallResult stop = player::command(player, {QStringLiteral("stop")});
        if (!stop.ok())
            logsetup::debug(QStringLiteral("stop failed: %1").arg(*stop.error));
    }
    _update_media_controls();
}

void MediaWindow::remove_from_playlist()
{
    _remove_chosen(_selected_source_rows());
}

void MediaWindow::_remove_chosen(const std::vector<int> &rows)
{
    if (rows.empty()) {
        const auto guard = _modal();
        QMessageBox::warning(this, QStringLiteral("Remove from List"), QStringLiteral("Please select a file to remove."));
        return;
    }
    if (rows.size() > 1) {
        _remove_rows(rows);
        return;
    }
    const int src = rows.front();
    const int view_row = model->view_row(src);  // its place in the list before it goes
    const bool was_current = src == current_index();
    const std::optional<QString> path = model->remove_source(src);
    if (!path)
        return;
    if (queue.removeOne(*path))
        model->refresh_all();  // the later queued rows move up one place
    _update_playlist_count();
    _status(QStringLiteral("Removed from list: ") + store::PlaylistStore::name_of(*path));
    if (was_current)
        _after_current_removed(src);  // src now holds the file that followed
    _choose_after_removal(view_row, was_current);
}

int MediaWindow::_remove_rows(const std::vector<int> &given, bool announce)
{
    std::vector<int> rows = given;
    // Ranges come in the order they were picked; one range is in order already.
    if (!std::is_sorted(rows.begin(), rows.end()))
        std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // The playing row's fate, and the row that will follow it once the rows are gone.
    const int cur = current_index();
    const auto at = std::lower_bound(rows.begin(), rows.end(), cur);
    const bool was_current = cur >= 0 && at != rows.end() && *at == cur;
    const int next_src = cur - int(at - rows.begin());
    const int first_view = rows.empty() ? -1 : model->view_row(rows.front());

    // The paths are wanted only to take the rows' files out of the queue.
    QStringList paths;
    const int removed = model->remove_sources(rows, queue.isEmpty() ? nullptr : &paths);
    if (!paths.isEmpty()) {
        const QSet<QString> gone(paths.cbegin(), paths.cend());
        if (queue.removeIf([&gone](const QString &path) { return gone.contains(path); }) > 0)
            model->refresh_all();
    }
    _update_playlist_count();
    if (announce)
        _status(QStringLiteral("Removed %1 items from the list (the files are kept)").arg(removed), true);
    if (was_current)
        _after_current_removed(next_src);
    _choose_after_removal(std::max(first_view, 0), was_current);
    return removed;
}

void MediaWindow::_choose_after_removal(int view_row, bool playing_went)
{
    // The chosen rows are gone. When the playing row went with them, the list
    // has followed the track that came next; the row in the first removed
    // row's place becomes current otherwise, and when that track is hidden.
    const QItemSelectionModel *chosen = playlist->selectionModel();
    if (playing_went && chosen && chosen->hasSelection())
        return;
    if (const int shown = model->rowCount(); shown > 0)
        playlist->setCurrentIndex(model->index(std::min(view_row, shown - 1), 0));
}

void MediaWindow::_after_current_removed(int row)
{
    if (player) {
        if (const player::CallResult stop = player::command(player, {QStringLiteral("stop")}); !stop.ok())
            logsetup::write(logsetup::Level::Debug, QStringLiteral("stop failed"), *stop.error);
    }
    audio_art_label->hide();
    _set_play_ui(false);
    _show_nothing_loaded(1);
    track_timer->stop();
    _end_event_pending = false;
    if (store.empty()) {
        welcome_widget->show();
        welcome_widget->raise();
        _update_media_controls();
        return;
    }
    if (_play_queued())
        return;
    if (shuffle_enabled || row < 0) {
        next_track();
        return;
    }
    // Past the last row the list starts again at the top, whatever the loop mode.
    play_index(row < store.size() ? row : 0);
}
