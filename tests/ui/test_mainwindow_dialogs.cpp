// The window's dialog openers (offscreen): the modal Help and About windows
// inside the modal guard, the one modeless settings window and the guard it
// holds exactly once, the simple setter, the interface size and the restart
// for it, and the settings window built from a real window's state.
#include "ui/mainwindow.h"

#include "core/json.h"
#include "core/paths.h"
#include "core/screensize.h"
#include "core/settings.h"
#include "dialog_testing.h"
#include "support/testsupport.h"
#include "ui/dialogs.h"
#include "ui/widgets.h"
#include "window_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <functional>
#include <memory>

// Each test builds a real MediaWindow with window_with, calls one of its openers or setters, and
// then reads the window's members, the dialog's widgets and settings.json. Modal openers do not
// return until their dialog has closed, so checks on an open dialog go into a callback handed to
// when_modal_opens before the call. The settings window returns at once and is driven directly.
// guard_of takes a snapshot of the modal guard, which must rise while a dialog is open and fall
// back afterwards. Closed dialogs are deleted later by the event loop, so tests watch them through
// a QPointer and wait.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using dialog_testing::button_named;
using dialog_testing::when_modal_opens;
using windowsupport::shown_active;

// The variable exists only so that the registration runs during static initialisation, before the
// tests start. GoogleTest takes ownership of the environment, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

// Lets a test write its settings as a short brace list; the members are set one by one in the
// order given.
json::Object object_of(const std::vector<json::Member> &members)
{
    json::Object object;
    for (const auto &[name, value] : members)
        object.set(name, value);
    return object;
}

// A window made with these settings in settings.json (the rest default).
std::unique_ptr<MediaWindow> window_with(const std::vector<json::Member> &saved = {}, double running_scale = 1.0)
{
    // The settings must be on disk before the window is constructed, because that is where it
    // takes its starting values from. An empty list is saved as well, so what an earlier test left
    // in the shared data folder does not carry over.
    settings::save_settings(object_of(saved));
    auto window = std::make_unique<MediaWindow>(running_scale);
    // The player can be null, so code that touches the engine checks it first. With mpv's "null"
    // audio output the tests need no sound device.
    if (window->player)
        player::set_prop(window->player, "ao", "null");
    // Fixes the platform whatever machine runs the tests. Tests for "win32" overwrite it before
    // they open a dialog.
    window->platform_name = QStringLiteral("linux");
    return window;
}

// Raw bytes rather than parsed values, so a before-and-after comparison also notices a rewrite
// that only changes order or layout. A file that cannot be opened gives an empty array.
QByteArray settings_file()
{
    QFile file(settings::settings_path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Loads the file anew on each call, so it shows what was really saved and not what the window
// holds in memory. A key that is absent gives a default json::Value.
json::Value saved(const QString &key)
{
    for (const auto &[name, value] : settings::load_settings()) {
        if (name == key)
            return value;
    }
    return {};
}

// Depth and flag are compared as one value, so a guard that counts down to 0 but leaves the active
// flag set still fails.
struct GuardState {
    int depth;
    bool active;
    friend bool operator==(const GuardState &, const GuardState &) = default;
};

// Copies the values at the moment of the call. To see the guard held by a modal dialog, call it
// inside the when_modal_opens callback; after the opener returns the guard has already been left.
GuardState guard_of(const MediaWindow &w)
{
    return {w._modal_depth, w._dialog_active};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// GuardState. Without it a failure would print only the bytes.
void PrintTo(const GuardState &s, std::ostream *os)
{
    *os << "{depth " << s.depth << ", active " << s.active << "}";
}

}  // namespace

// ---- Help and About --------------------------------------------------------------------------------

TEST(DialogOpeners, HelpAndAboutRunModallyInsideTheGuard)
{
    auto w = window_with();
    // show_help and show_shortcuts share one dialog class and differ in the tab they start on. A
    // tab of -1 skips the tab check, as for the About window.
    const struct {
        std::function<void()> open;
        const char *class_name;
        int tab;
    } openers[] = {
        {[&] { w->show_help(); }, "HelpDialog", 0},
        {[&] { w->show_shortcuts(); }, "HelpDialog", 1},
        {[&] { w->show_about(); }, "AboutDialog", -1},
    };
    for (const auto &o : openers) {
        SCOPED_TRACE(o.class_name);
        // Both results live outside the callback because they are checked after the opener has
        // returned, when the dialog may already be gone.
        QPointer<QDialog> seen;
        GuardState inside{};
        when_modal_opens(
            [&](QDialog *dialog) {
                seen = dialog;
                inside = guard_of(*w);
                EXPECT_EQ(dialog->parent(), w.get());
                EXPECT_TRUE(dialog->isModal());
                // The meta-object gives the class of the actual object, so this tells the two
                // dialogs apart without a cast.
                EXPECT_STREQ(dialog->metaObject()->className(), o.class_name);
                if (o.tab >= 0) {
                    EXPECT_EQ(dialog->findChild<QTabWidget *>()->currentIndex(), o.tab);
                }
            },
            w.get());
        o.open();  // returns when the window has closed
        // One level deep while the dialog was open, then back to zero as soon as the opener
        // returns, with no event loop pass in between.
        EXPECT_EQ(inside, (GuardState{1, true}));
        EXPECT_EQ(guard_of(*w), (GuardState{0, false}));
        // The QPointer turns null when the dialog is destroyed, and qWaitFor runs the event loop
        // that a deferred deletion needs. A dialog merely hidden would stay a child of the window
        // and fail here.
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.isNull(); }, 5000)) << "the dialog was not deleted";
    }
}

