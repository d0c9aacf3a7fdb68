#include "app/sessionend.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Qt's own words when a display connection breaks: its connection, and an
// Xlib connection of the process (the engine's).
constexpr char OWN_CONNECTION[] = "The X11 connection broke (error 1). Did the X11 server die?";
constexpr char XLIB_CONNECTION[] = "The X11 connection broke: I/O error (code 1)";

// Counts the saves and notes where and when the last one ran.
struct Saves {
    std::atomic<int> count{0};
    std::atomic<bool> on_gui_thread{false};
    QElapsedTimer clock;
    std::atomic<qint64> ended_at{-1};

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

TEST(DisplayLost, AReportOnTheGuiThreadSavesOnceBeforeItReturns)
{
    qInstallMessageHandler(previous_handler);
    g_passed_on.clear();
    QObject context;
    Saves saves;
    sessionend::watch_display(&context, saves.save());

    qWarning("Something else");
    EXPECT_EQ(saves.count, 0);
    qWarning("%s", OWN_CONNECTION);
    EXPECT_EQ(saves.count, 1);
    EXPECT_TRUE(saves.on_gui_thread);
    qWarning("%s", XLIB_CONNECTION);
    EXPECT_EQ(saves.count, 1);
    // Every message still reaches the handler that was there before.
    EXPECT_EQ(g_passed_on, (QStringList{"Something else", OWN_CONNECTION, XLIB_CONNECTION}));

    // After the event loop nothing is saved any more.
    sessionend::watch_display(&context, saves.save());
    sessionend::stop_watching_display();
    qWarning("%s", OWN_CONNECTION);
    EXPECT_EQ(saves.count, 1);
}

TEST(DisplayLost, AReportOnAnotherThreadWaitsForTheGuiThreadsSave)
{
    QObject context;
    Saves saves;
    sessionend::watch_display(&context, saves.save(std::chrono::milliseconds(300)));
    std::atomic<qint64> returned_at{-1};
    std::thread engine([&] {
        qWarning("%s", XLIB_CONNECTION);
        returned_at = saves.clock.elapsed();
    });
    // The GUI thread's event loop runs the save.
    EXPECT_TRUE(QTest::qWaitFor([&] { return returned_at >= 0; }, 10000));
    engine.join();
    EXPECT_EQ(saves.count, 1);
    EXPECT_TRUE(saves.on_gui_thread);
    EXPECT_GE(returned_at, saves.ended_at);
    sessionend::stop_watching_display();
}

TEST(DisplayLost, AReportOnAnotherThreadWaitsNoLongerThanItsBound)
{
    // The GUI thread never turns to its event loop: the reporting thread goes
    // on after its wait, and the process would end.
    QObject context;
    Saves saves;
    sessionend::watch_display(&context, saves.save());
    QElapsedTimer waited;
    waited.start();
    std::thread engine([] { qWarning("%s", XLIB_CONNECTION); });
    engine.join();
    EXPECT_GE(waited.elapsed(), sessionend::DISPLAY_SAVE_WAIT_MS - 50);
    EXPECT_LT(waited.elapsed(), sessionend::DISPLAY_SAVE_WAIT_MS + 3000);
    EXPECT_EQ(saves.count, 0);
    sessionend::stop_watching_display();
}
