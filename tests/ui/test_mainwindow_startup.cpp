// The window's start-at-sign-in box and its registration commands. The
// Windows road runs here with the system played by the test (the window's
// system calls replaced), so that the worker thread, the bridge, the box, the
// status line and the message boxes are the real ones; the Linux road writes
// the real autostart entry.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "core/settings.h"
#include "platform/platform_linux.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Drives a window whose system calls are replaced by recording functions, and compares the box,
// the status line, the message boxes and the recorded calls with what each step should leave. A
// tick of the box runs the writer on a worker, which a gate can hold so that the state in between
// can be checked; the result reaches the window only while the test runs the event loop. Message
// boxes are closed by a polling timer, so a call that opens one can return. The last two tests use
// the window's own calls instead. GoogleTest owns the environment registered here and sets it up
// before the first test.
[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

using testsupport::LogCapture;

// Serves two ways: as an answer fed to the fake, and as the text the window's real operations must
// give on Linux.
const QString NOT_HERE = QStringLiteral("This only works in ORVO.exe on Windows.");

// A message box that a call under test showed, and whether the window's
// modal guard was held while it was open.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Read while the box is still open, since the guard may be released as soon as the box has
    // closed. It stays false when the answerer was given no window.
    bool guarded = false;
};

// Answers every message box that opens while it lives (with its default
// button) and writes down what each said.
class BoxAnswerer {
public:
    // The window is kept as a plain pointer and read at each box, so it must outlive this object;
    // pass null when the test destroys the window first.
    explicit BoxAnswerer(MediaWindow *window, std::function<void()> on_answer = {})
    {
        // The timer is also the connection's context, so the handler, which holds `this`, goes
        // away together with the timer.
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this, window, on_answer] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // A box can be the active modal widget before it is on the screen; it is left for a
            // later tick, so a box is noted only once it is really shown.
            if (!box || !box->isVisible())
                return;
            seen.push_back({box->windowTitle(), box->text(), box->icon(), window && window->_dialog_active});
            // Ok is passed directly as the result, without clicking a button. For a box run with
            // exec() this only ends its loop: the caller goes on after this handler has returned,
            // so `on_answer` still comes before whatever the caller does next.
            box->done(QMessageBox::Ok);
            if (on_answer)
                on_answer();
        });
        // The timer also fires inside a message box's own event loop, which is what lets a
        // blocking call under test be answered from the same thread.
        _timer.start(10);
    }
    std::vector<SeenBox> seen;

private:
    QTimer _timer;
};

// A gate a worker waits at until the test opens it.
class Gate {
public:
    // Both flags stay set once set: a worker arriving after open() passes straight through, so
    // each hold needs a new Gate. There is no time limit here, so a test that never opens the gate
    // leaves its worker blocked.
    void wait()
    {
        std::unique_lock<std::mutex> held(_m);
        _reached = true;
        _changed.notify_all();
        _changed.wait(held, [this] { return _open; });
    }
    // Returns at once if the worker has already arrived, and false after `ms` without one. It
    // blocks the calling thread without running the event loop, so nothing queued for the window
    // is delivered meanwhile.
    bool reached(int ms = 30000)
    {
        std::unique_lock<std::mutex> held(_m);
        return _changed.wait_for(held, std::chrono::milliseconds(ms), [this] { return _reached; });
    }
    void open()
    {
        const std::lock_guard<std::mutex> held(_m);
        _open = true;
        _changed.notify_all();
    }

private:
    std::mutex _m;
    std::condition_variable _changed;
    bool _reached = false;
    bool _open = false;
};

// Windows as the window sees it, played by the test: every call written
// down (from any thread), the answers set by the test.
struct FakeWindows {
    // These answers are not covered by the mutex, which guards only `calls`. Set them before the
    // step that starts a worker, not while one may be reading them.
    bool compiled = true;
    std::optional<QString> exe;
    bool shortcut = false;
    std::function<SystemChangeResult(const QString &)> write = [](const QString &) {
        return SystemChangeResult{true, {}};
    };
    std::optional<QString> remove_error;
    SystemChangeResult register_result{true, {}};
    SystemChangeResult unregister_result{true, {}};
    SystemChangeResult folder_result{true, {}};

    std::mutex m;
    std::condition_variable changed;
    QStringList calls;
    // The thread that builds the fake, which is the test's own. It is only compared with the
    // calling thread, to mark calls made elsewhere.
    QThread *gui = QThread::currentThread();

