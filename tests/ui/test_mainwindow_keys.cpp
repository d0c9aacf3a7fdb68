// The window's keyboard (shortcuts and its own keys), the A-B loop and chapter
// steps, on a real engine without sound or picture (offscreen). Keys go in
// through QTest as a user's would.
#include "ui/mainwindow.h"

#include "core/settings.h"
#include "support/filedialogs.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

// Each test drives a real MediaWindow and checks the outcome in the window's fields, its status
// text and the engine's own properties. A test makes its window, fills the list and then brings
// the engine to a known paused second, because the loading helper takes its path from a list row.
// The engine answers in its own time, so its state is polled with qWaitFor, while the window's own
// state is mostly read straight after the key. This registration runs during static
// initialization, before the tests start, and GoogleTest takes ownership of the object.
[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

using testsupport::media_file;
using windowsupport::status;

// An upper bound and not a delay: qWaitFor returns as soon as its condition holds, so only a
// failing check costs the full 15 seconds.
constexpr int WAIT_MS = 15000;

// A silent window made with `saved` as settings.json.
std::unique_ptr<MediaWindow> window(const QByteArray &saved = "{}")
{
    // Truncating replaces whatever settings an earlier test left, so the default "{}" gives a
    // window without saved choices.
    QFile file(settings::settings_path());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(saved);
    // Closing flushes QFile's buffer. It has to happen before the window is built, or the window
    // could find an empty or partial file.
    file.close();
    return windowsupport::window();
}

void fill(MediaWindow &w, std::initializer_list<const char *> names)
{
    QStringList paths;
    for (const char *name : names)
        paths << media_file(name);
    windowsupport::fill(w, paths);
}

double position(const MediaWindow &w)
{
    // -1 stands for "no position yet". It misses even a target of 0, since |-1 - 0| = 1 is far
    // outside the tolerances used here, so an engine with nothing loaded is never taken for one
    // that has arrived.
    return player::get_double(w.player, "time-pos").value.value_or(-1.0);
}

// Loads row `row` paused at `seconds` as the current track.
bool loaded_at(MediaWindow &w, int row, double seconds)
{
    // The load below goes straight to the engine and not through play_index(), so the window has
    // to be told separately which row is current.
    w.set_current_index(row);
    const player::CallResult load = player::command_named(
        w.player, "loadfile",
        {{"url", w.store.path(row)}, {"options", QVariantMap{{"start", QString::number(seconds)}, {"pause", "yes"}}}});
    // An accepted loadfile only means that loading has begun, so the position is awaited as well.
    // A refused command ends here at once instead of running out the wait.
    return load.ok() && QTest::qWaitFor([&] { return std::abs(position(w) - seconds) < 0.05; }, WAIT_MS);
}

// Moves the paused engine to `seconds` exactly (asking again while the
// engine still refuses, as it does just after a start).
bool at(MediaWindow &w, double seconds, double within = 0.02)
{
    QElapsedTimer asked;
    return QTest::qWaitFor(
        [&] {
            // The position is checked before any seek is sent, so an engine already in place is
            // left alone.
            if (std::abs(position(w) - seconds) < within)
                return true;
            // The timer starts out invalid, so the first poll seeks at once. After that at least
            // 300 ms pass between seeks, which gives each one time to land before it is asked for
            // again.
            if (!asked.isValid() || asked.elapsed() > 300) {
                player::command(w.player, {"seek", QString::number(seconds), "absolute+exact"});
                asked.start();
            }
            return false;
        },
        WAIT_MS);
}

// A file is loaded in the engine.
bool busy(const MediaWindow &w)
{
    // The pointer is tested first, so a window without an engine counts as not busy instead of
    // being queried.
    return w.player && player::get_flag(w.player, "idle-active").value == false;
}

QString engine_text(const MediaWindow &w, const char *name)
{
    // The fallback differs from the engine's own "no", so a property that could not be read cannot
    // pass for a loop point that is cleared.
    return player::get_text(w.player, QLatin1String(name)).value.value_or("<none>");
}

void key(QWidget *target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The event goes to the given widget, not to whichever has the focus. Qt offers the press to
    // the shortcuts first, and a key the widget ignores travels up to its parents, which is how
    // keys sent to the list can reach the window.
    QTest::keyClick(target, Qt::Key(key), mods);
}

}  // namespace

