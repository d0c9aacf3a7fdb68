// The stall log's "painted" lines: the load benchmark takes the window's first
// paint from them, so every Expose a window handles is noted once it is
// handled, and nothing else is.
#include "core/benchwatch.h"

#include <gtest/gtest.h>

#include <QExposeEvent>
#include <QFile>
#include <QRegion>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> painted_lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::istringstream text(file.readAll().toStdString());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("painted ", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(BenchWatchPaint, EachExposeAWindowHandledIsNotedWhenItWasHandled)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stalls"));
    qputenv(benchwatch::STALL_LOG_ENV, path.toLocal8Bit());
    auto parent = std::make_unique<QObject>();
    benchwatch::EventLoopWatch *const watch = benchwatch::EventLoopWatch::start_if_asked(parent.get());
    qunsetenv(benchwatch::STALL_LOG_ENV);
    ASSERT_NE(watch, nullptr);

    QWindow window;
    window.setObjectName(QStringLiteral("videoSurfaceWindow"));
    QObject not_a_window;
    QExposeEvent expose{QRegion(0, 0, 10, 10)};
    QEvent update(QEvent::UpdateRequest);
    long long handled = 0;
    const long long before = benchwatch::monotonic_ns();
    watch->timed(&window, &expose, [&] {
        handled = benchwatch::monotonic_ns();
        return true;
    });
    watch->timed(&not_a_window, &expose, [] { return true; });  // an Expose, but to no window
    watch->timed(&window, &update, [] { return true; });        // a window, but no Expose
    parent.reset();

    const std::vector<std::string> lines = painted_lines(path);
    ASSERT_EQ(lines.size(), 1u);
    long long at = 0;
    char to[64] = {};
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "painted %lld to %63[^\n]", &at, to), 2) << lines[0];
    EXPECT_GT(handled, before);
    EXPECT_GE(at, handled);  // the moment the Expose was done with, not when it came
    EXPECT_STREQ(to, "QWindow videoSurfaceWindow");
}
