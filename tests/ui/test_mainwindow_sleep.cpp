// The sleep timer on the window's own clock, set by the test (offscreen, a
// real engine with ao=null): the menu, the countdown and "+15 minutes", the
// end-of-track stop, the fade over the last minute and what happens when
// the time is up.
#include "ui/mainwindow.h"

#include "core/logic.h"
#include "core/settings.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);


constexpr int WAIT_MS = 15000;
constexpr double MINUTE = 60.0;

// A window with a silent engine whose clock is `now` (seconds).
std::unique_ptr<MediaWindow> window(double &now)
{
    settings::save_settings(json::Object());
    auto w = std::make_unique<MediaWindow>();
    if (w->player) {
        player::set_prop(w->player, "ao", "null");
        player::set_prop(w->player, "vo", "null");
    }
    w->monotonic = [&now] { return now; };
    return w;
}

// Plays the long silent file from the list.
bool play_long_file(MediaWindow &w)
{
    w.model->append_entries({store::make_entry(testsupport::media_file("long.flac"))});
    w.play_index(0);
    return QTest::qWaitFor(
        [&] {
            const std::optional<double> pos = player::get_double(w.player, "time-pos").value;
            return pos && *pos > 0.0;
        },
        WAIT_MS);
}

// The menu rows as the sleep menu shows them: text, "[x]" for a ticked row,
// "(off)" for a disabled one, "-" for a separator.
QStringList rows(MediaWindow &w)
{
    QMenu menu;
    w._fill_sleep_menu(&menu);
    QStringList texts;
    for (const QAction *action : menu.actions()) {
        QString text = action->isSeparator() ? QStringLiteral("-") : action->text();
        if (action->isChecked())
            text += QStringLiteral(" [x]");
        if (!action->isEnabled())
            text += QStringLiteral(" (off)");
        texts << text;
    }
    return texts;
}

void choose(MediaWindow &w, const QString &text)
{
    QMenu menu;
    w._fill_sleep_menu(&menu);
    for (QAction *action : menu.actions()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no row " << text.toStdString();
}

// Media controls that note the engine's pause and volume when the window
// tells them the play state.
class EngineAtStatus : public MediaControls
{
public:
    explicit EngineAtStatus(MediaWindow *w) : MediaControls(w), _w(w) {}
    bool start(quintptr) override { return true; }
    void stop() override {}
    void set_status(const QString &state) override
    {
        states << state;
        paused = player::get_flag(_w->player, "pause").value;
        volume = player::get_double(_w->player, "volume").value;
    }
    void set_track(const media_controls::Track &) override {}
    void clear_track() override {}
    bool active() const override { return true; }

    QStringList states;
    std::optional<bool> paused;
    std::optional<double> volume;

private:
    MediaWindow *_w;
};

// One tick of a window timer, as its timeout delivers it.
void tick(QTimer *timer)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

std::optional<double> engine_volume(MediaWindow &w)
{
    return player::get_double(w.player, "volume").value;
}

const QStringList FIXED_ROWS = {"5 minutes", "15 minutes", "30 minutes", "45 minutes", "1 hour",
                                "1 hour 30 minutes", "2 hours"};

// The fixed rows from "Off" on, with the ticks given.
QStringList lower_rows(const QString &ticked, bool close = false, bool fade = true)
{
    QStringList out;
    for (const QString &row : QStringList{"Off", "At the end of this track"} + FIXED_ROWS)
        out << (row == ticked ? row + " [x]" : row);
    out << "-" << (close ? "When time is up: Pause playback" : "When time is up: Pause playback [x]")
        << (close ? "When time is up: Close ORVO [x]" : "When time is up: Close ORVO")
        << (fade ? "Fade out during the last minute [x]" : "Fade out during the last minute");
    return out;
}

}  // namespace