// ---- Shortcuts -------------------------------------------------------------------------------

TEST(Shortcuts, TwentyThreeKeysEachReachTheirMethod)
{
    auto w = window();
    ASSERT_TRUE(windowsupport::shown_active(w.get()));
    windowsupport::settle();
    fill(*w, {"clip.mp4", "tagged.mp3"});
    // Only the window's own shortcuts are wanted, not those of its child widgets. They come back
    // in the order of creation and are paired with the table by index, so adding or reordering a
    // shortcut in the window means the same change in the table.
    const QList<QShortcut *> shortcuts = w->findChildren<QShortcut *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(shortcuts.size(), 23);

    int filter_asked = 0;
    // The count rises whenever the media filter reads its clock. The six media rows therefore
    // prove that the key got as far as the filter, not what the player did afterwards.
    w->_media_filter.clock = [&filter_asked] {
        ++filter_asked;
        return 0.0;
    };
    QTemporaryDir pictures;
    // Sends the snapshot of the S row into a temporary folder that is removed with the test.
    w->pictures_location = [&pictures] { return pictures.path(); };
    // Whatever window a key opens (but a file picker) is closed again once it is up.
    int opened = 0;
    QTimer closer;
    // A dialog run with exec() would hold up the emit in the loop below until it closes. A timer
    // still fires inside such a nested event loop, so it can close the dialog and let the test go
    // on.
    QObject::connect(&closer, &QTimer::timeout, &closer, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top != w.get() && top->isVisible() && qobject_cast<QDialog *>(top) && !qobject_cast<QFileDialog *>(top)) {
                ++opened;
                top->close();
            }
        }
    });
    closer.start(20);
    testsupport::DialogSeen dialog;
    const auto picker = [&](const char *caption) {
        // The caption is copied because this inner lambda runs long after picker() has returned.
        // The dialog record is held by reference, since it is filled in only when the row's key is
        // handled.
        return [&dialog, caption] { return dialog.caption == QLatin1String(caption); };
    };
    const auto media = [&] { return filter_asked > 0; };
    const auto window_opened = [&] { return QTest::qWaitFor([&] { return opened > 0; }, 5000); };
    // Each: its keys, the method it reaches and what that method does.
    const struct {
        QKeySequence keys;
        const char *method;
        // Checked after a single activation, so the expected values assume a fresh window: one
        // press of L leads from "off" to "one", and one press of M brings the volume slider to 0.
        std::function<bool()> effect;
        // True for the media keys, which have to act whichever window of the program is active.
        // The other rows leave it out and get the window-wide context.
        bool application = false;
    } table[] = {
        {QKeySequence(Qt::Key_F), "_toggle_fullscreen", [&] { return w->_is_fullscreen; }},
        {QKeySequence(Qt::Key_M), "_toggle_mute", [&] { return w->volume_slider->value() == 0; }},
        {QKeySequence(Qt::Key_A), "_cycle_aspect", [&] { return w->_video_size == QLatin1String("fill"); }},
        {QKeySequence(Qt::Key_P), "_toggle_fs_playlist", [&] { return !w->_panel_wanted; }},
        {QKeySequence("Ctrl+F"), "_focus_search", [&] { return w->search_edit->hasFocus(); }},
        {QKeySequence("Ctrl+O"), "choose_files", picker("Select Media Files")},
        {QKeySequence("Ctrl+Shift+O"), "choose_folder", picker("Select media folder")},
        {QKeySequence("Ctrl+,"), "show_settings", window_opened},
        {QKeySequence("Ctrl+S"), "save_playlist_m3u", picker("Save Playlist")},
        {QKeySequence(Qt::Key_S), "take_snapshot", [&] { return status(*w).startsWith("Snapshot saved to Pictures: "); }},
        {QKeySequence(Qt::Key_L), "cycle_loop_mode", [&] { return w->_loop_mode == QLatin1String("one"); }},
        {QKeySequence(Qt::Key_E), "toggle_enhance", [&] { return status(*w).startsWith("Picture sharpening"); }},
        {QKeySequence(Qt::Key_B), "toggle_ab_loop", [&] { return status(*w).startsWith("A-B repeat: start set"); }},
        {QKeySequence(Qt::Key_Period), "frame_step", [&] { return status(*w).startsWith("Next frame"); }},
        {QKeySequence(Qt::Key_Comma), "frame_step", [&] { return status(*w).startsWith("Previous frame"); }},
        {QKeySequence(Qt::Key_F1), "show_help", window_opened},
        {QKeySequence(Qt::Key_Escape), "_toggle_fullscreen", [&] { return !w->_is_fullscreen; }},
        {QKeySequence(Qt::Key_MediaPlay), "media_command", media, true},
        {QKeySequence(Qt::Key_MediaPause), "media_command", media, true},
        {QKeySequence(Qt::Key_MediaTogglePlayPause), "media_command", media, true},
        {QKeySequence(Qt::Key_MediaStop), "media_command", media, true},
        {QKeySequence(Qt::Key_MediaNext), "media_command", media, true},
        {QKeySequence(Qt::Key_MediaPrevious), "media_command", media, true},
    };
    // Some rows need a loaded file; B, for one, does nothing without it. Starting at 0.5 s also
    // leaves room for the step to the previous frame.
    ASSERT_TRUE(loaded_at(*w, 0, 0.5));
    for (int i = 0; i < 23; ++i) {
        const auto &row = table[i];
        QShortcut *shortcut = shortcuts.at(i);
        EXPECT_EQ(shortcut->key(), row.keys) << i;
        EXPECT_EQ(shortcut->context(), row.application ? Qt::ApplicationShortcut : Qt::WindowShortcut) << i;
        EXPECT_TRUE(shortcut->autoRepeat()) << i;
        const bool escape = row.keys == QKeySequence(Qt::Key_Escape);
        if (escape)
            w->_toggle_fullscreen();  // Escape acts in fullscreen only
        // The counters and the dialog record are cleared for every row, or a row could pass on
        // what an earlier one left behind.
        filter_asked = 0;
        opened = 0;
        dialog = {};
        // The prefixes pick the three rows that open a file picker. The answer has to be arranged
        // before the signal is emitted, because the picker opens while the signal is being
        // handled.
        if (QByteArray(row.method).startsWith("choose") || QByteArray(row.method).startsWith("save"))
            testsupport::answer_file_dialog(w.get(), std::nullopt, &dialog);
        // Emitting the signal tests what the shortcut is connected to. Which keys trigger it is
        // covered by the key() check above, and real key presses by the tests that follow.
        emit shortcut->activated();
        QTest::qWait(30);
        EXPECT_TRUE(row.effect()) << i << " " << row.method;
        // Back to a normal window with its panel for the next row.
        if (w->_is_fullscreen)
            w->_toggle_fullscreen();
        if (!w->_panel_wanted)
            w->_toggle_fs_playlist();
    }
    // Without fullscreen Escape does nothing.
    emit shortcuts.at(16)->activated();
    // Index 16, counted from 0, is the Escape row, and the loop has already put the window back to
    // normal.
    EXPECT_FALSE(w->_is_fullscreen);
}

