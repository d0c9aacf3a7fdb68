// The video view of the window with a real engine (ao=null): size modes and
// mute, the first focus, the pointer, the overlays over the video, the
// window's event filter, the playlist panel and the large-button scaling.
#include "ui/mainwindow.h"

#include "core/settings.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

using windowsupport::settle;
using windowsupport::shown_active;

const char READY[] = "Media player engine ready.";

// A window made with these settings in settings.json (the rest default),
// its engine without sound.
std::unique_ptr<MediaWindow> window_with(const json::Object &saved = {})
{
    settings::save_settings(saved);
    auto window = std::make_unique<MediaWindow>();
    if (window->player)
        player::set_prop(window->player, "ao", "null");
    return window;
}

json::Object saved_settings()
{
    return settings::load_settings();
}

QString saved_text(const char *key)
{
    const json::Object saved = saved_settings();
    const json::Value *value = saved.find(QString::fromLatin1(key));
    return value && value->is_string() ? value->as_string() : QString();
}

// Counts the events of one type that reach an object past the window's filter.
class Behind : public QObject
{
public:
    explicit Behind(QEvent::Type type) : _type(type) {}
    int seen = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == _type)
            ++seen;
        return false;
    }

private:
    QEvent::Type _type;
};

// Sends `event` to `target` and answers whether it got past the window's
// filter: a probe put behind the filter (Qt asks the last installed filter
// first) sees only what the window lets through.
bool passes_on(MediaWindow &w, QObject *target, QEvent &event)
{
    Behind probe(event.type());
    target->removeEventFilter(&w);
    target->installEventFilter(&probe);
    target->installEventFilter(&w);
    QApplication::sendEvent(target, &event);
    target->removeEventFilter(&probe);
    return probe.seen > 0;
}

bool key_passes_on(MediaWindow &w, QObject *target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    return passes_on(w, target, press);
}

bool wheel_passes_on(MediaWindow &w, QPoint delta)
{
    const QPointF at(10, 10);
    QWheelEvent wheel(at, w.video->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    return passes_on(w, w.video, wheel);
}

bool mouse_passes_on(MediaWindow &w, QWidget *target, QEvent::Type type, Qt::MouseButton button)
{
    const QPointF at(5, 5);
    QMouseEvent event(type, at, target->mapToGlobal(at), button,
                      type == QEvent::MouseMove ? Qt::NoButton : button, Qt::NoModifier);
    return passes_on(w, target, event);
}

double engine_volume(MediaWindow &w)
{
    return player::get_double(w.player, "volume").value.value_or(-1);
}

}  // namespace

// ---- Video size modes ------------------------------------------------------------------------

TEST(VideoSize, EachModeReachesTheEngineAndTheStatusLine)
{
    auto w = window_with();
    ASSERT_NE(w->player, nullptr);
    const struct {
        const char *mode;
        const char *stored;
        bool keepaspect;
        const char *panscan;
        const char *label;
    } cases[] = {
        {"fill", "fill", true, "1.000000", "Fill (cropped)"},
        {"stretch", "stretch", false, "0.000000", "Stretch"},
        {"fit", "fit", true, "0.000000", "Fit"},
        {"fill", "fill", true, "1.000000", "Fill (cropped)"},
        {"zoom", "fit", true, "0.000000", "Fit"},  // an unknown mode is "fit" everywhere
        {"", "fit", true, "0.000000", "Fit"},
    };
    for (const auto &c : cases) {
        w->set_video_size(QString::fromLatin1(c.mode));
        EXPECT_EQ(w->_video_size, c.stored) << c.mode;
        EXPECT_EQ(player::get_flag(w->player, "keepaspect").value, c.keepaspect) << c.mode;
        EXPECT_EQ(player::get_text(w->player, "panscan").value, c.panscan) << c.mode;
        EXPECT_EQ(w->status_label->text(), QStringLiteral("Video size: %1   (press A to change)").arg(c.label))
            << c.mode;
    }
    // The start-up's quiet form shows nothing.
    w->_status(READY);
    w->set_video_size("stretch", false, false);
    EXPECT_EQ(player::get_flag(w->player, "keepaspect").value, false);
    EXPECT_EQ(w->status_label->text(), READY);
}

TEST(VideoSize, SavedOnlyWhenAskedAndAnUnknownModeSavesFit)
{
    auto w = window_with();
    w->set_video_size("fill");
    EXPECT_EQ(saved_settings().find(u"video_size"), nullptr);
    EXPECT_EQ(w->settings.video_size, "fit");
    w->set_video_size("fill", true);
    EXPECT_EQ(saved_text("video_size"), "fill");
    EXPECT_EQ(w->settings.video_size, "fill");
    w->set_video_size("zoom", true);
    EXPECT_EQ(saved_text("video_size"), "fit");
}