    // The suffix makes the thread part of the expected text: "remove" is a call on the test's
    // thread, while a "write ..." ending in " [thread]" came from a worker.
    void note(const QString &call)
    {
        const std::lock_guard<std::mutex> held(m);
        calls << call + (QThread::currentThread() == gui ? QString() : QStringLiteral(" [thread]"));
        changed.notify_all();
    }
    // Needs the exact text, suffix included, and is met at once by a call noted earlier and not
    // yet taken. Like Gate::reached, it does not run the event loop.
    bool wait_for(const QString &call, int ms = 30000)
    {
        std::unique_lock<std::mutex> held(m);
        return changed.wait_for(held, std::chrono::milliseconds(ms), [&] { return calls.contains(call); });
    }
    // Empties the list as it returns it, so each comparison covers only the calls since the
    // previous one.
    QStringList taken()
    {
        const std::lock_guard<std::mutex> held(m);
        return std::exchange(calls, {});
    }

    // The functions hold `this`, so the fake must stay alive as long as the window or a worker may
    // call them.
    void install(MediaWindow &w)
    {
        ui::SystemCalls &c = w.system_calls;
        // These three lookups are not noted, so the exact lists in the tests are not filled with
        // them.
        c.is_compiled = [this] { return compiled; };
        c.program_file = [this] { return exe; };
        c.shortcut_exists = [this] { return shortcut; };
        c.write_shortcut = [this](const QString &path) {
            // Noted before the writer runs, so the call is on the list even while a gate holds the
            // writer or when it throws.
            note(QStringLiteral("write ") + path);
            return write(path);
        };
        c.remove_shortcut = [this] {
            note(QStringLiteral("remove"));
            return remove_error;
        };
        c.repair_shortcut = [this](const QString &path) { note(QStringLiteral("repair ") + path); };
        c.refresh_menu_entries = [this](const QString &path) {
            note(QStringLiteral("refresh ") + path);
            return false;
        };
        c.remove_legacy_run_value = [this] { note(QStringLiteral("remove legacy")); };
        c.can_register = [this](const std::optional<QString> &path) {
            note(QStringLiteral("can_register ") + path.value_or("(none)"));
            return true;
        };
        c.folder_verb_installed = [this] {
            note(QStringLiteral("folder_verb_installed"));
            return true;
        };
        c.register_default_player = [this](const std::optional<QString> &path) {
            note(QStringLiteral("register ") + path.value_or("(none)"));
            return register_result;
        };
        c.unregister_default_player = [this] {
            note(QStringLiteral("unregister"));
            return unregister_result;
        };
        c.open_default_apps_settings = [this] {
            note(QStringLiteral("open default apps"));
            return true;
        };
        c.set_folder_verb = [this](const std::optional<QString> &path, bool on) {
            note(QStringLiteral("set_folder_verb %1 %2").arg(path.value_or("(none)"), on ? "on" : "off"));
            return folder_result;
        };
    }
};

// Members are destroyed in reverse order: the window goes first, then the fake its functions point
// to, then the folder with the program file.
class StartupBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings::forget_positions();
        exe = dir.filePath(QStringLiteral("ORVO.exe"));
        QFile file(exe);
        // An empty file is enough, but it has to exist: a path with no file behind it is refused,
        // as the refusal test shows.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        fake.exe = exe;
        w = std::make_unique<MediaWindow>();
        // Set only after the window is built, so its constructor ran with the real platform and
        // its own calls. Tests of the state at start therefore call check_startup_state()
        // themselves.
        w->platform_name = QStringLiteral("win32");
        fake.install(*w);
    }

    QString status() const { return w->status_label->text(); }
    bool box() const { return w->startup_checkbox->isChecked(); }

    QTemporaryDir dir;
    QString exe;
    FakeWindows fake;
    std::unique_ptr<MediaWindow> w;
};

}  // namespace