TEST(Shortcuts, EscapeOutsideFullscreenAndLettersTypedIntoTheSearchBoxAreNoShortcuts)
{
    auto w = window();
    ASSERT_TRUE(windowsupport::shown_active(w.get()));
    windowsupport::settle();
    fill(*w, {"clip.mp4"});
    ASSERT_TRUE(loaded_at(*w, 0, 1.0));
    // A marker text: every shortcut that reports something would overwrite it, so finding it
    // unchanged at the end shows that none of them spoke.
    w->_status("before");

    key(w.get(), Qt::Key_Escape);
    w->search_edit->setFocus();
    // Each of these characters is a shortcut elsewhere: fullscreen, A-B repeat, loop mode and the
    // two frame steps. The checks below look for the trace each would have left.
    QTest::keyClicks(w->search_edit, "fbl.,");
    EXPECT_EQ(w->search_edit->text(), "fbl.,");
    // Escape empties the box and is no shortcut there.
    key(w->search_edit, Qt::Key_Escape);
    QTest::qWait(20);
    EXPECT_EQ(w->search_edit->text(), "");
    EXPECT_FALSE(w->_is_fullscreen);
    EXPECT_FALSE(w->_ab_a.has_value());
    EXPECT_EQ(w->_loop_mode, "off");
    EXPECT_EQ(status(*w), "before");

    // B pressed outside the box is the A-B key.
    w->playlist->setFocus();
    key(w.get(), Qt::Key_B);
    EXPECT_NEAR(w->_ab_a.value_or(-1), 1.0, 0.05);
    // A keypad "." is the same shortcut as the main block's.
    key(w.get(), Qt::Key_Period, Qt::KeypadModifier);
    EXPECT_TRUE(status(*w).startsWith("Next frame")) << status(*w).toStdString();
}