TEST(DialogOpeners, HelpSpeaksOfThePlatformTheWindowRunsOn)
{
    for (const char *platform : {"linux", "win32"}) {
        SCOPED_TRACE(platform);
        auto w = window_with();
        // Set after construction and before the help opens, so both texts can be tested on one
        // machine.
        w->platform_name = QString::fromLatin1(platform);
        const bool is_linux = QLatin1String(platform) == QLatin1String("linux");
        // Both ways in must show the same first page, even though show_shortcuts starts on the
        // second tab.
        for (const bool shortcuts : {false, true}) {
            QString how_to;
            when_modal_opens(
                [&](QDialog *dialog) {
                    auto *tabs = dialog->findChild<QTabWidget *>();
                    // Read from page 0 whatever tab is current. The cast is unchecked and relies
                    // on that page being a QTextBrowser; the text is copied while the dialog still
                    // exists.
                    how_to = static_cast<QTextBrowser *>(tabs->widget(0))->toPlainText();
                },
                w.get());
            if (shortcuts)
                w->show_shortcuts();
            else
                w->show_help();
            // The expected HTML goes through a QTextDocument so that both sides have had the same
            // conversion to plain text. The raw HTML would not match what toPlainText returns.
            QTextDocument wanted;
            wanted.setHtml(dialogs::how_to_html(is_linux));
            EXPECT_EQ(how_to, wanted.toPlainText());
            // The comparison above would also hold if how_to_html ignored its argument. This
            // sentence must appear for "win32" and be absent for "linux", which proves that the
            // two texts differ.
            EXPECT_EQ(how_to.contains(QStringLiteral("Windows then shows its own page")), !is_linux);
        }
    }
}

