#include "app/sessionend.h"

#include "core/logsetup.h"
#include "support/testsupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <pthread.h>
#include <thread>

namespace {

// Qt's own words when a display connection breaks: its connection, and an
// Xlib connection of the process (the engine's).
constexpr char OWN_CONNECTION[] = "The X11 connection broke (error 1). Did the X11 server die?";
constexpr char XLIB_CONNECTION[] = "The X11 connection broke: I/O error (code 1)";

// Counts the saves and the ends of the process, and notes where and when the
// last of each ran. The ends in these tests only count: the process goes on.
struct Saves {
    std::atomic<int> count{0};
    std::atomic<bool> on_gui_thread{false};
    QElapsedTimer clock;
    std::atomic<qint64> ended_at{-1};
    std::atomic<int> ends{0};
    std::atomic<bool> end_on_gui_thread{false};
    std::atomic<qint64> end_at{-1};

    Saves() { clock.start(); }
    std::function<void()> save(std::chrono::milliseconds takes = {})
    {
        return [this, takes] {
            on_gui_thread = QThread::currentThread() == qApp->thread();
            std::this_thread::sleep_for(takes);
            ++count;
            ended_at = clock.elapsed();
        };
    }
    std::function<void()> end(std::chrono::milliseconds takes = {})
    {
        return [this, takes] {
            end_on_gui_thread = QThread::currentThread() == qApp->thread();
            end_at = clock.elapsed();
            ++ends;
            std::this_thread::sleep_for(takes);
        };
    }
};

// What reached the handler installed before.
QStringList g_passed_on;
void previous_handler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_passed_on << message;
}

}  // namespace

TEST(DisplayLost, QtsReportsOfABrokenConnection)
{
    EXPECT_TRUE(sessionend::reports_display_lost(QString::fromLatin1(OWN_CONNECTION)));
    EXPECT_TRUE(sessionend::reports_display_lost(QString::fromLatin1(XLIB_CONNECTION)));
    for (const char *other : {"", "QXcbConnection: XCB error: 3 (BadWindow)", "X11 connection broke",
                              "Could not connect to display :0"})
        EXPECT_FALSE(sessionend::reports_display_lost(QString::fromLatin1(other))) << other;
}

TEST(DisplayLost, AReportOnTheGuiThreadSavesOnceThenEndsTheProcess)
{
    qInstallMessageHandler(previous_handler);
    g_passed_on.clear();
    QObject context;
    Saves saves;
    sessionend::watch_display(&context, saves.save(), saves.end());

    qWarning("Something else");
    EXPECT_EQ(saves.count, 0);
    EXPECT_EQ(saves.ends, 0);
    qWarning("%s", OWN_CONNECTION);
    EXPECT_EQ(saves.count, 1);
    EXPECT_TRUE(saves.on_gui_thread);
    EXPECT_EQ(saves.ends, 1);
    EXPECT_TRUE(saves.end_on_gui_thread);
    EXPECT_GE(saves.end_at, saves.ended_at);
    qWarning("%s", XLIB_CONNECTION);
    EXPECT_EQ(saves.count, 1);
    // Every message still reaches the handler that was there before.
    EXPECT_EQ(g_passed_on, (QStringList{"Something else", OWN_CONNECTION, XLIB_CONNECTION}));

    // After the event loop nothing is saved any more; the process still ends.
    sessionend::watch_display(&context, saves.save(), saves.end());
    sessionend::stop_watching_display();
    saves.ends = 0;
    qWarning("%s", OWN_CONNECTION);
    EXPECT_EQ(saves.count, 1);
    EXPECT_EQ(saves.ends, 1);
}

TEST(DisplayLost, AReportOnAnotherThreadWaitsForTheGuiThreadsSaveThenEndsTheProcessThere)
{
    // As Xlib's I/O error handler does on the engine's thread.
    QObject context;
    Saves saves;
    sessionend::watch_display(&context, saves.save(std::chrono::milliseconds(300)), saves.end());
    std::atomic<bool> returned{false};
    std::thread engine([&] {
        sessionend::display_lost();
        returned = true;
    });
    // The GUI thread's event loop runs the save.
    EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 10000));
    engine.join();
    EXPECT_EQ(saves.count, 1);
    EXPECT_TRUE(saves.on_gui_thread);
    EXPECT_EQ(saves.ends, 1);
    EXPECT_FALSE(saves.end_on_gui_thread);
    EXPECT_GE(saves.end_at, saves.ended_at);
    sessionend::stop_watching_display();
}

