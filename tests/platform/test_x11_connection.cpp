// The process's answer to a broken Xlib connection, with a real X server of
// the test's own that goes away under a connection used on another thread.
#include "platform/x11_connection.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>

#include <X11/Xlib.h>

#include <cstdio>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int ANSWERED = 7;

// Says on which thread it ran and ends the process, as the program's answer does.
void answer()
{
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    std::fprintf(stderr, "answered on %s\n", name);
    std::fflush(stderr);
    ::_exit(ANSWERED);
}

// An X server on a display of its own.
struct Server {
    QProcess process;
    QByteArray display;

    Server()
    {
        process.start("Xvfb", {"-displayfd", "1", "-screen", "0", "320x240x24", "-nolisten", "tcp"});
        QElapsedTimer timer;
        timer.start();
        QByteArray number;
        while (timer.elapsed() < 15000 && !number.endsWith('\n') && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            number += process.readAllStandardOutput();
        }
        if (number.endsWith('\n'))
            display = ':' + number.trimmed();
    }
    ~Server()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

}  // namespace

TEST(X11Connection, ABrokenConnectionRunsTheAnswerOnTheThreadThatMetIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without the answer, Xlib ends the process with exit(1) on that thread.
    EXPECT_EXIT(
        {
            Server server;
            Display *display = server.display.isEmpty() ? nullptr : XOpenDisplay(server.display.constData());
            if (!display)
                ::_exit(2);
            if (!x11_connection::on_connection_lost(&answer))
                ::_exit(3);
            server.process.terminate();
            server.process.waitForFinished(5000);
            std::thread engine([display] {
                ::pthread_setname_np(::pthread_self(), "engine");
                XSync(display, False);
            });
            engine.join();
            ::_exit(4);
        },
        ::testing::ExitedWithCode(ANSWERED), "answered on engine");
}