TEST(DialogOpeners, HelpSaysWhereThisRunKeepsItsFiles)
{
    // This run keeps its files in the folder that ORVO_DATA_DIR names (the
    // test's own), not next to the program.
    const QString named = qEnvironmentVariable("ORVO_DATA_DIR");
    // A precondition: the first sentence looked for below applies only when the named folder is in
    // use.
    ASSERT_TRUE(paths::data_dir_is_portable());
    auto w = window_with();
    w->platform_name = QStringLiteral("linux");
    // Opens the help afresh on each call, so the second call shows the data folder as it stands
    // after the change further down.
    const auto help_text = [&] {
        QString how_to;
        when_modal_opens(
            [&](QDialog *dialog) {
                how_to = static_cast<QTextBrowser *>(dialog->findChild<QTabWidget *>()->widget(0))->toPlainText();
            },
            w.get());
        w->show_help();
        return how_to;
    };
    QString how_to = help_text();
    EXPECT_TRUE(how_to.contains("It keeps its settings and a small log in the folder that ORVO_DATA_DIR names, "
                                + QDir::toNativeSeparators(named) + ". "))
        << how_to.toStdString();
    EXPECT_FALSE(how_to.contains("next to the ORVO program")) << how_to.toStdString();

    // A named folder that cannot be written (a file stands where its parent
    // would be): the help names that folder, not the program's.
    QTemporaryDir dir;
    // A folder cannot be created beneath a regular file, whoever runs the test. Removing write
    // permission instead would not stop an administrator account.
    QFile blocker(dir.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unwritable = dir.filePath("not-a-folder/Data");
    // The variable has to change before init_data_dir, which works out the folder again from it.
    qputenv("ORVO_DATA_DIR", QFile::encodeName(unwritable));
    // Kept in a variable and asserted only after the old folder is back. A failing ASSERT leaves
    // the test at once, and the tests that follow would then run with the unwritable folder.
    const bool portable = paths::init_data_dir().portable;
    how_to = help_text();
    qputenv("ORVO_DATA_DIR", QFile::encodeName(named));
    ASSERT_TRUE(paths::init_data_dir().portable);  // as the test began
    ASSERT_FALSE(portable);
    EXPECT_TRUE(how_to.contains("The folder that ORVO_DATA_DIR names (" + unwritable
                                + ") cannot be written to, so it keeps its settings in "))
        << how_to.toStdString();
    EXPECT_FALSE(how_to.contains("The ORVO folder cannot be written to")) << how_to.toStdString();
}

TEST(DialogOpeners, AboutNamesTheWindowsOwnEngine)
{
    auto w = window_with();
    QString info;
    when_modal_opens(
        [&](QDialog *dialog) { info = static_cast<AboutDialog *>(dialog)->info_text; }, w.get());
    w->show_about();
    // Asks about this window's own player. Without a player only the "mpv" prefix check is
    // skipped; the full text is still compared below.
    const QString engine = dialogs::describe_engine(w->player);
    if (w->player) {
        EXPECT_TRUE(engine.startsWith("Playback engine: mpv "));
    }
    EXPECT_EQ(info, dialogs::version_info(engine, dialogs::toolkit_text(), dialogs::system_text(),
                                          screensize::screen_report()));
}

// ---- The settings window ----------------------------------------------------------------------------

TEST(SettingsWindow, OneAtATimeBroughtToTheFront)
{
    auto w = window_with();
    QDialog *first = w->show_settings();
    ASSERT_NE(first, nullptr);
    // The window remembers the dialog it returned, which is how a second call can find it again.
    EXPECT_EQ(w->_settings_dialog.data(), first);
    EXPECT_EQ(first->parent(), w.get());
    EXPECT_FALSE(first->isModal());
    EXPECT_TRUE(first->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(first->isVisible());
    // The settings window is not modal, yet it counts as one level of the guard for as long as it
    // is open.
    EXPECT_EQ(guard_of(*w), (GuardState{1, true}));

    // Minimised, then asked for again: the same window comes back, restored;
    // no second window and no second guard.
    first->setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(w->show_settings(), first);
    EXPECT_FALSE(first->windowState() & Qt::WindowMinimized);
    // Counting the children catches a second window that was created but not returned.
    EXPECT_EQ(w->findChildren<SettingsDialog *>().size(), 1);
    EXPECT_EQ(guard_of(*w), (GuardState{1, true}));

    // The guard and the remembered pointer are checked straight after the close, before the event
    // loop has deleted the dialog, so neither may depend on that deletion.
    first->close();
    EXPECT_EQ(guard_of(*w), (GuardState{0, false}));
    EXPECT_TRUE(w->_settings_dialog.isNull());
    // Taking a QPointer after the close works because WA_DeleteOnClose only schedules the
    // deletion; the object is still there at this point.
    QPointer<QDialog> old(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return old.isNull(); }, 5000));
    QDialog *second = w->show_settings();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(w->_settings_dialog.data(), second);
    EXPECT_EQ(guard_of(*w), (GuardState{1, true}));
    second->close();
}