TEST(VideoSize, KeyACyclesThroughTheModesWithoutSaving)
{
    json::Object saved;
    saved.set("video_size", QStringLiteral("fit"));
    auto w = window_with(saved);
    ASSERT_NE(w->player, nullptr);
    const struct {
        const char *label;
        bool keepaspect;
        const char *panscan;
    } turns[] = {{"Fill (cropped)", true, "1.000000"}, {"Stretch", false, "0.000000"}, {"Fit", true, "0.000000"}};
    for (const auto &t : turns) {
        w->_cycle_aspect();
        EXPECT_EQ(w->status_label->text(), QStringLiteral("Video size: %1   (press A to change)").arg(t.label));
        EXPECT_EQ(player::get_flag(w->player, "keepaspect").value, t.keepaspect) << t.label;
        EXPECT_EQ(player::get_text(w->player, "panscan").value, t.panscan) << t.label;
        EXPECT_EQ(saved_text("video_size"), "fit");
    }
    // The Video size of a window without an engine is still kept and told.
    w->_end_player();
    w->_cycle_aspect();
    EXPECT_EQ(w->_video_size, "fill");
    EXPECT_EQ(w->status_label->text(), "Video size: Fill (cropped)   (press A to change)");
}

// ---- Mute ------------------------------------------------------------------------------------

TEST(Mute, KeyMTakesTheSliderToZeroAndBackAndTheEngineFollows)
{
    auto w = window_with();
    ASSERT_NE(w->player, nullptr);
    w->volume_slider->setValue(37);
    w->_toggle_mute();
    EXPECT_EQ(w->volume_slider->value(), 0);
    EXPECT_EQ(w->_pre_mute_volume, 37);
    EXPECT_EQ(engine_volume(*w), 0.0);
    EXPECT_EQ(w->volume_value_label->text(), "0%");
    EXPECT_EQ(w->status_label->text(), "Muted (press M again for sound).");
    w->_toggle_mute();
    EXPECT_EQ(w->volume_slider->value(), 37);
    EXPECT_EQ(engine_volume(*w), 37.0);
    EXPECT_EQ(w->status_label->text(), "Sound on.");

    // Moving the slider by hand leaves the remembered level; the next M mutes
    // again and remembers the new level.
    w->volume_slider->setValue(64);
    EXPECT_EQ(w->_pre_mute_volume, 37);
    w->_toggle_mute();
    EXPECT_EQ(w->_pre_mute_volume, 64);
    w->_toggle_mute();
    EXPECT_EQ(w->volume_slider->value(), 64);

    // A remembered 0 comes back as 50.
    w->volume_slider->setValue(0);
    w->_pre_mute_volume = 0;
    w->_toggle_mute();
    EXPECT_EQ(w->volume_slider->value(), 50);
    EXPECT_EQ(engine_volume(*w), 50.0);
}

TEST(Mute, SliderDraggedToZeroAfterStartComesBackAtTheLevelOfTheStart)
{
    auto w = window_with();
    ASSERT_NE(w->player, nullptr);
    EXPECT_EQ(w->_pre_mute_volume, 100);
    w->volume_slider->setValue(0);
    w->_toggle_mute();
    EXPECT_EQ(w->volume_slider->value(), 100);
    EXPECT_EQ(engine_volume(*w), 100.0);
    EXPECT_EQ(w->status_label->text(), "Sound on.");
}

TEST(Mute, ALevelAboveTheNewCeilingComesBackAsTheCeiling)
{
    json::Object saved;
    saved.set("volume_boost", true);
    auto w = window_with(saved);
    ASSERT_NE(w->player, nullptr);
    w->volume_slider->setValue(140);
    w->_toggle_mute();
    w->set_volume_boost(false);
    w->_toggle_mute();
    EXPECT_EQ(w->volume_slider->value(), 100);
    EXPECT_EQ(engine_volume(*w), 100.0);
}

TEST(Mute, WithoutAnEngineMDoesNothing)
{
    auto w = window_with();
    w->_end_player();
    ASSERT_EQ(w->player, nullptr);
    w->volume_slider->setValue(37);
    w->_status(READY);
    w->_toggle_mute();
    EXPECT_EQ(w->volume_slider->value(), 37);
    EXPECT_EQ(w->_pre_mute_volume, 100);
    EXPECT_EQ(w->status_label->text(), READY);
}

// ---- First focus, pointer, overlays ----------------------------------------------------------

