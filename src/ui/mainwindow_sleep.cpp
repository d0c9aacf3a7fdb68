// The sleep timer: its menu, countdown, end-of-track stop and the fade.
//
// Only the fade choice is saved; the countdown, the end-of-track stop and the
// choice between pausing and closing last until the program ends.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// The countdown rows of the menu: text and minutes.
struct SleepChoice {
    const char *text;
    int minutes;
};
constexpr SleepChoice SLEEP_CHOICES[] = {
    {"5 minutes", 5},   {"15 minutes", 15},       {"30 minutes", 30}, {"45 minutes", 45},
    {"1 hour", 60},     {"1 hour 30 minutes", 90}, {"2 hours", 120},
};
constexpr int EXTEND_MINUTES = 15;

bool is_close(const QString &action)
{
    return action == QLatin1String(logic::SLEEP_CLOSE);
}

}  // namespace

void MediaWindow::_fill_sleep_menu(QMenu *sleep_menu)
{
    const auto checkable = [&](const QString &text, bool ticked, auto &&slot) {
        QAction *action = sleep_menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(ticked);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    const int left = _sleep_minutes_left();
    if (left > 0) {
        sleep_menu->addAction(QStringLiteral("Time left: %1 min").arg(left))->setEnabled(false);
        connect(sleep_menu->addAction(QStringLiteral("+15 minutes")), &QAction::triggered, this,
                [this] { extend_sleep_timer(); });
        sleep_menu->addSeparator();
    } else if (_sleep_end_of_track) {
        sleep_menu->addAction(QStringLiteral("Stops at the end of this track"))->setEnabled(false);
        sleep_menu->addSeparator();
    }
    checkable(QStringLiteral("Off"), _sleep_minutes == 0 && !_sleep_end_of_track, [this] { set_sleep_timer(0); });
    checkable(QStringLiteral("At the end of this track"), _sleep_end_of_track, [this] { set_sleep_end_of_track(); });
    for (const SleepChoice &choice : SLEEP_CHOICES) {
        const int minutes = choice.minutes;
        checkable(QLatin1String(choice.text), _sleep_minutes == minutes, [this, minutes] { set_sleep_timer(minutes); });
    }
    sleep_menu->addSeparator();
    checkable(QStringLiteral("When time is up: Pause playback"), !is_close(_sleep_action),
              [this] { set_sleep_action(QLatin1String(logic::SLEEP_PAUSE)); });
    checkable(QStringLiteral("When time is up: Close ORVO"), is_close(_sleep_action),
              [this] { set_sleep_action(QLatin1String(logic::SLEEP_CLOSE)); });
    checkable(QStringLiteral("Fade out during the last minute"), settings.sleep_fade,
              [this](bool ticked) { set_simple_setting(QStringLiteral("sleep_fade"), ticked); });
}

void MediaWindow::show_sleep_menu()
{
    if (_is_fullscreen)
        _on_fs_activity();
    QMenu *menu = _new_menu();
    _fill_sleep_menu(menu);
    menu->popup(sleep_button->mapToGlobal(QPoint(0, sleep_button->height())));
}

std::optional<double> MediaWindow::_sleep_remaining_ms() const
{
    if (!_sleep_timer->isActive())
        return std::nullopt;
    const double left = (_sleep_deadline - monotonic()) * 1000.0;
    return std::isfinite(left) ? std::max(0.0, left) : 0.0;
}

void MediaWindow::_start_sleep_countdown(qint64 ms)
{
    // The timer ends the countdown; the deadline on the window's clock says
    // how much of it is left. A coarse timer may move its end by 5 % (90 s
    // of a half hour), so the two would part.
    _sleep_deadline = monotonic() + double(ms) / 1000.0;
    _sleep_timer->setTimerType(Qt::PreciseTimer);
    _sleep_timer->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
}

int MediaWindow::_sleep_minutes_left() const
{
    if (_sleep_minutes <= 0 || !_sleep_timer->isActive())
        return 0;
    return int(logic::sleep_minutes_left(_sleep_remaining_ms()));
}

void MediaWindow::_update_sleep_button()
{
    const bool on = _sleep_minutes > 0 || _sleep_end_of_track;
    const QString color = on ? theme::accent(_high_contrast) : theme::icon_color(_high_contrast);
    sleep_button->setIcon(theme::make_icon(QStringLiteral("clock"), color, ui::ICON_PX));
    QString tip = QStringLiteral("Sleep timer");
    if (_sleep_end_of_track) {
        tip = QStringLiteral("Sleep timer on: playback stops at the end of this track");
    } else if (on) {
        tip = QStringLiteral("Sleep timer on: will %1 in %2 min")
                  .arg(is_close(_sleep_action) ? QStringLiteral("close ORVO") : QStringLiteral("pause playback"))
                  .arg(_sleep_minutes_left());
    }
    sleep_button->setToolTip(tip);
    sleep_button->setAccessibleName(on ? QStringLiteral("Sleep timer, on") : QStringLiteral("Sleep timer, off"));
}

void MediaWindow::set_sleep_action(const QString &action)
{
    _sleep_action = action;
    _update_sleep_button();
    const QString ending = is_close(action) ? QStringLiteral("close.") : QStringLiteral("pause playback.");
    if (const int left = _sleep_minutes_left(); left > 0)
        _status(QStringLiteral("Sleep timer: in %1 min ORVO will ").arg(left) + ending);
    else
        _status(QStringLiteral("When the sleep timer ends, ORVO will ") + ending);
}

void MediaWindow::set_sleep_timer(int minutes)
{
    _sleep_minutes = minutes;
    const bool stop_was_planned = std::exchange(_sleep_end_of_track, false);
    _sleep_timer->stop();
    _sleep_tip_timer->stop();
    _stop_fade();
    if (minutes > 0) {
        _start_sleep_countdown(qint64(minutes) * 60 * 1000);
        _sleep_tip_timer->start();
        _fade_timer->start();
        _status(is_close(_sleep_action)
                    ? QStringLiteral("Sleep timer set: ORVO will close in %1 minutes.").arg(minutes)
                    : QStringLiteral("Sleep timer set: playback will pause in %1 minutes.").arg(minutes),
                true);
    } else {
        _status(QStringLiteral("Sleep timer is off."), true);
    }
    _update_sleep_button();
    // The track no longer ends in a stop: what follows it is handed ahead again.
    if (stop_was_planned && current_index() >= 0 && _engine_busy())
        _prefetch_next();
}

void MediaWindow::set_sleep_end_of_track()
{
    set_sleep_timer(0);
    _sleep_end_of_track = true;
    // A next file already handed to the engine would play on past the stop.
    _drop_prefetch();
    _update_sleep_button();
    _status(QStringLiteral("Sleep timer: playback stops at the end of this track."), true);
}

void MediaWindow::extend_sleep_timer()
{
    if (!_sleep_timer->isActive())
        return;
    const qint64 length = logic::extend_sleep_ms(_sleep_remaining_ms(), EXTEND_MINUTES);
    _start_sleep_countdown(length);
    _sleep_minutes = int(std::max<qint64>(1, length / 60000));
    _stop_fade();  // at least 15 minutes are left: the full volume comes back
    _fade_timer->start();
    _update_sleep_button();
    _status(QStringLiteral("Sleep timer: %1 min left.").arg(_sleep_minutes_left()));
}

void MediaWindow::_apply_sleep_fade()
{
    if (!_sleep_timer->isActive() || !player) {
        _fade_timer->stop();
        return;
    }
    if (!settings.sleep_fade)
        return;  // switching it on again takes effect at the next tick
    const double factor = logic::sleep_fade_factor(_sleep_remaining_ms());
    if (factor >= 1.0)
        return;
    // The engine alone is lowered: the slider, its label and the saved
    // volume keep the user's value.
    const double volume = volume_slider->value() * factor;
    if (const player::CallResult set = player::set_property(player, QStringLiteral("volume"), volume); !set.ok())
        logsetup::write(logsetup::Level::Debug, QStringLiteral("Fade step failed"), *set.error);
}

void MediaWindow::_stop_fade()
{
    _fade_timer->stop();
    change_volume();
}

void MediaWindow::_sleep_timer_fired()
{
    _sleep_minutes = 0;
    _sleep_tip_timer->stop();
    _fade_timer->stop();
    _update_sleep_button();
    if (is_close(_sleep_action)) {
        // A question left open would keep the program running with nobody to
        // answer it: each open dialog is turned down first, as with Cancel.
        // The window only closes here; it is never deleted inside a dialog's
        // own event loop, so the code waiting on that dialog finds it intact.
        QSet<QWidget *> asked;
        while (QWidget *modal = QApplication::activeModalWidget()) {
            if (asked.contains(modal))
                break;  // it refused to close
            asked.insert(modal);
            modal->close();
        }
        close();
        return;
    }
    // The volume comes back only after the pause has been sent.
    _set_mpv_pause(true);
    _set_play_ui(false);
    change_volume();
    _status(QStringLiteral("Sleep timer: playback paused."), true);
    _update_media_controls();
}