TEST(Shortcuts, EscapeEmptiesASearchBoxWithTextAndStillLeavesFullscreen)
{
    auto w = window();
    ASSERT_TRUE(windowsupport::shown_active(w.get()));
    fill(*w, {"clip.mp4", "tone.wav"});
    QShortcut *escape = nullptr;
    for (QShortcut *shortcut : w->findChildren<QShortcut *>(Qt::FindDirectChildrenOnly)) {
        if (shortcut->key() == QKeySequence(Qt::Key_Escape))
            escape = shortcut;
    }
    ASSERT_TRUE(escape);
    // The spy tells who took the key, and its count runs on through the test. It stays 0 when the
    // box uses Escape to empty itself, becomes 1 from the empty box and 2 in fullscreen, where
    // leaving comes before emptying.
    QSignalSpy taken(escape, &QShortcut::activated);

    // Outside fullscreen a box with text is emptied, and the whole list comes back.
    w->search_edit->setFocus();
    QTest::keyClicks(w->search_edit, "tone");
    // Typing does not filter the list at once, so the row count is awaited. Only tone.wav of the
    // two files matches.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->model->rowCount() == 1; }, WAIT_MS));
    key(w->search_edit, Qt::Key_Escape);
    EXPECT_EQ(w->search_edit->text(), "");
    EXPECT_EQ(taken.count(), 0);
    EXPECT_FALSE(w->_is_fullscreen);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), w->search_edit);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->model->rowCount() == 2; }, WAIT_MS));
    EXPECT_EQ(w->playlist_count_label->text(), "2 items");

    // In an empty box Escape is the window's, as elsewhere: outside fullscreen it does nothing.
    key(w->search_edit, Qt::Key_Escape);
    EXPECT_EQ(taken.count(), 1);
    EXPECT_FALSE(w->_is_fullscreen);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), w->search_edit);

    // In fullscreen, with text in the drawer's box, Escape leaves fullscreen and the text stays.
    w->_toggle_fullscreen();
    ASSERT_TRUE(w->_is_fullscreen);
    key(w.get(), Qt::Key_F, Qt::ControlModifier);  // opens the drawer, the box takes the keys
    ASSERT_EQ(QApplication::focusWidget(), w->search_edit);
    QTest::keyClicks(w->search_edit, "clip");
    key(w->search_edit, Qt::Key_Escape);
    EXPECT_EQ(taken.count(), 2);
    EXPECT_FALSE(w->_is_fullscreen);
    EXPECT_EQ(w->search_edit->text(), "clip");
}

TEST(Shortcuts, KeyEReportsSharpeningOffInSettings)
{
    auto w = window(R"({"enhance": "off"})");
    ASSERT_TRUE(windowsupport::shown_active(w.get()));
    key(w.get(), Qt::Key_E);
    EXPECT_EQ(status(*w), "Picture sharpening is off in Settings (Playback > Picture sharpening).");
}

TEST(Shortcuts, AMediaKeyActsWhileAnotherWindowOfTheProgramIsActiveAndFDoesNot)
{
    auto w = window();
    ASSERT_TRUE(windowsupport::shown_active(w.get()));
    windowsupport::settle();
    int filter_asked = 0;
    w->_media_filter.clock = [&filter_asked] {
        ++filter_asked;
        return 0.0;
    };
    QDialog other;
    // Once this dialog is active, the F shortcut no longer applies, as its context is the main
    // window. The media keys have the application context and still fire.
    ASSERT_TRUE(windowsupport::shown_active(&other));
    key(&other, Qt::Key_F);
    key(&other, Qt::Key_Space);
    EXPECT_FALSE(w->_is_fullscreen);
    key(&other, Qt::Key_MediaNext);
    EXPECT_GT(filter_asked, 0);
}