TEST(VideoView, ThePointerHidesOnceAndShowsOnce)
{
    auto w = window_with();
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    w->_hide_cursor();
    w->_hide_cursor();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BlankCursor);
    w->_show_cursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the normal pointer, not a still hidden one
    EXPECT_FALSE(w->_is_cursor_hidden);

    // Showing without a hide leaves another override cursor alone.
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    w->_show_cursor();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(VideoView, FirstFocusGoesToTheVideoUnlessSomethingHasIt)
{
    {
        auto w = window_with();
        ASSERT_TRUE(shown_active(w.get()));
        QApplication::focusWidget()->clearFocus();
        ASSERT_EQ(QApplication::focusWidget(), nullptr);
        w->_initial_focus();
        EXPECT_EQ(QApplication::focusWidget(), w->video);
        EXPECT_TRUE(w->isActiveWindow());
    }
    {
        // A widget that has the focus keeps it.
        auto w = window_with();
        ASSERT_TRUE(shown_active(w.get()));
        w->search_edit->setFocus();
        w->_initial_focus();
        EXPECT_TRUE(w->isActiveWindow());
        EXPECT_EQ(QApplication::focusWidget(), w->search_edit);
    }
}

TEST(VideoView, ADialogOpenAtTheFirstFocusKeepsIt)
{
    auto w = window_with();
    ASSERT_TRUE(shown_active(w.get()));
    QDialog dialog(w.get());
    auto *edit = new QLineEdit(&dialog);
    ASSERT_TRUE(shown_active(&dialog));
    edit->setFocus();
    w->_dialog_active = true;
    w->_initial_focus();
    QTest::qWait(50);
    EXPECT_FALSE(w->isActiveWindow());
    EXPECT_TRUE(dialog.isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), edit);
    w->_dialog_active = false;
}

TEST(VideoView, TheWelcomeScreenAndTheCoverFollowTheVideoArea)
{
    auto w = window_with();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->audio_art_label->hide();
    for (const QSize size : {QSize(900, 600), QSize(1150, 700), QSize(700, 450)}) {
        w->resize(size);
        // Through the video's own resize, at once; the cover is hidden.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->video->size() != QSize(); }, 2000));
        EXPECT_EQ(w->welcome_widget->geometry(), QRect(QPoint(0, 0), w->video->size())) << size.width();
        EXPECT_EQ(w->audio_art_label->geometry(), QRect(QPoint(0, 0), w->video->size())) << size.width();
        w->welcome_widget->hide();
    }
    // A video resized on its own (the splitter moved) takes both with it.
    const QList<int> sizes = w->splitter->sizes();
    w->splitter->setSizes({sizes.at(0) - 80, sizes.at(1) + 80});
    EXPECT_EQ(w->welcome_widget->size(), w->video->size());
    EXPECT_EQ(w->audio_art_label->size(), w->video->size());
}

// ---- The event filter ------------------------------------------------------------------------

TEST(EventFilter, LeftClickOnTheTimeSwitchesItAndNothingElseDoes)
{
    auto w = window_with();
    settle();
    const QString before = w->settings.time_display;
    EXPECT_FALSE(mouse_passes_on(*w, w->time_label, QEvent::MouseButtonRelease, Qt::LeftButton));
    EXPECT_NE(w->settings.time_display, before) << "the time display switched";
    EXPECT_TRUE(w->status_label->text().startsWith("The time shows ")) << w->status_label->text().toStdString();
    const QString switched = w->settings.time_display;
    EXPECT_TRUE(mouse_passes_on(*w, w->time_label, QEvent::MouseButtonRelease, Qt::RightButton));
    EXPECT_TRUE(mouse_passes_on(*w, w->time_label, QEvent::MouseButtonPress, Qt::LeftButton));
    EXPECT_TRUE(mouse_passes_on(*w, w->time_label, QEvent::MouseButtonDblClick, Qt::LeftButton));
    EXPECT_EQ(w->settings.time_display, switched);
}