TEST(SettingsWindow, TheGuardIsLeftExactlyOnceHoweverTheWindowGoes)
{
    // The ways differ in what the dialog reports. Accept, reject and close go through the dialog's
    // closing, while the last two destroy it while it is still open, so the guard must be left on
    // destruction too.
    const struct {
        const char *how;
        std::function<void(QDialog *)> close;
    } ways[] = {
        {"Close (accept)", [](QDialog *d) { button_named(*d, QStringLiteral("Close"))->click(); }},
        {"Esc (reject)", [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"the title bar's close", [](QDialog *d) { d->close(); }},
        {"deleted without closing", [](QDialog *d) { delete d; }},
        {"deleted later without closing", [](QDialog *d) { d->deleteLater(); }},
    };
    auto w = window_with();
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        // Another dialog's guard stays held meanwhile: a second exit would take it too.
        auto outer = w->_modal();
        QPointer<QDialog> dialog(w->show_settings());
        ASSERT_FALSE(dialog.isNull());
        // Two levels: the outer guard and the settings window's own.
        EXPECT_EQ(guard_of(*w), (GuardState{2, true}));
        way.close(dialog.data());
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000));
        QTest::qWait(1);  // anything queued after the deletion
        // One level must remain, the outer one. If both the closing and the deletion left the
        // guard, the depth would already be 0 here.
        EXPECT_EQ(guard_of(*w), (GuardState{1, true}));
        EXPECT_TRUE(w->_settings_dialog.isNull());
        outer.reset();
        EXPECT_EQ(guard_of(*w), (GuardState{0, false}));
    }
}

TEST(SettingsWindow, InFullscreenClosingItGivesTheFocusToTheVideo)
{
    for (const bool fullscreen : {true, false}) {
        SCOPED_TRACE(fullscreen ? "fullscreen" : "window");
        auto w = window_with();
        // Qt gives keyboard focus only inside an active window, so hasFocus would mean nothing
        // without this.
        ASSERT_TRUE(shown_active(w.get()));
        // Only the flag is set; the window is not really made fullscreen. It is cleared again
        // before the window is destroyed at the end of the round.
        w->_is_fullscreen = fullscreen;
        QDialog *dialog = w->show_settings();
        // Puts the focus on a known widget other than the video, so a focus found on the video
        // afterwards can only come from closing the dialog.
        w->search_edit->setFocus();
        dialog->reject();
        if (fullscreen) {
            EXPECT_TRUE(w->video->hasFocus());
        } else {
            EXPECT_FALSE(w->video->hasFocus());
        }
        w->_is_fullscreen = false;
    }
}

TEST(SettingsWindow, ThePlatformChoosesTheSecondSection)
{
    for (const char *platform : {"linux", "win32"}) {
        SCOPED_TRACE(platform);
        auto w = window_with();
        // Must come before show_settings, because the dialog chooses its rows as it is built.
        w->platform_name = QString::fromLatin1(platform);
        auto *dialog = static_cast<SettingsDialog *>(w->show_settings());
        const bool is_linux = QLatin1String(platform) == QLatin1String("linux");
        // Rows that belong to the other platform are not created, and their pointers stay null.
        // Code using these members has to check them first.
        EXPECT_EQ(dialog->menu_entry != nullptr, is_linux);
        EXPECT_EQ(dialog->exclusive_output != nullptr, is_linux);
        EXPECT_EQ(dialog->folder_verb != nullptr, !is_linux);
        EXPECT_EQ(dialog->follow_contrast != nullptr, !is_linux);
        // The cast compares like with like: a base class pointer can hold a different address from
        // the pointer to the whole window.
        EXPECT_EQ(dialog->win, static_cast<dialogs::WindowLink *>(w.get()));
        dialog->close();
    }
}