// ---- The window's own keys -------------------------------------------------------------------

TEST(WindowKeys, SpaceArrowsPageKeysAndTheirModifiers)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    ASSERT_TRUE(windowsupport::shown_active(w.get()));
    fill(*w, {"long.flac", "tone.wav", "tagged.mp3"});
    // With the focus on the list, Up and Down would move its current row instead of changing the
    // volume.
    w->video->setFocus();

    // Space: play from the first row.
    key(w.get(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->current_index() == 0 && busy(*w); }, WAIT_MS));
    player::set_property(w->player, "pause", true);
    ASSERT_TRUE(at(*w, 100)) << position(*w);

    // Right and Left: 5 s each way; a keypad arrow is the same key.
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        // The absolute position after the press, so each row builds on the one before. From 100
        // the first three give 105, 110 and 105, and the last four, with modifiers that must not
        // seek, have to stay at 105.
        double expected;
    } seeks[] = {
        {Qt::Key_Right, Qt::NoModifier, 105},      {Qt::Key_Right, Qt::KeypadModifier, 110},
        {Qt::Key_Left, Qt::NoModifier, 105},       {Qt::Key_Right, Qt::ShiftModifier, 105},
        {Qt::Key_Right, Qt::AltModifier, 105},     {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, 105},
        {Qt::Key_Space, Qt::ShiftModifier, 105},
    };
    w->_status("before");
    for (const auto &s : seeks) {
        key(w.get(), s.key, s.mods);
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(position(*w) - s.expected) < 1.0; }, WAIT_MS))
            << s.key << " " << s.mods.toInt() << ": " << position(*w);
        // For a key that must not seek, the wait above is satisfied at once because the position
        // is already right. The pause and the second check catch a seek that arrives late.
        QTest::qWait(50);
        EXPECT_NEAR(position(*w), s.expected, 1.0);
    }
    EXPECT_EQ(player::get_flag(w->player, "pause").value, true);  // Shift+Space did not play
    EXPECT_EQ(status(*w), "before");                              // nor did Ctrl+Shift+Left step a chapter

    // Up and Down: the volume slider in steps of 5, clamped at its ends.
    QSignalSpy changes(w->volume_slider, &QSlider::valueChanged);
    w->volume_slider->setValue(90);
    key(w.get(), Qt::Key_Up);
    key(w.get(), Qt::Key_Up, Qt::KeypadModifier);
    EXPECT_EQ(w->volume_slider->value(), 100);
    EXPECT_EQ(player::get_double(w->player, "volume").value, 100.0);
    // The two presses went from 90 over 95 to 100. A third is clamped to the same value, and a
    // slider emits valueChanged only when its value really changes.
    changes.clear();
    key(w.get(), Qt::Key_Up);
    EXPECT_EQ(changes.count(), 0);
    key(w.get(), Qt::Key_Down);
    EXPECT_EQ(w->volume_slider->value(), 95);
    w->volume_slider->setValue(3);
    key(w.get(), Qt::Key_Down);
    // 3 - 5 would be -2, which the slider clamps to 0.
    EXPECT_EQ(w->volume_slider->value(), 0);

    // Page Down and Page Up: the next and previous tracks.
    key(w.get(), Qt::Key_PageDown);
    EXPECT_EQ(w->current_index(), 1);
    key(w.get(), Qt::Key_PageDown);
    EXPECT_EQ(w->current_index(), 2);
    key(w.get(), Qt::Key_PageUp);
    EXPECT_EQ(w->current_index(), 1);

    // Ctrl with an arrow (also from the keypad): a chapter step.
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy(*w) && engine_text(*w, "path") == media_file("tone.wav"); }, WAIT_MS));
    w->_status("before");
    key(w.get(), Qt::Key_Right, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(status(*w), "This file has no chapters.");
}