TEST(SleepTimer, CountdownMenuButtonAndMinutesLeft)
{
    double now = 1000.0;
    auto w = window(now);
    EXPECT_EQ(rows(*w), lower_rows("Off"));
    EXPECT_EQ(w->sleep_button->accessibleName(), "Sleep timer");  // as built

    choose(*w, "30 minutes");
    EXPECT_EQ(w->_sleep_minutes, 30);
    EXPECT_TRUE(w->_sleep_timer->isActive());
    EXPECT_EQ(w->_sleep_timer->interval(), 30 * 60 * 1000);
    EXPECT_EQ(w->_sleep_timer->timerType(), Qt::PreciseTimer);  // ends on time, not within 5 %
    EXPECT_TRUE(w->_sleep_tip_timer->isActive());
    EXPECT_TRUE(w->_fade_timer->isActive());
    EXPECT_EQ(w->status_label->text(), "Sleep timer set: playback will pause in 30 minutes.");
    EXPECT_EQ(w->sleep_button->accessibleName(), "Sleep timer, on");
    EXPECT_EQ(w->sleep_button->toolTip(), "Sleep timer on: will pause playback in 30 min");
    EXPECT_EQ(w->sleep_button->icon().cacheKey(),
              theme::make_icon("clock", theme::accent(false), ui::ICON_PX).cacheKey());
    EXPECT_EQ(rows(*w), QStringList({"Time left: 30 min (off)", "+15 minutes", "-"}) + lower_rows("30 minutes"));

    // 29 minutes 1 second gone: 59 s left count as 1 minute; the tooltip
    // follows at the next refresh tick.
    now += 29 * MINUTE + 1;
    EXPECT_EQ(w->_sleep_minutes_left(), 1);
    EXPECT_EQ(rows(*w).value(0), "Time left: 1 min (off)");
    tick(w->_sleep_tip_timer);
    EXPECT_EQ(w->sleep_button->toolTip(), "Sleep timer on: will pause playback in 1 min");

    // The row of the countdown in force starts it again from its full length.
    choose(*w, "30 minutes");
    EXPECT_EQ(w->_sleep_minutes_left(), 30);

    // The action: a running countdown keeps its time.
    choose(*w, "When time is up: Close ORVO");
    EXPECT_EQ(w->_sleep_action, "close");
    EXPECT_EQ(w->_sleep_minutes_left(), 30);
    EXPECT_EQ(w->status_label->text(), "Sleep timer: in 30 min ORVO will close.");
    EXPECT_EQ(w->sleep_button->toolTip(), "Sleep timer on: will close ORVO in 30 min");
    EXPECT_EQ(rows(*w).mid(3), lower_rows("30 minutes", true));
    choose(*w, "5 minutes");
    EXPECT_EQ(w->status_label->text(), "Sleep timer set: ORVO will close in 5 minutes.");

    choose(*w, "Off");
    EXPECT_EQ(w->_sleep_minutes, 0);
    EXPECT_EQ(w->_sleep_action, "close");  // turning the timer off keeps the action
    for (QTimer *timer : {w->_sleep_timer, w->_sleep_tip_timer, w->_fade_timer})
        EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(w->status_label->text(), "Sleep timer is off.");
    EXPECT_EQ(w->sleep_button->accessibleName(), "Sleep timer, off");
    EXPECT_EQ(w->sleep_button->toolTip(), "Sleep timer");
    EXPECT_EQ(w->sleep_button->icon().cacheKey(),
              theme::make_icon("clock", theme::icon_color(false), ui::ICON_PX).cacheKey());
    choose(*w, "When time is up: Pause playback");
    EXPECT_EQ(w->status_label->text(), "When the sleep timer ends, ORVO will pause playback.");
    EXPECT_EQ(w->_sleep_action, "pause");
}