TEST(SettingsWindow, RowsStartFromTheWindowsStateAndOpeningChangesNothing)
{
    auto w = window_with({{"gapless", true},
                          {"log_mode", QStringLiteral("keep")},
                          {"subtitle_scale", 0.9},
                          {"video_size", QStringLiteral("fill")},
                          {"ui_scale", 1.1},
                          {"keep_speed", false},
                          {"remove_played", true}});
    // Set on the window and not in the settings, so the contrast row must show the window's state
    // and not the saved value.
    w->_high_contrast = true;  // as a system contrast theme makes it
    w->_set_startup_box(true);
    // The snapshots are taken after the setup above, so only what opening and closing the dialog
    // does can make them differ.
    const QByteArray before = settings_file();
    const settings::EffectiveSettings settings_before = w->settings;
    const QString status_before = w->status_label->text();

    // The first round leaves by reject and the second by accept. Neither may save anything when no
    // row was touched.
    for (int round = 0; round < 2; ++round) {
        auto *dialog = static_cast<SettingsDialog *>(w->show_settings());
        EXPECT_TRUE(dialog->hc->isChecked());
        EXPECT_TRUE(dialog->gapless->isChecked());
        EXPECT_FALSE(dialog->keep_speed->isChecked());
        EXPECT_TRUE(dialog->remove_played->isChecked());
        EXPECT_TRUE(dialog->startup->isChecked());
        EXPECT_EQ(dialog->log_mode->currentText(), "Keep the last run");
        EXPECT_EQ(dialog->sub_size->currentText(), "Small");
        EXPECT_EQ(dialog->video_size->currentText(), "Fill (cropped)");
        // The list falls back to its first row for a size it does not offer. The comparisons after
        // the loop prove that showing this row does not replace the saved 1.1.
        EXPECT_EQ(dialog->scale->currentIndex(), 0);  // 1.1 is no row
        EXPECT_EQ(dialog->media_note->text(), w->media_controls_status_text());
        if (round == 0)
            dialog->reject();
        else
            dialog->accept();
        QTest::qWait(1);
    }
    EXPECT_EQ(settings_file(), before);
    EXPECT_EQ(w->settings, settings_before);
    EXPECT_EQ(w->status_label->text(), status_before);
    EXPECT_TRUE(w->remove_played_checkbox->isChecked());
}

TEST(SettingsWindow, ItsBoxFollowsTheWindowPuttingItsStartupBoxRight)
{
    auto w = window_with();
    auto *dialog = static_cast<SettingsDialog *>(w->show_settings());
    EXPECT_FALSE(dialog->startup->isChecked());
    // Watches the window's own box. It has to stay at zero signals, which shows that the dialog's
    // box follows by some other means than toggled.
    QSignalSpy toggled(w->startup_checkbox, &QCheckBox::toggled);
    // A change that the window corrects by itself afterwards (a refused or
    // failed start-at-sign-in change): no toggled signal, the box follows.
    w->_set_startup_box(true);
    EXPECT_TRUE(dialog->startup->isChecked());
    w->_set_startup_box(false);
    EXPECT_FALSE(dialog->startup->isChecked());
    EXPECT_EQ(toggled.size(), 0);
    dialog->close();
    QPointer<QDialog> gone(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000));
    // The dialog's box has been destroyed by now, so a link still pointing at it would be used
    // after its deletion here.
    w->_set_startup_box(true);  // nothing left to follow it
    EXPECT_TRUE(w->startup_checkbox->isChecked());
}

