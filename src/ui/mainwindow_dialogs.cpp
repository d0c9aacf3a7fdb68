// The commands that open the help, About and settings windows, the plain
// setters of the settings window and the restart for a new interface size.
#include "ui/mainwindow.h"

#include <QDialog>

void MediaWindow::show_help()
{
    _not_built("show_help");
}

void MediaWindow::show_shortcuts()
{
    _not_built("show_shortcuts");
}

void MediaWindow::show_about()
{
    _not_built("show_about");
}

QDialog *MediaWindow::show_settings()
{
    _not_built("show_settings");
    return _settings_dialog.data();
}

void MediaWindow::set_simple_setting(const QString &key, const json::Value &value)
{
    Q_UNUSED(key);
    Q_UNUSED(value);
    _not_built("set_simple_setting");
}

void MediaWindow::save_ui_scale(std::optional<double> value)
{
    Q_UNUSED(value);
    _not_built("save_ui_scale");
}

void MediaWindow::restart_for_new_size()
{
    _not_built("restart_for_new_size");
}