TEST_F(StartupBox, AtStartTheShortcutDecidesAndTheEntriesAreKeptCurrent)
{
    // Counts over all four checks below, so it also covers the changes from on to off and back.
    QSignalSpy toggles(w->startup_checkbox, &QCheckBox::toggled);
    fake.shortcut = true;
    w->check_startup_state();
    EXPECT_TRUE(box());
    EXPECT_EQ(toggles.count(), 0);  // set quietly: nothing runs on it
    // Both checks on threads of their own, the Run value on this one.
    EXPECT_TRUE(fake.wait_for(QStringLiteral("repair ") + exe + QStringLiteral(" [thread]")));
    EXPECT_TRUE(fake.wait_for(QStringLiteral("refresh ") + exe + QStringLiteral(" [thread]")));
    QStringList calls = fake.taken();
    // The two workers may finish in either order, so the list is sorted before comparing:
    // "refresh", "remove", "repair" differ first at the third letter, f, m, p.
    calls.sort();
    EXPECT_EQ(calls, QStringList({"refresh " + exe + " [thread]", "remove legacy", "repair " + exe + " [thread]"}));

    // No shortcut: only the refresh.
    fake.shortcut = false;
    w->check_startup_state();
    EXPECT_FALSE(box());
    EXPECT_TRUE(fake.wait_for(QStringLiteral("refresh ") + exe + QStringLiteral(" [thread]")));
    calls = fake.taken();
    calls.sort();
    EXPECT_EQ(calls, QStringList({"refresh " + exe + " [thread]", "remove legacy"}));

    // Not the built program, or no program file: no thread at all, the Run
    // value all the same.
    fake.shortcut = true;
    fake.compiled = false;
    w->check_startup_state();
    EXPECT_TRUE(box());
    fake.compiled = true;
    fake.exe.reset();
    // Fourth check in all, the second without a worker. Each of these two adds one "remove
    // legacy", hence the pair expected next, with no thread suffix.
    w->check_startup_state();
    EXPECT_EQ(fake.taken(), QStringList({"remove legacy", "remove legacy"}));
    EXPECT_EQ(toggles.count(), 0);
}

TEST_F(StartupBox, TurningOnWritesOnAWorkerAndTheResultComesBack)
{
    Gate gate;
    fake.write = [&](const QString &) {
        gate.wait();
        return SystemChangeResult{true, {}};
    };
    // The change of state emits toggled, which starts the worker. The gate then keeps it inside
    // the writer while the busy state is checked.
    w->startup_checkbox->setChecked(true);  // as the settings window does
    ASSERT_TRUE(gate.reached());
    EXPECT_TRUE(w->_startup_busy);
    EXPECT_FALSE(w->startup_checkbox->isEnabled());
    EXPECT_EQ(status(), "Adding ORVO to Windows startup...");
    // A second turn-on while one runs does nothing.
    w->toggle_startup(true);

    gate.open();
    // Waiting here has to run the event loop, because the worker's result is handled on the
    // window's thread; blocking on a condition variable would never see the flag cleared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->_startup_busy; }, 30000));
    EXPECT_TRUE(box());
    EXPECT_TRUE(w->startup_checkbox->isEnabled());
    EXPECT_EQ(status(), "ORVO will now start when you sign in to Windows.");
    // A single "write" shows that the second turn-on above started no worker of its own.
    EXPECT_EQ(fake.taken(), QStringList({"write " + exe + " [thread]"}));
}

TEST_F(StartupBox, AFailedTurnOnPutsTheBoxBackAndSaysSo)
{
    LogCapture log;
    fake.write = [](const QString &) { return SystemChangeResult{false, QStringLiteral("PowerShell exit code 1: denied")}; };
    BoxAnswerer boxes(w.get());
    w->startup_checkbox->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 30000));
    EXPECT_FALSE(box());
    EXPECT_TRUE(w->startup_checkbox->isEnabled());
    EXPECT_FALSE(w->_startup_busy);
    EXPECT_EQ(status(), "Run at Startup could not be turned on.");
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Run at Startup");
    EXPECT_EQ(boxes.seen[0].text,
              "Windows did not allow ORVO to add itself to startup, so nothing was changed.\n\nThis can happen on "
              "school or office computers. Details were saved in orvo.log.");
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(boxes.seen[0].guarded);
    EXPECT_TRUE(log.text().contains("WARNING Run at Startup failed: PowerShell exit code 1: denied"));

    // An error thrown by the writer is a failed result with its text.
    fake.write = [](const QString &) -> SystemChangeResult { throw std::runtime_error("no memory"); };
    // This starts a new attempt only because the failure put the box back to off; setChecked on a
    // box already ticked emits nothing.
    w->startup_checkbox->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.seen.size() == 2; }, 30000));
    EXPECT_TRUE(log.text().contains("WARNING Run at Startup failed: no memory"));

    // While the window closes: box and status, but no message box.
    Gate gate;
    fake.write = [&](const QString &) {
        gate.wait();
        return SystemChangeResult{false, QStringLiteral("late")};
    };
    w->startup_checkbox->setChecked(true);
    ASSERT_TRUE(gate.reached());
    // Set while the worker is still held, so the failed result is certain to arrive at a closing
    // window.
    w->_closing = true;
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->_startup_busy; }, 30000));
    // Gives the answerer, which looks every 10 ms, several chances to see a box that should not
    // open; the count must stay at the two from before.
    QTest::qWait(100);
    EXPECT_EQ(boxes.seen.size(), 2u);
    EXPECT_FALSE(box());
    EXPECT_EQ(status(), "Run at Startup could not be turned on.");
}