TEST(SettingsWindow, ARefusedOrFailedStartAtSignInChangeShowsInItsBoxWithoutASecondCall)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("ORVO.exe"));
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. The path that program_file returns therefore exists.
    QFile(exe).open(QIODevice::WriteOnly);
    // Makes the window believe it is the built program. The inner lambda holds exe by reference,
    // so exe must outlive the windows that use it.
    const auto built = [&](ui::SystemCalls &c) {
        c.is_compiled = [] { return true; };
        c.program_file = [&] { return std::optional<QString>(exe); };
    };
    // Each case makes the change fail at a different point. In the first three the box is off, a
    // click turns it on and the window puts it back to off; in the last it is on, and the failed
    // removal puts it back to on.
    const struct {
        const char *what;
        const char *platform;
        std::function<void(ui::SystemCalls &)> system;
        bool on_before;  // also what the window puts back
        bool message_box;
    } cases[] = {
        {"Linux, no program file", "linux", [](ui::SystemCalls &c) { c.program_file = [] { return std::nullopt; }; },
         false, false},
        {"Windows, not the built program", "win32", [](ui::SystemCalls &c) { c.is_compiled = [] { return false; }; },
         false, true},
        {"Windows, the worker fails",
         "win32",
         [&](ui::SystemCalls &c) {
             // The common calls are filled in first and a single one is then replaced, so the
             // failure comes from writing the shortcut and not from an earlier check.
             built(c);
             c.write_shortcut = [](const QString &) { return SystemChangeResult{false, QStringLiteral("denied")}; };
         },
         false, true},
        {"Windows, the shortcut cannot be removed",
         "win32",
         [&](ui::SystemCalls &c) {
             built(c);
             c.remove_shortcut = [] { return std::optional<QString>(QStringLiteral("Access is denied")); };
         },
         true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto w = window_with();
        w->platform_name = QString::fromLatin1(c.platform);
        c.system(w->system_calls);
        // Done before the dialog opens and without a toggled signal, so the dialog starts from
        // this state and no change is requested yet.
        w->_set_startup_box(c.on_before);
        auto *dialog = static_cast<SettingsDialog *>(w->show_settings());
        ASSERT_EQ(dialog->startup->isChecked(), c.on_before);
        QSignalSpy toggled(w->startup_checkbox, &QCheckBox::toggled);
        // The handler is set up before the click, since a message box may open while click is
        // still running.
        bool box_shown = false;
        if (c.message_box)
            when_modal_opens([&](QDialog *) { box_shown = true; }, w.get());
        dialog->startup->click();
        // The window answers at once, or through its worker a little later.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return w->startup_checkbox->isChecked() == c.on_before && !w->_startup_busy; }, 30000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->startup->isChecked() == c.on_before; }, 5000));
        EXPECT_EQ(box_shown, c.message_box);
        // The click toggles the window's box once, and putting it back is silent. A count of 2
        // would mean that the correction was itself taken as a new request.
        EXPECT_EQ(toggled.size(), 1);  // one change asked for, no second one
        dialog->close();
    }
}

TEST(SettingsWindow, ThePlayerKeepsWorkingWhileItIsOpen)
{
    auto w = window_with();
    ASSERT_TRUE(shown_active(w.get()));
    QDialog *dialog = w->show_settings();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_FALSE(dialog->isModal());
    // No modal window at all may be active, or the main window would receive no input.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The change has to reach both the label and, if there is a player, mpv's own "volume"
    // property.
    w->volume_slider->setValue(40);
    EXPECT_EQ(w->volume_value_label->text(), "40%");
    if (w->player) {
        EXPECT_EQ(player::get_double(w->player, "volume").value, 40.0);
    }
    dialog->close();
}

TEST(SettingsWindow, GoesWithTheWindowThatOwnsIt)
{
    auto w = window_with();
    QPointer<QDialog> dialog(w->show_settings());
    // The dialog is a child of the window and is destroyed with it at once, so there is no wait
    // here. Its guard is still held when this happens.
    w.reset();
    EXPECT_TRUE(dialog.isNull());
}

// ---- Simple settings, the interface size, the restart -----------------------------------------------

TEST(SimpleSetting, StoresAndSavesOneKeyAndNothingElse)
{
    auto w = window_with({{"volume", 70}, {"sleep_fade", true}, {"upscaling", QStringLiteral("sharp")}});
    // A full copy in which only the named fields are changed alongside each call. Comparing the
    // whole structure shows that no other setting moved.
    settings::EffectiveSettings expected = w->settings;
    const QString status_before = w->status_label->text();

    w->set_simple_setting(QStringLiteral("keep_speed"), false);
    expected.keep_speed = false;
    EXPECT_EQ(w->settings, expected);
    EXPECT_EQ(saved("keep_speed"), json::Value(false));

    // Two calls in a row, with the file read only afterwards: the second save must keep what the
    // first one wrote.
    w->set_simple_setting(QStringLiteral("play_fullscreen"), true);
    w->set_simple_setting(QStringLiteral("sleep_fade"), false);
    expected.play_fullscreen = true;
    expected.sleep_fade = false;
    EXPECT_EQ(w->settings, expected);
    EXPECT_EQ(saved("play_fullscreen"), json::Value(true));
    EXPECT_EQ(saved("sleep_fade"), json::Value(false));
    // The file's other members stay as they were.
    EXPECT_EQ(saved("volume"), json::Value(70));
    EXPECT_EQ(saved("upscaling"), json::Value(QStringLiteral("sharp")));
    EXPECT_EQ(w->status_label->text(), status_before);
}

