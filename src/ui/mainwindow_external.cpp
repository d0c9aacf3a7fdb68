// Files and folders handed to the window from outside: the command line and
// second starts of the program.
#include "ui/mainwindow.h"

#include "engine/player.h"
#include "platform/platform_win.h"

#include <QTimer>

void MediaWindow::open_external(QStringList paths, int wait_ms)
{
    const QString flag = QLatin1String(platform_win::ADD_FLAG);
    if (paths.contains(flag)) {
        _ext_add_only = true;
        paths.removeAll(flag);
    }
    if (paths.isEmpty()) {
        _bring_to_front();
        return;
    }
    _ext_queue += paths;
    QTimer::singleShot(std::max(0, wait_ms), this, [this] { _drain_external(); });
}

void MediaWindow::adopt_early_scan(std::unique_ptr<scanner::EarlyScan> early) { _early_scan = std::move(early); }

void MediaWindow::_drain_external()
{
    if (_ext_queue.isEmpty())
        return;
    const QStringList paths = std::exchange(_ext_queue, {});
    const double now = monotonic();
    bool start_playing = (now - _last_ext_time) > 3.0;
    _last_ext_time = now;
    const bool add_only = std::exchange(_ext_add_only, false);
    // "--add" only adds while something is loaded and the engine is not idle.
    const std::optional<QString> loaded = current_path();
    const bool only_add = add_only && loaded && !loaded->isEmpty() && _engine_busy();
    if (only_add)
        start_playing = false;
    // The count ends the load: shown now, the load's own texts would replace
    // it at once.
    scan_targets(paths, start_playing,
                 only_add ? QStringLiteral("Added %1 item(s) to the playlist.").arg(paths.size()) : QString());
    if (!add_only)
        _bring_to_front();
}

void MediaWindow::_bring_to_front()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

player::Read<bool> MediaWindow::_read_idle() const
{
    return read_idle ? read_idle() : player::get_flag(player, QStringLiteral("idle-active"));
}

bool MediaWindow::_engine_busy() const
{
    // An engine without the property counts as idle.
    return player && _read_idle().value == false;
}
