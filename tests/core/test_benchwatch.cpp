// The notes the load benchmark asks the program for: the moment a list is
// whole in the window, and how long the event loop was held.
#include "core/benchwatch.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::istringstream text(file.readAll().toStdString());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// Sets one variable for the test's time.
class Variable
{
public:
    Variable(const char *name, const QString &value) : _name(name) { qputenv(name, value.toLocal8Bit()); }
    ~Variable() { qunsetenv(_name); }
    Variable(const Variable &) = delete;
    Variable &operator=(const Variable &) = delete;

private:
    const char *_name;
};

}  // namespace

TEST(BenchWatch, NothingHappensUnlessTheBenchmarkAsks)
{
    qunsetenv(benchwatch::LOADED_LOG_ENV);
    qunsetenv(benchwatch::STALL_LOG_ENV);
    benchwatch::note_loaded(10);
    QObject parent;
    EXPECT_EQ(benchwatch::EventLoopWatch::start_if_asked(&parent), nullptr);
    EXPECT_EQ(benchwatch::EventLoopWatch::current(), nullptr);
    // A file that cannot be opened is as good as none.
    const Variable unwritable(benchwatch::STALL_LOG_ENV, QStringLiteral("/nonexistent-folder/stalls"));
    EXPECT_EQ(benchwatch::EventLoopWatch::start_if_asked(&parent), nullptr);
}

TEST(BenchWatch, EachLoadedListAddsALineWithItsRowsAndTheMonotonicClock)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("loaded"));
    const Variable asked(benchwatch::LOADED_LOG_ENV, path);
    const long long before = benchwatch::monotonic_ns();
    benchwatch::note_loaded(500000);
    benchwatch::note_loaded(3);
    const long long after = benchwatch::monotonic_ns();
    const std::vector<std::string> lines = lines_of(path);
    ASSERT_EQ(lines.size(), 2u);
    long long rows = -1;
    long long at = -1;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "loaded %lld %lld", &rows, &at), 2) << lines[0];
    EXPECT_EQ(rows, 500000);
    EXPECT_GE(at, before);
    EXPECT_LE(at, after);
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "loaded %lld %lld", &rows, &at), 2) << lines[1];
    EXPECT_EQ(rows, 3);
}

TEST(BenchWatch, LongEventsAndLongGapsOfTheEventLoopAreNoted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stalls"));
    const Variable asked(benchwatch::STALL_LOG_ENV, path);
    auto parent = std::make_unique<QObject>();
    benchwatch::EventLoopWatch *const watch = benchwatch::EventLoopWatch::start_if_asked(parent.get());
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(benchwatch::EventLoopWatch::current(), watch);
    // Events delivered on other threads (a scan's, the engine's) are not the
    // window's: the watch is not theirs to count in.
    benchwatch::EventLoopWatch *seen_elsewhere = watch;
    std::unique_ptr<QThread> other(QThread::create([&] { seen_elsewhere = benchwatch::EventLoopWatch::current(); }));
    other->start();
    ASSERT_TRUE(other->wait(10'000));
    EXPECT_EQ(seen_elsewhere, nullptr);

    // The loop held 60 ms by one timer's slot: a gap at least that long.
    QEventLoop loop;
    QObject context;
    QTimer::singleShot(30, &context, [] { QThread::msleep(60); });
    QTimer::singleShot(150, &context, [&loop] { loop.quit(); });
    loop.exec();

    // Events as the application object hands them over: the long one only,
    // with what it went to; one inside another counts as part of it.
    QObject receiver;
    receiver.setObjectName(QStringLiteral("playlistView"));
    QEvent event(QEvent::UpdateRequest);
    const long long before = benchwatch::monotonic_ns();
    EXPECT_TRUE(watch->timed(&receiver, &event, [&] {
        watch->timed(&receiver, &event, [] {
            QThread::msleep(25);
            return true;
        });
        return true;
    }));
    EXPECT_FALSE(watch->timed(&receiver, &event, [] { return false; }));  // short, and its answer passes through
    parent.reset();
    EXPECT_EQ(benchwatch::EventLoopWatch::current(), nullptr);

    double longest_gap = 0.0;
    std::vector<std::string> events;
    for (const std::string &line : lines_of(path)) {
        double ms = 0.0;
        long long ending = 0;
        if (std::sscanf(line.c_str(), "gap %lf ending %lld", &ms, &ending) == 2)
            longest_gap = std::max(longest_gap, ms);
        else if (line.rfind("event ", 0) == 0)
            events.push_back(line);
        else
            ADD_FAILURE() << "unknown line: " << line;
    }
    EXPECT_GE(longest_gap, 60.0);
    ASSERT_EQ(events.size(), 1u);
    double ms = 0.0;
    double cpu = 0.0;
    long long at = 0;
    int type = 0;
    char to[64] = {};
    ASSERT_EQ(std::sscanf(events[0].c_str(), "event %lf (CPU %lf) at %lld type %d to %63[^\n]", &ms, &cpu, &at, &type, to), 5)
        << events[0];
    EXPECT_GE(ms, 25.0);
    EXPECT_LT(cpu, 20.0);  // asleep, not on the CPU
    EXPECT_GE(at, before);
    EXPECT_EQ(type, int(QEvent::UpdateRequest));
    EXPECT_STREQ(to, "QObject playlistView");
}
