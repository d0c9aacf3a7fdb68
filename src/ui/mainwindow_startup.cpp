// Start at sign-in: the hidden "Run at Startup" box that holds the state the
// settings window shows. Windows only; elsewhere it stays off.
#include "ui/mainwindow.h"

#include <QCheckBox>
#include <QSignalBlocker>

void MediaWindow::check_startup_state()
{
    // Off Windows there is no start-at-sign-in shortcut: the box stays off and
    // no repair or refresh thread starts.
    if (platform_name != QLatin1String("win32")) {
        _set_startup_box(false);
        return;
    }
    _not_built("check_startup_state on Windows");
    _set_startup_box(false);
}

void MediaWindow::_set_startup_box(bool checked)
{
    const QSignalBlocker quiet(startup_checkbox);
    startup_checkbox->setChecked(checked);
}

void MediaWindow::toggle_startup(bool checked)
{
    Q_UNUSED(checked);
    _not_built("toggle_startup");
}

void MediaWindow::_on_startup_result(bool ok, const QString &details)
{
    Q_UNUSED(ok);
    Q_UNUSED(details);
    _not_built("_on_startup_result");
}