TEST(EventFilter, DownAndEscapeInTheSearchBox)
{
    auto w = window_with();
    ASSERT_TRUE(shown_active(w.get()));

    // An empty list: the focus moves, nothing becomes current.
    w->search_edit->setFocus();
    EXPECT_FALSE(key_passes_on(*w, w->search_edit, Qt::Key_Down));
    EXPECT_EQ(QApplication::focusWidget(), w->playlist);
    EXPECT_FALSE(w->playlist->currentIndex().isValid());

    // Rows and no current row: the first row shown becomes current.
    std::vector<store::PlaylistEntry> entries;
    for (const char *path : {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"})
        entries.push_back(store::make_entry(QString::fromLatin1(path)));
    w->model->append_entries(std::move(entries));
    ASSERT_EQ(w->model->rowCount(), 3);
    w->search_edit->setFocus();
    EXPECT_FALSE(key_passes_on(*w, w->search_edit, Qt::Key_Down));
    EXPECT_EQ(QApplication::focusWidget(), w->playlist);
    EXPECT_EQ(w->playlist->currentIndex().row(), 0);

    // A current row stays current.
    w->playlist->setCurrentIndex(w->model->index(2, 0));
    w->search_edit->setFocus();
    EXPECT_FALSE(key_passes_on(*w, w->search_edit, Qt::Key_Down));
    EXPECT_EQ(QApplication::focusWidget(), w->playlist);
    EXPECT_EQ(w->playlist->currentIndex().row(), 2);

    // A box with text claims Escape before the shortcuts outside fullscreen;
    // an empty box, or any box in fullscreen, leaves it to them.
    const auto claims_escape = [&] {
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
        override.ignore();
        return !passes_on(*w, w->search_edit, override) && override.isAccepted();
    };
    w->search_edit->setText("abc");
    EXPECT_TRUE(claims_escape());
    w->_is_fullscreen = true;
    EXPECT_FALSE(claims_escape());
    w->_is_fullscreen = false;
    w->search_edit->clear();
    EXPECT_FALSE(claims_escape());

    // Escape clears a box with text and is kept; in an empty box it goes on.
    // (The filter alone is tried here, with the shortcuts off.)
    for (QShortcut *shortcut : w->findChildren<QShortcut *>())
        shortcut->setEnabled(false);
    w->search_edit->setText("abc");
    EXPECT_FALSE(key_passes_on(*w, w->search_edit, Qt::Key_Escape));
    EXPECT_EQ(w->search_edit->text(), "");
    EXPECT_TRUE(key_passes_on(*w, w->search_edit, Qt::Key_Escape));
    EXPECT_TRUE(key_passes_on(*w, w->search_edit, Qt::Key_A));
    EXPECT_TRUE(key_passes_on(*w, w->search_edit, Qt::Key_Up));
}

TEST(EventFilter, TheWheelOverTheVideoStepsTheVolumeByFive)
{
    auto w = window_with();
    ASSERT_NE(w->player, nullptr);
    w->volume_slider->setValue(50);
    EXPECT_FALSE(wheel_passes_on(*w, {0, 120}));
    EXPECT_EQ(w->volume_slider->value(), 55);
    EXPECT_EQ(engine_volume(*w), 55.0);
    EXPECT_FALSE(wheel_passes_on(*w, {0, 15}));  // any size is one step
    EXPECT_EQ(w->volume_slider->value(), 60);
    EXPECT_FALSE(wheel_passes_on(*w, {0, -480}));
    EXPECT_EQ(w->volume_slider->value(), 55);
    EXPECT_FALSE(wheel_passes_on(*w, {120, 0}));  // sideways: kept, no change
    EXPECT_EQ(w->volume_slider->value(), 55);
    w->volume_slider->setValue(3);
    EXPECT_FALSE(wheel_passes_on(*w, {0, -120}));
    EXPECT_EQ(w->volume_slider->value(), 0);
    EXPECT_EQ(engine_volume(*w), 0.0);
    w->volume_slider->setValue(98);
    EXPECT_FALSE(wheel_passes_on(*w, {0, 120}));
    EXPECT_EQ(w->volume_slider->value(), 100);  // the slider's ceiling
}

TEST(EventFilter, DoubleClickOnTheVideoTogglesFullscreen)
{
    auto w = window_with();
    settle();
    EXPECT_FALSE(mouse_passes_on(*w, w->video, QEvent::MouseButtonDblClick, Qt::LeftButton));
    EXPECT_TRUE(w->_is_fullscreen);
    // The cover lets its double-click go on to the video under it, which
    // toggles.
    EXPECT_TRUE(mouse_passes_on(*w, w->audio_art_label, QEvent::MouseButtonDblClick, Qt::LeftButton));
    EXPECT_FALSE(w->_is_fullscreen);
    EXPECT_TRUE(mouse_passes_on(*w, w->video, QEvent::MouseButtonPress, Qt::LeftButton));
    EXPECT_FALSE(w->_is_fullscreen);
}

TEST(EventFilter, MovesAndTypingCountAsActivityOnlyInFullscreen)
{
    auto w = window_with();
    w->monotonic = [] { return 4321.5; };
    settle();
    // Outside fullscreen: passed on, no activity, no key time.
    EXPECT_TRUE(mouse_passes_on(*w, w->video, QEvent::MouseMove, Qt::NoButton));
    EXPECT_TRUE(mouse_passes_on(*w, w->audio_art_label, QEvent::MouseMove, Qt::NoButton));
    EXPECT_TRUE(key_passes_on(*w, w->playlist, Qt::Key_Down));
    EXPECT_TRUE(key_passes_on(*w, w->search_edit, Qt::Key_A));
    EXPECT_FALSE(w->hide_timer->isActive());
    EXPECT_EQ(w->_fs_key_time, 0.0);

    // Activity starts the overlays' countdown.
    const auto activity = [&] { return w->hide_timer->isActive(); };
    const auto reset = [&] { w->hide_timer->stop(); };
    EXPECT_FALSE(activity());
    w->_is_fullscreen = true;
    EXPECT_TRUE(mouse_passes_on(*w, w->video, QEvent::MouseMove, Qt::NoButton));
    EXPECT_TRUE(activity());
    reset();
    // The cover's move is its own, and the video's when the cover lets it go on.
    EXPECT_TRUE(mouse_passes_on(*w, w->audio_art_label, QEvent::MouseMove, Qt::NoButton));
    EXPECT_TRUE(activity());
    reset();
    EXPECT_EQ(w->_fs_key_time, 0.0);  // moves are no typing
    EXPECT_TRUE(key_passes_on(*w, w->playlist, Qt::Key_Down));  // the list still gets its key
    EXPECT_TRUE(activity());
    reset();
    EXPECT_EQ(w->_fs_key_time, 4321.5);
    w->monotonic = [] { return 5000.25; };
    EXPECT_TRUE(key_passes_on(*w, w->search_edit, Qt::Key_B));
    EXPECT_TRUE(activity());
    reset();
    EXPECT_EQ(w->_fs_key_time, 5000.25);
    EXPECT_TRUE(ui::typing_recently(w->_fs_key_time, 5001.0));
    w->_is_fullscreen = false;
}

TEST(EventFilter, TheBarHostsResizeRelaysTheBarOnTheNextTurn)
{
    auto w = window_with();
    w->resize(1200, 700);  // room for the host to shrink
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    settle();
    // Needs any width meets: the next decision is the wide layout.
    ASSERT_TRUE(w->_bar_mode.has_value());
    w->_bar_widths = std::map<QString, int>{{"wide", 0}, {"compact", 0}};
    w->_bar_mode = QStringLiteral("compact");
    w->controls_host->resize(w->controls_host->width() - 50, w->controls_host->height());
    EXPECT_EQ(w->_bar_mode, "compact");  // not at once
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->_bar_mode == "wide"; }, 5000));
}