TEST(InterfaceSize, SavedAtOnceAndReportedOnlyWhenTheRunningSizeDiffers)
{
    const QString text = QStringLiteral("Interface size saved. It changes when ORVO restarts (Settings > Apply now).");
    // Worked out on the machine that runs the test, so the "automatic" rows hold on any screen.
    // Adding 0.5 gives a running size that is certain to differ.
    const double automatic = screensize::resolve_ui_scale(std::nullopt);
    // "Automatic" on a TV stands for 1.5: the scale it stands for counts, not
    // the setting's own value.
    const auto on_a_tv = [](std::optional<double> value) { return value.value_or(1.5); };
    // The running size is compared with the size that the choice resolves to. On a TV, no value
    // resolves to 1.5: running at 1.5 reports nothing, while running at 1.0 differs by 0.5 and is
    // reported. Choosing 1.005 at 1.0 differs by only 0.005 and stays silent.
    const struct {
        double running;
        std::optional<double> value;
        bool reported;
        bool tv = false;
    } cases[] = {
        {1.0, 1.25, true},
        {1.25, 1.25, false},
        {1.0, 1.0, false},
        {1.0, 1.005, false},  // within a hundredth
        {1.0, 2.0, true},
        {automatic, std::nullopt, false},
        {automatic + 0.5, std::nullopt, true},
        {1.5, std::nullopt, false, true},
        {1.0, std::nullopt, true, true},
        {1.5, 1.0, true, true},
        {1.5, 1.5, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value.value_or(-1) << " at " << c.running << (c.tv ? " on a TV" : ""));
        auto w = window_with({}, c.running);
        if (c.tv)
            w->resolve_ui_scale = on_a_tv;
        // Clears whatever the construction may have shown, so an empty label after the save means
        // that nothing was reported.
        w->status_label->clear();
        w->save_ui_scale(c.value);
        EXPECT_EQ(w->settings.ui_scale, c.value);
        // No value is stored as the word "auto" and not left out of the file; a chosen size is
        // stored as a number.
        EXPECT_EQ(saved("ui_scale"), c.value ? json::Value(*c.value) : json::Value(QStringLiteral("auto")));
        EXPECT_EQ(w->status_label->text(), c.reported ? text : QString());
        // Saving a size only stores it. The restart has to be asked for separately.
        EXPECT_FALSE(w->_restart_requested);
    }
}

TEST(InterfaceSize, RestartMarksTheRestartAndClosesTheWindow)
{
    auto w = window_with({{"restore_playlist", false}});
    ASSERT_TRUE(shown_active(w.get()));
    // Takes effect before it returns: the flags are set and the window is hidden without a pass of
    // the event loop.
    w->restart_for_new_size();
    EXPECT_TRUE(w->_restart_requested);
    EXPECT_TRUE(w->_closing);
    EXPECT_FALSE(w->isVisible());
}

TEST(InterfaceSize, ApplyNowClosesTheSettingsWindowThenRestarts)
{
    auto w = window_with();
    ASSERT_TRUE(shown_active(w.get()));
    auto *dialog = static_cast<SettingsDialog *>(w->show_settings());
    // Taken before the click, because the raw dialog pointer must not be relied on once Apply now
    // has closed the dialog.
    QPointer<QDialog> alive(dialog);
    // Row 4 is the size 2.0. Changing the row stores it at once, so the setting is already in
    // place before Apply now is clicked.
    dialog->scale->setCurrentIndex(4);
    EXPECT_EQ(w->settings.ui_scale, std::optional<double>(2.0));
    dialog->apply_scale->click();
    // Checked right after the click: the settings window must have given up its guard and its
    // place in the window by the time the main window has closed.
    EXPECT_EQ(guard_of(*w), (GuardState{0, false}));
    EXPECT_TRUE(w->_settings_dialog.isNull());
    EXPECT_TRUE(w->_restart_requested);
    EXPECT_FALSE(w->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
}