TEST(SleepTimer, FifteenMoreMinutesUpToTenHours)
{
    double now = 1000.0;
    auto w = window(now);
    // Not offered, and nothing happens, without a countdown.
    w->extend_sleep_timer();
    EXPECT_FALSE(w->_sleep_timer->isActive());
    EXPECT_FALSE(rows(*w).contains("+15 minutes"));

    w->set_sleep_timer(30);
    now += 1;  // a moment later: just under 45 minutes
    choose(*w, "+15 minutes");
    EXPECT_EQ(w->_sleep_minutes, 44);
    EXPECT_EQ(w->_sleep_minutes_left(), 45);
    EXPECT_EQ(w->_sleep_timer->interval(), 45 * 60 * 1000 - 1000);
    EXPECT_EQ(w->status_label->text(), "Sleep timer: 45 min left.");
    // No countdown row carries a tick, nor "Off".
    for (const QString &row : rows(*w)) {
        if (row.endsWith(" [x]")) {
            EXPECT_TRUE(row.startsWith("When time is up") || row.startsWith("Fade")) << row.toStdString();
        }
    }
    EXPECT_TRUE(w->_sleep_tip_timer->isActive());
    EXPECT_TRUE(w->_fade_timer->isActive());

    // 590 minutes left: exactly 600; at the cap it stays there.
    w->_sleep_minutes = 590;
    w->_start_sleep_countdown(590LL * 60000);
    w->extend_sleep_timer();
    EXPECT_EQ(w->_sleep_minutes, 600);
    EXPECT_EQ(w->_sleep_timer->interval(), 600 * 60000);
    EXPECT_EQ(w->status_label->text(), "Sleep timer: 600 min left.");
    now += 0.5;
    w->extend_sleep_timer();
    EXPECT_EQ(w->_sleep_minutes, 600);
    EXPECT_EQ(w->_sleep_minutes_left(), 600);
}

TEST(SleepTimer, StopAtTheEndOfTheTrack)
{
    double now = 1000.0;
    auto w = window(now);
    w->set_sleep_timer(30);
    w->_gapless_next = testsupport::media_file("tone.wav");  // as if handed to the engine ahead
    choose(*w, "At the end of this track");
    EXPECT_TRUE(w->_sleep_end_of_track);
    EXPECT_EQ(w->_sleep_minutes, 0);
    for (QTimer *timer : {w->_sleep_timer, w->_sleep_tip_timer, w->_fade_timer})
        EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(w->status_label->text(), "Sleep timer: playback stops at the end of this track.");
    EXPECT_EQ(w->sleep_button->accessibleName(), "Sleep timer, on");
    EXPECT_EQ(w->sleep_button->toolTip(), "Sleep timer on: playback stops at the end of this track");
    EXPECT_EQ(w->sleep_button->icon().cacheKey(),
              theme::make_icon("clock", theme::accent(false), ui::ICON_PX).cacheKey());
    EXPECT_EQ(rows(*w), QStringList({"Stops at the end of this track (off)", "-"})
                            + lower_rows("At the end of this track"));
    // What the engine was given ahead goes.
    EXPECT_FALSE(w->_gapless_next);

    // A countdown replaces the stop.
    choose(*w, "15 minutes");
    EXPECT_FALSE(w->_sleep_end_of_track);
    EXPECT_EQ(w->_sleep_minutes, 15);
}

