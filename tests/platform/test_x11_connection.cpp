// The process's answer to a broken Xlib connection, with a real X server of
// the test's own that goes away under a connection used on another thread.
#include "platform/x11_connection.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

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

}  // namespace

TEST(X11Connection, ABrokenConnectionRunsTheAnswerOnTheThreadThatMetIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without the answer, Xlib ends the process with exit(1) on that thread.
    EXPECT_EXIT(
        {
            testsupport::OwnXServer server(QStringLiteral("320x240x24"));
            Display *display = server.display.isEmpty() ? nullptr : XOpenDisplay(server.display.toLatin1().constData());
            if (!display)
                ::_exit(2);
            if (!x11_connection::on_connection_lost(&answer))
                ::_exit(3);
            server.take_away();
            std::thread engine([display] {
                ::pthread_setname_np(::pthread_self(), "engine");
                XSync(display, False);
            });
            engine.join();
            ::_exit(4);
        },
        ::testing::ExitedWithCode(ANSWERED), "answered on engine");
}
