// The video's menus: audio tracks and subtitles, video size, picture and sync
// steps, frame steps, subtitle files and snapshots.
#include "ui/mainwindow.h"

#include <QMenu>

QMenu *MediaWindow::_new_menu()
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

void MediaWindow::_fill_tracks_menu(QMenu *menu)
{
    Q_UNUSED(menu);
    _not_built("_fill_tracks_menu");
}

void MediaWindow::show_context_menu(const QPoint &global_pos)
{
    Q_UNUSED(global_pos);
    _not_built("show_context_menu");
}

void MediaWindow::_fill_video_size_menu(QMenu *menu)
{
    Q_UNUSED(menu);
    _not_built("_fill_video_size_menu");
}

void MediaWindow::_fill_picture_menu(QMenu *menu)
{
    Q_UNUSED(menu);
    _not_built("_fill_picture_menu");
}

std::optional<int> MediaWindow::step_picture(const QString &prop, int delta)
{
    Q_UNUSED(prop);
    Q_UNUSED(delta);
    _not_built("step_picture");
    return std::nullopt;
}

void MediaWindow::_fill_sync_menu(QMenu *menu)
{
    Q_UNUSED(menu);
    _not_built("_fill_sync_menu");
}

std::optional<double> MediaWindow::step_sync(const QString &kind, int delta)
{
    Q_UNUSED(kind);
    Q_UNUSED(delta);
    _not_built("step_sync");
    return std::nullopt;
}

QStringList MediaWindow::sync_kinds()
{
    QStringList kinds;
    for (const logic::SyncProperty &sync : logic::SYNC_PROPERTIES)
        kinds << QLatin1String(sync.kind);
    return kinds;
}

void MediaWindow::_reset_sync(bool announce, const QStringList &kinds)
{
    Q_UNUSED(announce);
    Q_UNUSED(kinds);
    _not_built("_reset_sync");
}

bool MediaWindow::frame_step(int direction)
{
    Q_UNUSED(direction);
    _not_built("frame_step");
    return false;
}

void MediaWindow::_reset_picture(bool announce)
{
    Q_UNUSED(announce);
    _not_built("_reset_picture");
}

void MediaWindow::show_video_menu(const QPoint &pos)
{
    Q_UNUSED(pos);
    _not_built("show_video_menu");
}

bool MediaWindow::load_external_subtitle(const std::optional<QString> &fname)
{
    Q_UNUSED(fname);
    _not_built("load_external_subtitle");
    return false;
}

void MediaWindow::take_snapshot()
{
    _not_built("take_snapshot");
}