TEST(SleepTimer, TheFadeLowersTheEngineOnlyOverTheLastMinute)
{
    double now = 1000.0;
    auto w = window(now);
    ASSERT_NE(w->player, nullptr);
    ASSERT_TRUE(play_long_file(*w));
    w->volume_slider->setValue(80);
    w->set_sleep_timer(5);

    const struct {
        double left;  // seconds
        double volume;
    } steps[] = {{120, 80}, {60, 80}, {45, 60}, {30, 40}, {6, 8}};
    for (const auto &step : steps) {
        now = w->_sleep_deadline - step.left;
        tick(w->_fade_timer);
        ASSERT_TRUE(engine_volume(*w));
        EXPECT_NEAR(*engine_volume(*w), step.volume, 0.01) << step.left << " s left";
        EXPECT_EQ(w->volume_slider->value(), 80);
        EXPECT_EQ(w->volume_value_label->text(), "80%");
    }

    // Off during the last minute: the lowered volume stays; on again, the next tick lowers.
    w->settings.sleep_fade = false;
    now = w->_sleep_deadline - 3;
    tick(w->_fade_timer);
    EXPECT_NEAR(*engine_volume(*w), 8, 0.01);
    EXPECT_TRUE(w->_fade_timer->isActive());
    EXPECT_EQ(rows(*w).last(), "Fade out during the last minute");
    w->settings.sleep_fade = true;
    tick(w->_fade_timer);
    EXPECT_NEAR(*engine_volume(*w), 4, 0.01);

    // Moving the slider sets the engine at once; the next step scales the new value.
    w->volume_slider->setValue(60);
    EXPECT_NEAR(*engine_volume(*w), 60, 0.01);
    now = w->_sleep_deadline - 30;
    tick(w->_fade_timer);
    EXPECT_NEAR(*engine_volume(*w), 30, 0.01);

    // "+15 minutes" gives the full volume back.
    w->extend_sleep_timer();
    EXPECT_NEAR(*engine_volume(*w), 60, 0.01);
    tick(w->_fade_timer);
    EXPECT_NEAR(*engine_volume(*w), 60, 0.01);

    // Off: the volume is the slider's.
    now = w->_sleep_deadline - 30;
    tick(w->_fade_timer);
    EXPECT_NEAR(*engine_volume(*w), 30, 0.01);
    w->set_sleep_timer(0);
    EXPECT_NEAR(*engine_volume(*w), 60, 0.01);
}

TEST(SleepTimer, TimeUpPausesFirstAndThenGivesTheVolumeBack)
{
    double now = 1000.0;
    auto w = window(now);
    ASSERT_NE(w->player, nullptr);
    ASSERT_TRUE(play_long_file(*w));
    w->volume_slider->setValue(80);
    w->set_sleep_timer(5);
    now = w->_sleep_deadline - 15;
    tick(w->_fade_timer);
    ASSERT_NEAR(*engine_volume(*w), 20, 0.01);

    // What the engine holds when the play state reaches the media controls,
    // the step between the pause and giving the volume back.
    auto *controls = new EngineAtStatus(w.get());
    w->media_controls = controls;
    // The countdown runs out.
    now = w->_sleep_deadline;
    w->_sleep_timer->start(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->_sleep_timer->isActive(); }, WAIT_MS));
    w->media_controls = nullptr;
    ASSERT_EQ(controls->states, QStringList({"paused"}));
    const std::optional<bool> paused_then = controls->paused;
    const std::optional<double> volume_then = controls->volume;

    EXPECT_EQ(paused_then, true) << "the pause goes first";
    EXPECT_NEAR(volume_then.value_or(-1), 20, 0.01) << "the volume comes back after the play state";
    EXPECT_EQ(player::get_flag(w->player, "pause").value, true);
    EXPECT_NEAR(*engine_volume(*w), 80, 0.01);
    EXPECT_EQ(w->volume_slider->value(), 80);
    EXPECT_EQ(w->volume_value_label->text(), "80%");
    EXPECT_EQ(w->play_button->accessibleName(), "Play");
    EXPECT_EQ(w->status_label->text(), "Sleep timer: playback paused.");
    EXPECT_EQ(w->_sleep_minutes, 0);
    for (QTimer *timer : {w->_sleep_timer, w->_sleep_tip_timer, w->_fade_timer})
        EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(w->sleep_button->accessibleName(), "Sleep timer, off");
    EXPECT_FALSE(w->_closing);
}

TEST(SleepTimer, TimeUpClosesTheProgramWithTheSlidersVolumeSaved)
{
    double now = 1000.0;
    auto w = window(now);
    ASSERT_NE(w->player, nullptr);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_TRUE(play_long_file(*w));
    w->volume_slider->setValue(70);
    w->set_sleep_action("close");
    w->set_sleep_timer(5);
    now = w->_sleep_deadline - 30;
    tick(w->_fade_timer);
    ASSERT_NEAR(*engine_volume(*w), 35, 0.01);
    w->volume_value_label->setText("marked");

    now = w->_sleep_deadline;
    w->_sleep_timer->start(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->_closing; }, WAIT_MS));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->player, nullptr);
    EXPECT_EQ(w->volume_value_label->text(), "marked");  // the volume is not given back first
    EXPECT_EQ(w->sleep_button->accessibleName(), "Sleep timer, off");
    const json::Object file = settings::load_settings();
    const json::Value *saved = file.find(QStringLiteral("volume"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->as_int(), 70);
}

