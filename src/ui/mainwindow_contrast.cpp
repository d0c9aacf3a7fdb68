// Switching the high-contrast look while the window runs, following the
// system's contrast theme, and recolouring the window's icons.
#include "ui/mainwindow.h"

#include "core/numbers.h"
#include "ui/playlist_model.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

void MediaWindow::set_high_contrast(bool enabled)
{
    // Every step runs also when the look is already in force: the callers
    // count on the sheet, the saved key and the status being renewed.
    _high_contrast = enabled;
    settings.high_contrast = enabled;
    qApp->setStyleSheet(theme::stylesheet(enabled));
    _save_setting(QStringLiteral("high_contrast"), enabled);
    welcome_widget->set_high_contrast(enabled);
    fullscreen_title_label->high_contrast = enabled;
    model->set_accent(QColor(theme::accent(enabled)));
    _refresh_icons();
    // New fonts and borders change what the control row needs.
    _bar_widths.reset();
    QTimer::singleShot(0, this, &MediaWindow::_update_bar_mode);
    _status(enabled ? QStringLiteral("High contrast theme is on.") : QStringLiteral("High contrast theme is off."),
            true);
}

void MediaWindow::set_follow_system_contrast(bool on)
{
    settings.follow_system_contrast = on;
    _save_setting(QStringLiteral("follow_system_contrast"), on);
    const bool want = settings::wanted_high_contrast(settings, system_high_contrast());
    if (want == _high_contrast)
        return;
    // Following the system switches the look but never the user's own choice.
    const bool saved = settings.high_contrast;
    set_high_contrast(want);
    settings.high_contrast = saved;
    _save_setting(QStringLiteral("high_contrast"), saved);
}

void MediaWindow::_toggle_high_contrast()
{
    if (_is_fullscreen)
        _on_fs_activity();  // the floating controls stay up
    set_high_contrast(!_high_contrast);
}

void MediaWindow::_refresh_icons()
{
    const QString ic = theme::icon_color(_high_contrast);
    const std::pair<QPushButton *, const char *> plain[] = {
        {previous_button, "prev"},       {next_button, "next"},
        {tracks_button, "subtitles"},    {settings_button, "settings"},
        {playlist_toggle_button, "playlist"}, {fs_close_button, "close"},
    };
    for (const auto &[button, kind] : plain)
        button->setIcon(theme::make_icon(QLatin1String(kind), ic, ui::ICON_PX));
    const int vpx = int(numbers::round_to_int(ui::ICON_PX * _fs_scale, ui::ICON_PX));
    volume_label->setPixmap(theme::make_icon(QStringLiteral("volume"), ic, ui::ICON_PX).pixmap(vpx, vpx));

    // The buttons whose icons also show their own state.
    _update_contrast_button();
    _update_sleep_button();
    _update_loop_button();
    _update_fs_button();
    _set_play_ui(_is_playing());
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
