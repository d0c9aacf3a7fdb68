// Fullscreen: entering and leaving it, the floating control bar and playlist
// drawer with their auto-hide, and the title pill.
#include "ui/mainwindow.h"

#include "ui/theme.h"

#include <QMouseEvent>
#include <QPushButton>

void MediaWindow::_set_fs_title(const QString &name)
{
    Q_UNUSED(name);
    _not_built("_set_fs_title");
}

int MediaWindow::_drawer_width() const
{
    _not_built("_drawer_width");
    return 0;
}

void MediaWindow::_layout_fs_title()
{
    _not_built("_layout_fs_title");
}

void MediaWindow::_enter_fullscreen_ui()
{
    _not_built("_enter_fullscreen_ui");
}

void MediaWindow::_exit_fullscreen_ui()
{
    _not_built("_exit_fullscreen_ui");
}

void MediaWindow::_layout_overlay()
{
    _not_built("_layout_overlay");
}

void MediaWindow::_show_fs_overlays()
{
    _not_built("_show_fs_overlays");
}

void MediaWindow::_poll_fs_cursor()
{
    _not_built("_poll_fs_cursor");
}

void MediaWindow::_on_fs_activity()
{
    _not_built("_on_fs_activity");
}

void MediaWindow::_hide_fullscreen_overlays()
{
    _not_built("_hide_fullscreen_overlays");
}

void MediaWindow::_toggle_fs_playlist()
{
    _not_built("_toggle_fs_playlist");
}

void MediaWindow::_update_fs_button()
{
    const QString color = theme::icon_color(_high_contrast);
    if (_is_fullscreen) {
        fullscreen_button->setIcon(theme::make_icon(QStringLiteral("exitfullscreen"), color, ui::ICON_PX));
        fullscreen_button->setToolTip(QStringLiteral("Exit fullscreen  (Esc / F)"));
        fullscreen_button->setAccessibleName(QStringLiteral("Leave fullscreen"));
    } else {
        fullscreen_button->setIcon(theme::make_icon(QStringLiteral("fullscreen"), color, ui::ICON_PX));
        fullscreen_button->setToolTip(QStringLiteral("Fullscreen  (F)"));
        fullscreen_button->setAccessibleName(QStringLiteral("Fullscreen"));
    }
}

void MediaWindow::_toggle_fullscreen()
{
    _not_built("_toggle_fullscreen");
}

void MediaWindow::_check_window_frame()
{
    _not_built("_check_window_frame");
}

void MediaWindow::mouseMoveEvent(QMouseEvent *event)
{
    QMainWindow::mouseMoveEvent(event);
}