TEST(SleepTimer, TimeUpClosesWhileADialogRuns)
{
    double now = 1000.0;
    auto w = window(now);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->set_sleep_action("close");
    w->set_sleep_timer(5);

    // A question of the window is open when the time is up.
    QPointer<MediaWindow> alive = w.get();
    QPointer<QDialog> dialog = new QDialog(w.get());
    int result = -1;
    QTimer::singleShot(0, w.get(), [&] {
        const auto guard = w->_modal();
        QTimer::singleShot(50, w.get(), [&] {
            EXPECT_TRUE(dialog && dialog->isVisible());
            now = w->_sleep_deadline;
            w->_sleep_timer->start(0);
        });
        result = dialog->exec();
        // Back from the dialog's own loop: the window is still there to use.
        EXPECT_TRUE(alive);
        EXPECT_TRUE(w->_closing);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result != -1; }, WAIT_MS)) << "the dialog's loop ended";
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(alive);
    EXPECT_TRUE(w->_closing);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->_modal_depth, 0);
}

TEST(SleepTimer, WithoutAnEngineTheFadeStopsAndTheEndStillShows)
{
    double now = 1000.0;
    qputenv("ORVO_VO", "x11:no-such-parameter=1");
    settings::save_settings(json::Object());
    auto w = std::make_unique<MediaWindow>();
    qunsetenv("ORVO_VO");
    w->monotonic = [&now] { return now; };
    ASSERT_EQ(w->player, nullptr);
    w->set_sleep_timer(5);
    now = w->_sleep_deadline - 30;
    tick(w->_fade_timer);
    EXPECT_FALSE(w->_fade_timer->isActive());
    EXPECT_TRUE(w->_sleep_timer->isActive());
    w->_sleep_timer->start(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->_sleep_timer->isActive(); }, WAIT_MS));
    EXPECT_EQ(w->status_label->text(), "Sleep timer: playback paused.");
    EXPECT_EQ(w->sleep_button->accessibleName(), "Sleep timer, off");
}

TEST(SleepTimer, ANewWindowStartsOffWithPauseAndTheSavedFade)
{
    settings::save_settings(json::Object());
    settings::update_settings({{"sleep_fade", false}});
    auto w = std::make_unique<MediaWindow>();
    EXPECT_EQ(w->_sleep_minutes, 0);
    EXPECT_FALSE(w->_sleep_end_of_track);
    EXPECT_EQ(w->_sleep_action, "pause");
    EXPECT_EQ(rows(*w), lower_rows("Off", false, false));
}

TEST(SleepTimer, TheClockButtonDropsTheMenuBelowItself)
{
    double now = 1000.0;
    auto w = window(now);
    w->resize(900, 600);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QTest::qWait(50);
    for (const bool fullscreen : {false, true}) {
        SCOPED_TRACE(fullscreen ? "fullscreen" : "window");
        w->_is_fullscreen = fullscreen;
        w->hide_timer->stop();
        w->sleep_button->click();
        QMenu *menu = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (QMenu *child : w->findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
                    if (child->isVisible())
                        menu = child;
                }
                return menu != nullptr;
            },
            WAIT_MS));
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->actions().value(0)->text(), "Off");
        EXPECT_TRUE(menu->testAttribute(Qt::WA_DeleteOnClose));
        // At the button's left edge (the small test screen moves it up to fit).
        EXPECT_EQ(menu->pos().x(), w->sleep_button->mapToGlobal(QPoint(0, 0)).x());
        // In fullscreen the click keeps the floating controls up.
        EXPECT_EQ(w->hide_timer->isActive(), fullscreen);
        menu->close();
    }
    w->_is_fullscreen = false;
}
