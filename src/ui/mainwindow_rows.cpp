// The rows a command acts on; clearing the list and removing rows.
#include "ui/mainwindow.h"

#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <QItemSelectionModel>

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
    _not_built("_selected_source_rows");
    return {};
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
