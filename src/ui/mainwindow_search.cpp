// The search box, the type filter and the count pill.
#include "ui/mainwindow.h"

#include "core/numbers.h"
#include "ui/playlist_model.h"

#include <QLabel>

void MediaWindow::_update_playlist_count()
{
    const int total = store.size();
    if (model->filtered()) {
        playlist_count_label->setText(QStringLiteral("%1 of %2").arg(numbers::group_thousands(model->rowCount()),
                                                                     numbers::group_thousands(total)));
    } else {
        playlist_count_label->setText(QStringLiteral("%1 item%2").arg(numbers::group_thousands(total),
                                                                      total == 1 ? QString() : QStringLiteral("s")));
    }
    // A panel hidden for one opened file comes back with the second row.
    if (_panel_auto_hidden && total > 1)
        set_playlist_panel(true);
}

void MediaWindow::_schedule_filter(const QString &_text)
{
    Q_UNUSED(_text);
    _not_built("_schedule_filter");
}

void MediaWindow::_apply_filter()
{
    _not_built("_apply_filter");
}

void MediaWindow::set_kind_filter(const std::optional<QString> &kind)
{
    Q_UNUSED(kind);
    _not_built("set_kind_filter");
}

void MediaWindow::_play_first_visible()
{
    _not_built("_play_first_visible");
}

void MediaWindow::_finish_search()
{
    _not_built("_finish_search");
}

void MediaWindow::_focus_search()
{
    _not_built("_focus_search");
}
