// The rows a command acts on; clearing the list and removing rows.
#include "ui/mainwindow.h"

#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <QItemSelectionModel>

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
    _not_built("clear_playlist");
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