TEST(WindowKeys, BackAndBackspaceCloseTheDrawerThenLeaveFullscreen)
{
    auto w = window();
    ASSERT_TRUE(windowsupport::shown_active(w.get()));
    windowsupport::settle();
    w->video->setFocus();

    // A normal window: nothing, with or without modifiers.
    for (const Qt::KeyboardModifiers mods : {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier})
        key(w.get(), Qt::Key_Backspace, mods);
    key(w.get(), Qt::Key_Back);
    EXPECT_FALSE(w->_is_fullscreen);
    EXPECT_TRUE(w->_panel_wanted);

    // Fullscreen with the drawer open: the drawer first, then fullscreen.
    w->_is_fullscreen = true;
    // Both flags are set by hand, so the window never really enters fullscreen. That is enough
    // here, because the outcome of the keys is read from the same flags.
    w->_fs_drawer_wanted = true;
    key(w.get(), Qt::Key_Backspace, Qt::ShiftModifier);  // falls to the base class
    EXPECT_TRUE(w->_fs_drawer_wanted);
    EXPECT_TRUE(w->_is_fullscreen);
    key(w.get(), Qt::Key_Backspace);
    EXPECT_FALSE(w->_fs_drawer_wanted);
    EXPECT_TRUE(w->_is_fullscreen);
    // The remote's Back key acts with any modifiers.
    key(w.get(), Qt::Key_Back, Qt::ControlModifier);
    EXPECT_FALSE(w->_is_fullscreen);
}

TEST(WindowKeys, TheListKeepsUpAndDownAndHandsSpaceAndArrowsToTheWindow)
{
    auto w = window();
    ASSERT_TRUE(windowsupport::shown_active(w.get()));
    fill(*w, {"long.flac", "tone.wav", "tagged.mp3"});
    w->playlist->setFocus();
    w->playlist->setCurrentIndex(w->model->index(0, 0));
    // In the window Up and Down change the volume, so an unchanged slider shows that the list kept
    // these keys to itself.
    const int volume = w->volume_slider->value();

    key(w->playlist, Qt::Key_Down);
    EXPECT_EQ(w->playlist->currentIndex().row(), 1);
    EXPECT_EQ(w->volume_slider->value(), volume);
    key(w->playlist, Qt::Key_Up);
    EXPECT_EQ(w->playlist->currentIndex().row(), 0);
    EXPECT_EQ(w->volume_slider->value(), volume);

    key(w->playlist, Qt::Key_Space);
    // A file can count as loaded before it has a position, and position() gives -1 until then, so
    // both are awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy(*w) && position(*w) >= 0; }, WAIT_MS));
    player::set_property(w->player, "pause", true);
    ASSERT_TRUE(at(*w, 50, 0.5)) << position(*w);
    // The seek above may be off by half a second, so the 5 s step is measured from where the
    // engine really stands.
    const double before = position(*w);
    key(w->playlist, Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(position(*w) - before - 5) < 1.0; }, WAIT_MS)) << position(*w);
}

// ---- A-B loop --------------------------------------------------------------------------------