TEST_F(StartupBox, AResultAfterTheWindowIsGoneIsDropped)
{
    Gate gate;
    std::atomic<QThread *> worker{nullptr};
    fake.write = [&](const QString &) {
        // Stored before the wait at the gate, so once reached() returns true the pointer is there
        // to read.
        worker = QThread::currentThread();
        gate.wait();
        return SystemChangeResult{false, QStringLiteral("too late")};
    };
    // No window is passed, because the answerer would otherwise hold a pointer to the one
    // destroyed below.
    BoxAnswerer boxes(nullptr);
    w->startup_checkbox->setChecked(true);
    ASSERT_TRUE(gate.reached());
    // Taken while the worker is held and its thread object must still exist. The guarded pointer
    // turns null if that object is deleted later.
    QPointer<QThread> thread(worker.load());
    ASSERT_FALSE(thread.isNull());
    // The worker is still at the gate here. Destroying the window must not wait for it, since the
    // gate opens only afterwards and the test would hang.
    w.reset();  // the window and its bridge go first

    gate.open();
    // Either the thread object is already gone or its end is waited for; both mean that the worker
    // has nothing more to send.
    ASSERT_TRUE(thread.isNull() || thread->wait(30000));
    // Whatever the worker sent has been delivered by now, to nobody.
    QTest::qWait(200);
    EXPECT_TRUE(boxes.seen.empty());
    // Looks at all top-level widgets, because the answerer notices only the active modal one and
    // would miss a message box opened without being modal.
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QMessageBox *>(top), nullptr);
}

TEST_F(StartupBox, TurningOffRemovesTheShortcutAtOnce)
{
    fake.shortcut = true;
    w->check_startup_state();
    ASSERT_TRUE(fake.wait_for(QStringLiteral("repair ") + exe + QStringLiteral(" [thread]")));
    ASSERT_TRUE(fake.wait_for(QStringLiteral("refresh ") + exe + QStringLiteral(" [thread]")));
    // Both workers were waited for first; a late "repair" or "refresh" would otherwise turn up in
    // the next list.
    fake.taken();
    w->startup_checkbox->setChecked(false);
    // Without the suffix, the removal ran on this thread inside setChecked, so the list can be
    // read right away.
    EXPECT_EQ(fake.taken(), QStringList({"remove"}));
    EXPECT_FALSE(box());
    EXPECT_EQ(status(), "ORVO removed from Windows startup.");

    // It cannot be deleted: the box goes back on and the system's words are shown.
    LogCapture log;
    BoxAnswerer boxes(w.get());
    fake.remove_error = QStringLiteral("Access is denied.");
    // The box is already off after the first removal, and unticking it again would emit nothing.
    // This puts it on without running the handler.
    w->_set_startup_box(true);
    w->startup_checkbox->setChecked(false);
    EXPECT_TRUE(box());
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Startup Error");
    EXPECT_EQ(boxes.seen[0].text, "Could not remove ORVO from Windows startup:\nAccess is denied.");
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.seen[0].guarded);
    EXPECT_TRUE(log.text().contains("ERROR Could not remove the startup shortcut"));
}

