// Starting a track; Play/Pause, Next and Previous; the play state on screen.
#include "ui/mainwindow.h"

#include "ui/theme.h"

#include <QPushButton>

void MediaWindow::play_index(int index, bool _from_prev, std::optional<double> start)
{
    Q_UNUSED(index);
    Q_UNUSED(_from_prev);
    Q_UNUSED(start);
    _not_built("play_index");
}

void MediaWindow::play_selected_item()
{
    _not_built("play_selected_item");
}

void MediaWindow::play_or_resume()
{
    _not_built("play_or_resume");
}

void MediaWindow::previous_track()
{
    _not_built("previous_track");
}

bool MediaWindow::_play_queued()
{
    _not_built("_play_queued");
    return false;
}

void MediaWindow::next_track()
{
    _not_built("next_track");
}

void MediaWindow::_set_play_ui(bool playing)
{
    const QString word = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
    // The compact and narrow bars show the icon alone.
    play_button->setText(!_bar_mode || *_bar_mode == QLatin1String("wide") ? word : QString());
    play_button->setAccessibleName(word);
    const QString on_accent = _high_contrast ? QStringLiteral("#000000") : QLatin1String(theme::ICON_ON_ACCENT);
    play_button->setIcon(
        theme::make_icon(playing ? QStringLiteral("pause") : QStringLiteral("play"), on_accent, ui::ICON_PX));
    const QString icon_color = theme::icon_color(_high_contrast);
    previous_button->setIcon(theme::make_icon(QStringLiteral("prev"), icon_color, ui::ICON_PX));
    next_button->setIcon(theme::make_icon(QStringLiteral("next"), icon_color, ui::ICON_PX));
    if (media_controls) {
        media_controls->set_status(playing                 ? QStringLiteral("playing")
                                   : current_path() ? QStringLiteral("paused")
                                                    : QStringLiteral("stopped"));
    }
}