TEST(EventFilter, BecomingActiveGivesTheVideoTheFocusWhenNothingHasIt)
{
    auto w = window_with();
    ASSERT_TRUE(shown_active(w.get()));
    // Qt would give the focus to the first widget that takes it, which is the
    // video: here only the window's own step may give it.
    w->video->setFocusPolicy(Qt::NoFocus);
    const auto nothing_focused = [&] {
        QApplication::setActiveWindow(nullptr);
        if (QWidget *focus = w->focusWidget())
            focus->clearFocus();
        return QApplication::focusWidget() == nullptr && w->focusWidget() == nullptr;
    };

    // Back from another program with nothing focused: the video.
    ASSERT_TRUE(nothing_focused());
    ASSERT_TRUE(shown_active(w.get()));
    EXPECT_EQ(QApplication::focusWidget(), w->video);

    // Back from another program while typing in the search box: it keeps the focus.
    w->search_edit->setFocus();
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    ASSERT_TRUE(shown_active(w.get()));
    EXPECT_EQ(QApplication::focusWidget(), w->search_edit);

    // With a dialog of its own open, the window does not move the focus.
    ASSERT_TRUE(nothing_focused());
    w->_dialog_active = true;
    ASSERT_TRUE(shown_active(w.get()));
    EXPECT_NE(QApplication::focusWidget(), w->video);
    w->_dialog_active = false;
}

TEST(EventFilter, TakenOffEveryWatchedWidgetBeforeTheWindowGoes)
{
    auto w = window_with();
    ASSERT_NE(w->player, nullptr);
    w->volume_slider->setValue(50);
    settle();
    const QString time_display = w->settings.time_display;
    w->_remove_event_filters();
    const QPointF at(5, 5);
    QWheelEvent wheel(at, at, QPoint(), {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w->video, &wheel);
    EXPECT_EQ(w->volume_slider->value(), 50);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->time_label, &release);
    EXPECT_EQ(w->settings.time_display, time_display);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(w->search_edit, &down);

    // A window torn down with the focus in its search box, in fullscreen.
    auto v = window_with();
    ASSERT_TRUE(shown_active(v.get()));
    v->search_edit->setFocus();
    v->_is_fullscreen = true;
    v.reset();
}