TEST_F(StartupBox, AnUntickWhileTurningOnIsCarriedOutAtOnce)
{
    Gate gate;
    fake.write = [&](const QString &) {
        gate.wait();
        return SystemChangeResult{true, {}};
    };
    w->startup_checkbox->setChecked(true);
    ASSERT_TRUE(gate.reached());
    // The settings window's own box is never disabled.
    w->startup_checkbox->setChecked(false);
    // The plain "remove" means it ran on the window's thread while the writer was still held, so
    // unticking does not wait for the worker.
    EXPECT_TRUE(fake.wait_for(QStringLiteral("remove")));
    EXPECT_EQ(status(), "ORVO removed from Windows startup.");
    gate.open();
    // The turn-on's result sets the box as usual when it arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->_startup_busy; }, 30000));
    EXPECT_TRUE(box());
}

TEST_F(StartupBox, RefusalsLeaveTheBoxOffAndTheShortcutAlone)
{
    BoxAnswerer boxes(w.get());
    // The last case differs from the one before it: a path is known but no file exists there. Both
    // must give the same answer.
    const struct {
        const char *what;
        std::function<void()> set;
        const char *text;
    } cases[] = {
        {"development run", [&] { fake.compiled = false; }, "Run at Startup only works in the compiled .exe version."},
        {"no program file", [&] { fake.exe.reset(); }, "Could not locate ORVO.exe, so Run at Startup was not changed."},
        {"program file gone",
         [&] { fake.exe = dir.filePath(QStringLiteral("gone/ORVO.exe")); },
         "Could not locate ORVO.exe, so Run at Startup was not changed."},
    };
    for (const auto &c : cases) {
        for (bool tick : {true, false}) {
            // Undoes the previous case, which may have left `compiled` false or the path changed,
            // so that only the condition set by `c.set()` applies.
            fake.compiled = true;
            fake.exe = exe;
            c.set();
            // Starts from the opposite state so that setChecked really changes the box. With
            // `tick` false the box goes from on to off and must stay off; with `tick` true it goes
            // on and must be put back.
            w->_set_startup_box(!tick);
            boxes.seen.clear();
            w->startup_checkbox->setChecked(tick);
            EXPECT_FALSE(box()) << c.what;
            // Exactly one box also shows that putting the tick back does not run the refusal a
            // second time.
            ASSERT_EQ(boxes.seen.size(), 1u) << c.what;
            EXPECT_EQ(boxes.seen[0].title, "Notice");
            EXPECT_EQ(boxes.seen[0].text, c.text);
            EXPECT_TRUE(boxes.seen[0].guarded);
            EXPECT_TRUE(fake.taken().isEmpty()) << c.what;  // nothing written, nothing removed
        }
    }
}

TEST_F(StartupBox, MakingTheDefaultPlayerShowsTheStepsBeforeThePage)
{
    // Success: the instructions first, the page once they are closed, the status last.
    BoxAnswerer boxes(w.get(), [&] { fake.note(QStringLiteral("box closed")); });
    w->make_default_player();
    // "box closed" is noted by the answerer while the message box is ending, so its place between
    // the two calls proves that the page waits for the instructions to be closed.
    EXPECT_EQ(fake.taken(), QStringList({"register " + exe, "box closed", "open default apps"}));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Default player");
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes.seen[0].text,
              "ORVO is now in Windows' list of players.\n"
              "\n"
              "ONE LAST STEP (Windows asks you to do it yourself): on the page that opens now,\n"
              "  - Windows 11: click \"Set default\" at the top;\n"
              "  - Windows 10: click \"Set this program as default\".\n"
              "\n"
              "If you move the ORVO folder later, press this button again.");
    EXPECT_TRUE(boxes.seen[0].guarded);
    EXPECT_EQ(status(), "ORVO was added to Windows' Default apps.");

    // Failure: the warning only; no instructions, no page, no status.
    w->_status(QStringLiteral("before"));
    fake.register_result = {false, NOT_HERE};
    boxes.seen.clear();
    w->make_default_player();
    // The warning's own closing is noted too; what matters is that "open default apps" does not
    // follow it.
    EXPECT_EQ(fake.taken(), QStringList({"register " + exe, "box closed"}));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.seen[0].text, "ORVO could not register itself with Windows.\n\n" + NOT_HERE);
    EXPECT_EQ(status(), "before");
}