TEST(AbLoop, BSetsTheStartThenTheEndThenEndsTheLoopWithTicksAndEngineValues)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, {"long.flac", "tone.wav"});

    // Nothing loaded: nothing at all.
    w->_status("before");
    w->toggle_ab_loop();
    EXPECT_EQ(status(*w), "before");
    EXPECT_FALSE(w->_ab_a.has_value());

    ASSERT_TRUE(loaded_at(*w, 0, 10));
    // Each call is one press of B. Without a start it sets A; with a start only it sets B, or
    // moves A if the end comes too soon; with both set it ends the loop.
    w->toggle_ab_loop();
    EXPECT_EQ(status(*w), "A-B repeat: start set. Press B again at the end of the part.");
    EXPECT_NEAR(w->_ab_a.value_or(-1), 10.0, 0.01);
    EXPECT_NEAR(player::get_double(w->player, "ab-loop-a").value.value_or(-1), *w->_ab_a, 1e-6);
    EXPECT_EQ(engine_text(*w, "ab-loop-b"), "no");
    // Until the length is known there is nothing to place the tick against.
    EXPECT_EQ(w->progress_slider->ab_marks(), ClickSeekSlider::AbMarks{});
    w->_update_chapters(1300);  // the poll, once the length is known
    ASSERT_TRUE(w->progress_slider->ab_marks().a.has_value());
    // Ticks are fractions of the length, so A at 10 s of 1300 s sits at about 0.0077.
    EXPECT_DOUBLE_EQ(*w->progress_slider->ab_marks().a, *w->_ab_a / 1300);

    // Only 0.1 s after A, which is too short a part: the press moves A here and leaves B unset.
    // The next test accepts a gap of 0.6 s, so the smallest allowed part lies between the two.
    ASSERT_TRUE(at(*w, 10.1));
    w->toggle_ab_loop();
    EXPECT_EQ(status(*w), "A-B repeat: the end must come after the start; start set again here.");
    EXPECT_NEAR(w->_ab_a.value_or(0), 10.1, 0.01);
    EXPECT_FALSE(w->_ab_b.has_value());

    ASSERT_TRUE(at(*w, 30));
    w->toggle_ab_loop();
    EXPECT_EQ(status(*w), "A-B repeat on: the part repeats. Press B again to stop.");
    EXPECT_NEAR(player::get_double(w->player, "ab-loop-a").value.value_or(0), 10.1, 0.01);
    EXPECT_NEAR(player::get_double(w->player, "ab-loop-b").value.value_or(0), 30.0, 0.01);
    const ClickSeekSlider::AbMarks ticks = w->progress_slider->ab_marks();
    ASSERT_TRUE(ticks.a && ticks.b);
    // A tolerance of 1e-5 of the length is 0.013 s here, just above the 0.01 s allowed for the
    // engine's values.
    EXPECT_NEAR(*ticks.a, 10.1 / 1300, 1e-5);
    EXPECT_NEAR(*ticks.b, 30.0 / 1300, 1e-5);

    w->toggle_ab_loop();
    EXPECT_EQ(status(*w), "A-B repeat off.");
    EXPECT_EQ(engine_text(*w, "ab-loop-a"), "no");
    EXPECT_EQ(engine_text(*w, "ab-loop-b"), "no");
    EXPECT_EQ(w->progress_slider->ab_marks(), ClickSeekSlider::AbMarks{});
}

TEST(AbLoop, TheEngineRepeatsThePartAndANewTrackEndsTheLoopSilently)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, {"long.flac", "tone.wav"});
    ASSERT_TRUE(loaded_at(*w, 0, 1.0));
    w->_update_chapters(1300);
    w->toggle_ab_loop();
    ASSERT_TRUE(at(*w, 1.6));
    w->toggle_ab_loop();
    ASSERT_TRUE(w->_ab_b.has_value());
    // Back inside the part from 1.0 to 1.6, so that playback runs into B from before it.
    ASSERT_TRUE(at(*w, 1.2));

    // Playing on: the position goes past B only to come back to A.
    player::set_property(w->player, "pause", false);
    double highest = 0;
    bool wrapped = false;
    double last = position(*w);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const double now = position(*w);
            highest = std::max(highest, now);
            // A drop of more than 0.2 s between two polls counts as the jump back. The real one is
            // about 0.6 s, from 1.6 to 1.0, so small wobbles in the reported position are not
            // mistaken for it.
            wrapped = wrapped || now < last - 0.2;
            last = now;
            return wrapped;
        },
        WAIT_MS));
    // B lies at 1.6, and the other 0.2 s allow for a position reported slightly late.
    EXPECT_LT(highest, 1.8);

    // Another track: the loop ends without a word, the ticks go.
    w->_status("before");
    // Nothing waits between this call and the checks, so the loop has to be ended within
    // play_index() itself, in the window and in the engine alike.
    w->play_index(1);
    EXPECT_FALSE(w->_ab_a.has_value());
    EXPECT_FALSE(w->_ab_b.has_value());
    EXPECT_EQ(engine_text(*w, "ab-loop-a"), "no");
    EXPECT_EQ(engine_text(*w, "ab-loop-b"), "no");
    EXPECT_EQ(w->progress_slider->ab_marks(), ClickSeekSlider::AbMarks{});
    EXPECT_FALSE(status(*w).startsWith("A-B"));
}

// ---- Chapters --------------------------------------------------------------------------------

