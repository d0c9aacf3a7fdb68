// The control bar's wide, compact and narrow layouts, and switching the high
// contrast look while the window runs.
#include "ui/mainwindow.h"

#include "ui/theme.h"

#include <QPushButton>

void MediaWindow::_measure_bar()
{
    _not_built("_measure_bar");
}

void MediaWindow::_update_bar_mode()
{
    _not_built("_update_bar_mode");
}

void MediaWindow::_apply_bar_mode(const QString &mode)
{
    Q_UNUSED(mode);
    _not_built("_apply_bar_mode");
}

void MediaWindow::set_high_contrast(bool enabled)
{
    Q_UNUSED(enabled);
    _not_built("set_high_contrast");
}

void MediaWindow::set_follow_system_contrast(bool on)
{
    Q_UNUSED(on);
    _not_built("set_follow_system_contrast");
}

void MediaWindow::_refresh_icons()
{
    _not_built("_refresh_icons");
}

void MediaWindow::_toggle_high_contrast()
{
    _not_built("_toggle_high_contrast");
}

void MediaWindow::_update_contrast_button()
{
    // The button is not checkable: its icon colour and texts show the state.
    const QString color = _high_contrast ? theme::accent(true) : theme::icon_color(false);
    contrast_button->setIcon(theme::make_icon(QStringLiteral("contrast"), color, ui::ICON_PX));
    contrast_button->setToolTip(QStringLiteral("High contrast theme (on/off)\nNow: ")
                                + (_high_contrast ? QStringLiteral("On") : QStringLiteral("Off")));
    contrast_button->setAccessibleName(QStringLiteral("High contrast theme, ")
                                       + (_high_contrast ? QStringLiteral("on") : QStringLiteral("off")));
}
