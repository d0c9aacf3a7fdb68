// The rows a command acts on; clearing the list and removing rows.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>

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
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty()) {
        const int row = _selected_source_row();
        if (row >= 0)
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
    search_edit->clear();  // with its signals: a search in the box is scheduled again
    model->clear();
    queue.clear();
    _played_paths.clear();
    _history.clear();
    progress_slider->setValue(0);
    progress_slider->setMaximum(0);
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
    _not_built("remove_from_playlist");
}

QStringList MediaWindow::_remove_rows(const std::vector<int> &rows, bool announce)
{
    Q_UNUSED(rows);
    Q_UNUSED(announce);
    _not_built("_remove_rows");
    return {};
}

void MediaWindow::_after_current_removed(int row)
{
    Q_UNUSED(row);
    _not_built("_after_current_removed");
}