TEST(Chapters, ThreeChaptersAreReadOnceTickedAndSteppedThrough)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    ASSERT_TRUE(windowsupport::shown_active(w.get()));
    fill(*w, {"chapters.mka", "long.flac"});

    // Nothing loaded: silent.
    w->_status("before");
    w->chapter_step(1);
    EXPECT_EQ(status(*w), "before");
    // No chapter ticks before a length is known.
    EXPECT_TRUE(w->progress_slider->marks().empty());

    ASSERT_TRUE(loaded_at(*w, 0, 59.8));
    // A length that is not known yet is an empty optional, which compares as less than any number,
    // so the wait simply goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player::get_double(w->player, "duration").value > 179; }, WAIT_MS));
    w->_update_chapters(180);
    EXPECT_EQ(w->_chapters_for, std::optional<QString>(media_file("chapters.mka")));
    EXPECT_EQ(w->_chapter_times, std::vector<double>({0.0, 60.0, 120.0}));
    // Three chapters give two ticks, as the one starting at 0 gets none. The others lie at 60/180
    // and 120/180.
    ASSERT_EQ(w->progress_slider->marks().size(), 2u);
    EXPECT_DOUBLE_EQ(w->progress_slider->marks()[0], 1.0 / 3);
    EXPECT_DOUBLE_EQ(w->progress_slider->marks()[1], 2.0 / 3);

    // Next passes over a start 0.5 s or less ahead.
    const struct {
        // Going back depends on how far into the chapter the engine is. At 125, 5 s in, it returns
        // to the chapter's own start at 120; at 122, only 2 s in, it goes on to the previous one
        // at 60. At 1 s there is no earlier chapter, so it lands on 0.
        double from;
        int direction;
        double to;  // where the engine is afterwards
        const char *text;
    } steps[] = {
        {59.8, 1, 120, "Chapter 3 of 3"},        {125, 1, 125, "No next chapter."},
        {125, -1, 120, "Chapter 3 of 3"},        {122, -1, 60, "Chapter 2 of 3"},
        {1, -1, 0, "Chapter 1 of 3"},            {61, 1, 120, "Chapter 3 of 3"},
    };
    for (const auto &s : steps) {
        ASSERT_TRUE(at(*w, s.from)) << s.from;
        if (s.direction > 0)
            key(w.get(), Qt::Key_Right, Qt::ControlModifier);
        else
            key(w.get(), Qt::Key_Left, Qt::ControlModifier);
        EXPECT_EQ(status(*w), s.text) << s.from << " " << s.direction;
        // The status is there as soon as the key is handled, but the engine's seek takes time, so
        // only the position is awaited.
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(position(*w) - s.to) < 0.05; }, WAIT_MS))
            << s.from << " " << s.direction << ": " << position(*w);
    }

    // A first chapter that starts later: nowhere to go back to.
    w->_chapter_times = {30.0, 90.0};
    // 10 s lies before the first start at 30 s, so a step back finds no chapter to go to.
    ASSERT_TRUE(at(*w, 10));
    w->chapter_step(-1);
    EXPECT_EQ(status(*w), "This is the first chapter.");

    // Another track forgets them; its own (none) are read when its length is known.
    w->play_index(1);
    EXPECT_FALSE(w->_chapters_for.has_value());
    EXPECT_TRUE(w->_chapter_times.empty());
    EXPECT_TRUE(w->progress_slider->marks().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy(*w) && engine_text(*w, "path") == media_file("long.flac"); }, WAIT_MS));
    w->_update_chapters(1300);
    // The path is recorded even though the file has no chapters. That tells "read, and none found"
    // apart from "not read yet", which the empty value after the track change stood for.
    EXPECT_EQ(w->_chapters_for, std::optional<QString>(media_file("long.flac")));
    w->chapter_step(1);
    EXPECT_EQ(status(*w), "This file has no chapters.");
}

TEST(Chapters, ThePollReadsThemOnceTheLengthIsKnown)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, {"chapters.mka"});
    w->play_index(0);
    // _update_chapters() is not called by hand here, so the chapters can only come from the
    // window's own polling while the file plays.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_chapter_times.size() == 3; }, WAIT_MS));
    EXPECT_EQ(w->_chapters_for, std::optional<QString>(media_file("chapters.mka")));
    EXPECT_EQ(w->progress_slider->marks().size(), 2u);
}