// ---- The playlist panel ----------------------------------------------------------------------

TEST(PlaylistPanel, TheSplitIsResetOnlyForANarrowPanel)
{
    auto w = window_with();
    w->resize(1620, 700);
    ASSERT_TRUE(shown_active(w.get()));
    const int handle = w->splitter->handleWidth();
    // A small minimum of its own lets the panel be narrower than its contents.
    w->right_panel->setMinimumWidth(1);
    const struct {
        int list;
        bool reset;
    } cases[] = {{200, false}, {199, true}, {120, true}, {1, true}, {260, false}};
    for (const auto &c : cases) {
        const int total = w->splitter->width() - handle;
        w->splitter->setSizes({total - c.list, c.list});
        ASSERT_EQ(w->splitter->sizes().at(1), c.list);
        w->set_playlist_panel(true);
        const QList<int> want = ui::playlist_split(std::max(w->splitter->width(), 600));
        const int list = w->splitter->sizes().at(1);
        if (c.reset) {
            // Qt takes the handle off the two.
            EXPECT_NEAR(list, want.at(1), handle + 1) << c.list;
        } else {
            EXPECT_EQ(list, c.list);
        }
    }
}

// The sizes the splitter was last given, as its saved state keeps them: what
// it shows is those sizes shared out over its own width.
QList<int> given_sizes(const QSplitter &splitter)
{
    QDataStream in(splitter.saveState());
    qint32 marker = 0;
    qint32 version = 0;
    QList<int> sizes;
    in >> marker >> version >> sizes;
    return sizes;
}

TEST(PlaylistPanel, AWindowUnder600PxIsSplitAsIfItWere600PxWide)
{
    auto w = window_with();
    ASSERT_TRUE(shown_active(w.get()));
    // Small minima of their own let the window be narrower than the panel's
    // and the control bar's contents (once the bar has measured itself).
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_bar_widths.has_value(); }, 5000));
    w->right_panel->setMinimumWidth(1);
    w->controls_host->setMinimumWidth(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->minimumWidth() < 500; }, 5000)) << w->minimumWidth();
    w->resize(500, 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->splitter->width() == 500; }, 5000)) << w->splitter->width();
    w->splitter->setSizes({490, 10});
    ASSERT_EQ(given_sizes(*w->splitter), QList<int>({490, 10}));
    w->set_playlist_panel(true);
    EXPECT_EQ(given_sizes(*w->splitter), QList<int>({450, 150}));
}

TEST(PlaylistPanel, HidingMovesTheFocusOutOfThePanelOnly)
{
    auto w = window_with();
    ASSERT_TRUE(shown_active(w.get()));
    w->playlist->setFocus();
    w->set_playlist_panel(false);
    EXPECT_EQ(QApplication::focusWidget(), w->video);
    w->set_playlist_panel(true);
    // Focus elsewhere (the speed box) stays where it is.
    w->speed_combo->setFocus();
    w->set_playlist_panel(false);
    EXPECT_EQ(QApplication::focusWidget(), w->speed_combo);
}

TEST(PlaylistPanel, TheUsersTogglesClearTheSingleFileMark)
{
    auto w = window_with();
    ASSERT_TRUE(shown_active(w.get()));
    w->set_playlist_panel(false, true);
    EXPECT_TRUE(w->_panel_auto_hidden);
    // P twice: shown, hidden; the mark is gone.
    w->set_playlist_panel(!w->_panel_wanted);
    EXPECT_TRUE(w->right_panel->isVisible());
    w->set_playlist_panel(!w->_panel_wanted);
    EXPECT_FALSE(w->right_panel->isVisible());
    EXPECT_FALSE(w->_panel_auto_hidden);
    // An automatic show counts too.
    w->set_playlist_panel(true, true);
    EXPECT_FALSE(w->_panel_auto_hidden);
}

TEST(PlaylistPanel, InFullscreenOnlyTheWishChanges)
{
    auto w = window_with();
    ASSERT_TRUE(shown_active(w.get()));
    const QList<int> sizes = w->splitter->sizes();
    w->_is_fullscreen = true;
    w->set_playlist_panel(false, true);
    EXPECT_FALSE(w->_panel_wanted);
    EXPECT_TRUE(w->_panel_auto_hidden);
    EXPECT_TRUE(w->right_panel->isVisible());
    EXPECT_EQ(w->splitter->sizes(), sizes);
    w->_is_fullscreen = false;
}