TEST(DisplayLost, TwoThreadsThatMeetTheLossEndTheProcessOnce)
{
    // The engine's video output and a second connection of the process meet
    // the loss side by side: the first to get there ends the process, the
    // other waits for it. Two in the end at once crash. The log says where
    // the save and the end ran.
    const testsupport::LogCapture log;
    QObject context;
    Saves saves;
    sessionend::watch_display(&context, saves.save(std::chrono::milliseconds(100)),
                              saves.end(std::chrono::milliseconds(500)));
    std::atomic<int> returned{0};
    const auto meet = [&returned](const char *name) {
        ::pthread_setname_np(::pthread_self(), name);
        sessionend::display_lost();
        ++returned;
    };
    std::thread video_output(meet, "mpv/vo");
    std::thread other(meet, "other");
    EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load() == 2; }, 10000));
    video_output.join();
    other.join();
    EXPECT_EQ(saves.count, 1);
    EXPECT_TRUE(saves.on_gui_thread);
    EXPECT_EQ(saves.ends, 1);
    const QString text = log.text();
    EXPECT_EQ(text.count("The display went away: saving on the thread " + logsetup::thread_name() + "\n"), 1)
        << text.toStdString();
    EXPECT_EQ(text.count("The display went away: ending on the thread "), 1) << text.toStdString();
    EXPECT_TRUE(text.contains("ending on the thread mpv/vo\n") || text.contains("ending on the thread other\n"))
        << text.toStdString();
    sessionend::stop_watching_display();
}

TEST(DisplayLost, AReportOnAnotherThreadWaitsNoLongerThanItsBound)
{
    // The GUI thread never turns to its event loop: the reporting thread ends
    // the process after its wait.
    QObject context;
    Saves saves;
    sessionend::watch_display(&context, saves.save(), saves.end());
    QElapsedTimer waited;
    waited.start();
    std::thread engine([] { qWarning("%s", XLIB_CONNECTION); });
    engine.join();
    EXPECT_GE(waited.elapsed(), sessionend::DISPLAY_SAVE_WAIT_MS - 50);
    EXPECT_LT(waited.elapsed(), sessionend::DISPLAY_SAVE_WAIT_MS + 3000);
    EXPECT_EQ(saves.count, 0);
    EXPECT_EQ(saves.ends, 1);
    sessionend::stop_watching_display();
}

TEST(DisplayLost, AReportWhileTheWindowClosesEndsAtOnceWithoutASave)
{
    // The close has saved and now joins the engine's thread, which meets the
    // loss: no save can come, and none is waited for.
    QObject context;
    Saves saves;
    sessionend::watch_display(&context, saves.save(), saves.end());
    sessionend::close_saved();
    QElapsedTimer waited;
    waited.start();
    std::thread engine([] { sessionend::display_lost(); });
    engine.join();
    EXPECT_LT(waited.elapsed(), sessionend::DISPLAY_SAVE_WAIT_MS / 5);
    EXPECT_EQ(saves.ends, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(saves.count, 0);
    // On the GUI thread, too.
    sessionend::display_lost();
    EXPECT_EQ(saves.count, 0);
    EXPECT_EQ(saves.ends, 2);
    sessionend::stop_watching_display();
}

TEST(DisplayLost, TheProcessEndsWithStatusOneAndNoExitHandlers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // An exit handler would say so on the standard error.
            std::atexit([] { std::fputs("exit handler ran\n", stderr); });
            std::thread engine([] { sessionend::end_without_display(); });
            engine.join();
        },
        ::testing::ExitedWithCode(sessionend::DISPLAY_LOST_EXIT_CODE),
        ::testing::Not(::testing::HasSubstr("exit handler ran")));
}

#ifdef Q_OS_UNIX
TEST(ClosingSignals, TheWatchLeavesOtherSignalsAsTheyWere)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // SIGPIPE is main()'s to set, for the whole process.
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_DFL);
            QObject context;
            sessionend::watch_signals(&context, [](int) {});
            struct sigaction now {};
            ::sigaction(SIGPIPE, nullptr, &now);
            std::_Exit(now.sa_handler == SIG_DFL ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ClosingSignals, AfterTheEventLoopTheFirstSignalEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(number);
        EXPECT_EXIT(
            {
                QObject context;
                sessionend::watch_signals(&context, [](int) { std::_Exit(2); });
                sessionend::end_at_next_signal();
                ::raise(number);
                // The close that the signal would ask for never comes here.
                QTest::qWait(1000);
                std::_Exit(3);
            },
            ::testing::ExitedWithCode(128 + number), "");
    }
}
#endif