TEST_F(StartupBox, RegistrationCommandsReportInTheStatusLine)
{
    EXPECT_TRUE(w->can_register_with_windows());
    EXPECT_TRUE(w->folder_verb_installed());
    EXPECT_EQ(fake.taken(), QStringList({"can_register " + exe, "folder_verb_installed"}));

    w->remove_default_player();
    EXPECT_EQ(status(), "ORVO was removed from Windows' Default apps.");
    fake.unregister_result = {false, QStringLiteral("Access is denied.")};
    w->remove_default_player();
    EXPECT_EQ(status(), "Could not remove: Access is denied.");

    EXPECT_TRUE(w->set_folder_verb(true));
    EXPECT_EQ(status(), "\"Play with ORVO\" and \"Add to ORVO playlist\" are now in the right-click menu.");
    EXPECT_TRUE(w->set_folder_verb(false));
    EXPECT_EQ(status(), "The ORVO right-click menu entries were removed.");
    fake.folder_result = {false, NOT_HERE};
    EXPECT_FALSE(w->set_folder_verb(true));
    EXPECT_EQ(status(), "Could not change the folder menu: " + NOT_HERE);
    QStringList calls = fake.taken();
    // Five calls are on the list by now, two of them "unregister"; the filter keeps the three
    // folder calls. The refused one is among them because the fake notes a call before answering
    // it.
    EXPECT_EQ(calls.filter("set_folder_verb"),
              QStringList({"set_folder_verb " + exe + " on", "set_folder_verb " + exe + " off",
                           "set_folder_verb " + exe + " on"}));
}

TEST(WindowOffWindows, RegistrationAnswersThatItOnlyWorksInOrvoExe)
{
    settings::forget_positions();
    // No fake is installed and the platform name is left alone, so the window's built-in calls
    // answer.
    MediaWindow w;  // Windows' own operations, as they answer on Linux
    EXPECT_FALSE(w.can_register_with_windows());
    EXPECT_FALSE(w.folder_verb_installed());
    EXPECT_FALSE(w.set_folder_verb(true));
    EXPECT_EQ(w.status_label->text(), "Could not change the folder menu: " + NOT_HERE);
    // Turning the entries off is refused with the same words as turning them on.
    EXPECT_FALSE(w.set_folder_verb(false));
    EXPECT_EQ(w.status_label->text(), "Could not change the folder menu: " + NOT_HERE);
    w.remove_default_player();
    EXPECT_EQ(w.status_label->text(), "Could not remove: " + NOT_HERE);
}

TEST(WindowOnLinux, TheBoxIsTheAutostartEntry)
{
    settings::forget_positions();
    const QString entry = ui::LINUX_DESKTOP_FILE();
    // An entry left from earlier would make the new window start with the box ticked.
    QFile::remove(entry);
    MediaWindow w;
    ASSERT_TRUE(w.platform_name.startsWith("linux"));
    EXPECT_FALSE(w.startup_checkbox->isChecked());

    w.startup_checkbox->setChecked(true);
    EXPECT_EQ(w.status_label->text(), "ORVO will now start when you sign in.");
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // The line breaks on both sides make this match the whole Exec line, so extra arguments would
    // fail it. The program path is dereferenced unchecked and must have a value here.
    EXPECT_TRUE(text.contains("\nExec=" + platform_linux::_exec_argument(*ui::APP_EXE_PATH()) + "\n"));
    file.close();

    // The next window finds it on.
    {
        // Built while the first window still lives, so its tick can only come from the entry on
        // disk.
        MediaWindow again;
        EXPECT_TRUE(again.startup_checkbox->isChecked());
    }
    w.startup_checkbox->setChecked(false);
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_EQ(w.status_label->text(), "ORVO will no longer start when you sign in.");

    // The folder cannot be made: the box goes back and the reason is shown.
    const QString autostart = ui::LINUX_AUTOSTART_DIR();
    // The parent folder must exist so that a plain file can then be put exactly where the
    // autostart folder belongs. With that name taken, the folder cannot be created and turning on
    // has to fail.
    QDir().mkpath(QFileInfo(autostart).path());
    QDir(autostart).removeRecursively();
    QFile blocker(autostart);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    w.startup_checkbox->setChecked(true);
    EXPECT_FALSE(w.startup_checkbox->isChecked());
    // Only the fixed beginning is compared, as the reason after it is the system's own wording.
    EXPECT_TRUE(w.status_label->text().startsWith("Could not make ORVO start when you sign in: "))
        << w.status_label->text().toStdString();
    // Frees the name again, so that a later window can create the folder.
    QFile::remove(autostart);
}