TEST(PlaylistPanel, MinimumWidthFollowsTheButtonRow)
{
    auto w = window_with();
    const struct {
        int button;  // width of each of the three buttons, 4 px apart
        int left;    // the panel's margins
        int right;
        int minimum;
    } cases[] = {{74, 8, 8, 250}, {84, 8, 8, 276}, {50, 8, 8, 250}, {84, 4, 12, 276}, {84, 12, 0, 272}};
    for (const auto &c : cases) {
        w->right_layout->setContentsMargins(c.left, 8, c.right, 8);
        for (QPushButton *b : {w->add_media_button, w->clear_playlist_button, w->remove_from_list_button})
            b->setFixedWidth(c.button);
        w->options_layout_1->invalidate();
        ASSERT_EQ(w->options_widget_1->minimumSizeHint().width(), 3 * c.button + 8);
        w->_update_panel_min_width();
        EXPECT_EQ(w->right_panel->minimumWidth(), c.minimum) << c.button << " " << c.left << " " << c.right;
    }
}

// ---- Large buttons ---------------------------------------------------------------------------

TEST(LargeButtons, TheFactorScalesEveryButtonFromItsRecordedSize)
{
    auto w = window_with();
    const QList<QPushButton *> buttons =
        w->control_panel_widget->findChildren<QPushButton *>() + w->right_panel->findChildren<QPushButton *>();
    settle();  // the bar's first layout gives the transport buttons their minimum widths
    std::map<QPushButton *, std::pair<QSize, QSize>> before;  // icon size, minimum size
    for (QPushButton *b : buttons)
        before[b] = {b->iconSize(), b->minimumSize()};
    ASSERT_EQ(w->play_button->iconSize(), QSize(18, 18));
    ASSERT_EQ(w->fullscreen_button->minimumSize(), QSize(44, 40));
    const int min_width = w->right_panel->minimumWidth();
    // A bar that measured itself and picked a layout at the normal size.
    w->_bar_widths = std::map<QString, int>{{"wide", 900}, {"compact", 600}};
    w->_bar_mode = QStringLiteral("wide");

    w->_apply_fs_scale(2.0);
    EXPECT_EQ(w->_fs_scale, 2.0);
    EXPECT_EQ(w->play_button->iconSize(), QSize(36, 36));
    EXPECT_EQ(w->loop_button->iconSize(), QSize(32, 32));
    EXPECT_EQ(w->fullscreen_button->size(), QSize(88, 80));
    EXPECT_EQ(w->fullscreen_button->maximumSize(), QSize(88, 80));
    EXPECT_EQ(w->volume_label->pixmap().size(), QSize(36, 36));
    EXPECT_EQ(w->control_panel_widget->styleSheet(), theme::tv_bar_stylesheet(2.0));
    EXPECT_EQ(w->right_panel->styleSheet(), theme::tv_bar_stylesheet(2.0));
    EXPECT_FALSE(w->control_panel_widget->styleSheet().isEmpty());
    EXPECT_EQ(w->right_panel->minimumWidth(), min_width);  // only a factor up to 1 sets it
    EXPECT_FALSE(w->_bar_widths.has_value());
    EXPECT_FALSE(w->_bar_mode.has_value());  // the bar is laid out on the next turn
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->_bar_mode.has_value() && w->_bar_widths.has_value(); }, 5000));

    // 1.25: halves go to the even neighbour (22.5 -> 22, 55 x 50).
    w->_apply_fs_scale(1.25);
    EXPECT_EQ(w->volume_label->pixmap().size(), QSize(22, 22));
    EXPECT_EQ(w->play_button->iconSize(), QSize(22, 22));
    EXPECT_EQ(w->fullscreen_button->size(), QSize(55, 50));
    EXPECT_EQ(w->loop_button->iconSize(), QSize(20, 20));
    // 1.5 from the record, not from the sizes of 1.25.
    w->_apply_fs_scale(1.5);
    EXPECT_EQ(w->play_button->iconSize(), QSize(27, 27));
    EXPECT_EQ(w->fullscreen_button->size(), QSize(66, 60));

    // Back to 1.0: every recorded button exactly as before, no sheets.
    w->right_panel->setMinimumWidth(0);
    w->_apply_fs_scale(1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_bar_mode.has_value(); }, 5000));
    for (QPushButton *b : buttons) {
        EXPECT_EQ(b->iconSize(), before[b].first) << b->accessibleName().toStdString();
        EXPECT_EQ(b->minimumSize(), before[b].second) << b->accessibleName().toStdString();
    }
    EXPECT_EQ(w->control_panel_widget->styleSheet(), "");
    EXPECT_EQ(w->right_panel->styleSheet(), "");
    EXPECT_EQ(w->volume_label->pixmap().size(), QSize(18, 18));
    EXPECT_EQ(w->right_panel->minimumWidth(), min_width);
}

TEST(LargeButtons, ASmallChangeChangesNothingAndLaterButtonsStayAsTheyAre)
{
    auto w = window_with();
    w->control_panel_widget->setStyleSheet("/* mine */");
    settle();
    w->_apply_fs_scale(1.005);
    EXPECT_EQ(w->_fs_scale, 1.0);
    EXPECT_EQ(w->control_panel_widget->styleSheet(), "/* mine */");
    EXPECT_EQ(w->play_button->iconSize(), QSize(18, 18));
    EXPECT_FALSE(w->_base_icon_sizes.has_value());
    QTest::qWait(10);
    // The bar keeps its measure and its layout.
    EXPECT_TRUE(w->_bar_widths.has_value());
    EXPECT_TRUE(w->_bar_mode.has_value());

    w->_apply_fs_scale(2.0);
    auto *late = new QPushButton("late", w->right_panel);
    late->setIconSize(QSize(10, 10));
    w->_apply_fs_scale(1.5);
    EXPECT_EQ(late->iconSize(), QSize(10, 10));
    w->_apply_fs_scale(1.509);
    EXPECT_DOUBLE_EQ(w->_fs_scale, 1.5);
    EXPECT_EQ(w->play_button->iconSize(), QSize(27, 27));
    w->_apply_fs_scale(1.52);
    EXPECT_DOUBLE_EQ(w->_fs_scale, 1.52);
}

TEST(LargeButtons, AlwaysEnlargesTheStartScreenFromTheStart)
{
    json::Object saved;
    saved.set("large_buttons", QStringLiteral("always"));
    auto w = window_with(saved);
    const double g = std::clamp(w->screen()->geometry().height() / 540.0, 1.0, 3.0);
    EXPECT_DOUBLE_EQ(w->welcome_widget->tv_scale(), std::max(1.5, g));
    EXPECT_EQ(w->_fs_scale, 1.0);
    EXPECT_FALSE(w->_base_icon_sizes.has_value());  // the bar had nothing to do
    // "auto" in a normal window leaves everything as built.
    auto v = window_with();
    EXPECT_EQ(v->welcome_widget->tv_scale(), 1.0);
    EXPECT_FALSE(v->_base_icon_sizes.has_value());
}

TEST(LargeButtons, TheSettingIsSavedAndAppliedAtOnce)
{
    auto w = window_with();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const double h = w->screen()->geometry().height();
    const double g = std::clamp(h / 540.0, 1.0, 3.0);

    w->set_large_buttons("always");
    EXPECT_EQ(saved_text("large_buttons"), "always");
    EXPECT_EQ(w->settings.large_buttons, "always");
    EXPECT_DOUBLE_EQ(w->welcome_widget->tv_scale(), std::max(1.5, g));
    EXPECT_EQ(w->_fs_scale, 1.0);  // a normal window keeps its bar

    w->set_large_buttons("huge");
    EXPECT_EQ(saved_text("large_buttons"), "auto");
    EXPECT_EQ(w->settings.large_buttons, "auto");
    EXPECT_EQ(w->welcome_widget->tv_scale(), 1.0);

    // In fullscreen the screen check's verdict decides for the window's
    // (primary) screen, which Qt reports as a small monitor here.
    ASSERT_GT(g, 1.01);
    ASSERT_EQ(w->screen(), QGuiApplication::primaryScreen());
    w->_is_fullscreen = true;
    w->tv_verdict = [] { return std::optional<bool>(false); };
    w->_apply_tv_mode();
    EXPECT_EQ(w->welcome_widget->tv_scale(), 1.0);
    EXPECT_EQ(w->_fs_scale, 1.0);
    w->tv_verdict = [] { return std::optional<bool>(true); };
    w->_apply_tv_mode();
    EXPECT_DOUBLE_EQ(w->welcome_widget->tv_scale(), g);
    EXPECT_DOUBLE_EQ(w->_fs_scale, std::min(2.0, g));
    w->set_large_buttons("never");
    EXPECT_EQ(w->welcome_widget->tv_scale(), 1.0);
    EXPECT_EQ(w->_fs_scale, 1.0);
    w->_is_fullscreen = false;
}
