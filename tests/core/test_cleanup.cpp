/*
 * Checks the start-up clean-up against real files in a temporary folder: which files it counts as
 * its own, which of them it removes by age and by total size, and what it writes to the log. The
 * helpers build files with a chosen size and last-write time, so each limit can be tested to the
 * second and to the byte. Tests on the Cleanup fixture pass a fixed "now" to the pruning
 * functions. Those on CleanupRun go through the real clock and the program's log, which has to be
 * closed before its lines are read back.
 */
#include "core/cleanup.h"
#include "core/logsetup.h"
#include "core/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <map>
#include <memory>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using cleanup::DAY;

// Failures show texts as texts.
void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// Any fixed "now": the ages below are whole seconds before it.
constexpr double NOW = 1'700'000'000;
constexpr std::uint64_t MIB = 1024 * 1024;

// Sets the last write of `path` (of a link itself, not its target).
void set_mtime(const QString &path, double seconds)
{
    // The array starts zeroed and its first entry, the access time, is marked to be left alone;
    // the second is the last write.
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    // Whole seconds and the fraction go in separately: 1699999899.5 becomes 1699999899 s and
    // 500000000 ns. Rounding down keeps the nanoseconds from going negative.
    const double whole = std::floor(seconds);
    times[1].tv_sec = time_t(whole);
    times[1].tv_nsec = long((seconds - whole) * 1e9);
    // A failed ASSERT in a helper leaves the helper, not the test that called it, so the test goes
    // on and may report follow-up failures.
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

// A file of `size` bytes (sparse: no time is spent writing) last written `age`
// seconds before NOW.
void make(const QString &path, std::uint64_t size, double age)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_TRUE(f.resize(qint64(size)));
    // Closed before the time is set, so that nothing done to the open file can move its last write
    // afterwards.
    f.close();
    set_mtime(path, NOW - age);
}

// Makes a symbolic link and ages the link itself. A test can thus rule out that a link survives
// merely because it is new.
void link(const QString &target, const QString &path, double age)
{
    std::error_code ec;
    fs::create_symlink(paths::native_path(target), paths::native_path(path), ec);
    ASSERT_FALSE(ec) << ec.message();
    set_mtime(path, NOW - age);
}

// Everything in the folder by name, including hidden entries and links, so an unexpected leftover
// shows up in a comparison. Capitals sort before small letters here, and a missing folder gives an
// empty list.
QStringList names_in(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A file that cannot be opened reads as empty text, which makes a log that was not written look
// like one without records.
QString read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Each test gets a fixture of its own and with it a fresh folder, which is deleted with everything
// in it when the test ends.
class Cleanup : public ::testing::Test {
protected:
    QString at(const QString &relative) const { return _root.filePath(relative); }
    QString shader(const QString &name) const { return at(QStringLiteral("shader-cache/") + name); }
    QString cache() const { return at(QStringLiteral("shader-cache")); }

    QTemporaryDir _root;
};

}  // namespace

// Places near misses beside the real matches: another case, the prefix in mid-name, a directory
// and a link with a matching name. Just one entry may pass the prefix test.
TEST_F(Cleanup, OwnFilesAreRegularFilesChosenByExactName)
{
    make(at(QStringLiteral("outside.bin")), 5, 0);
    make(at(QStringLiteral("f/shader_a")), 7, 100.5);
    make(at(QStringLiteral("f/Shader_b")), 1, 0);
    make(at(QStringLiteral("f/xshader_c")), 1, 0);
    make(at(QStringLiteral("f/shader_dir/inner")), 1, 0);
    link(at(QStringLiteral("outside.bin")), at(QStringLiteral("f/shader_link")), 0);
    make(at(QStringLiteral("f/orvo.log")), 3, 0);
    make(at(QStringLiteral("f/orvo.log.1")), 4, 0);
    make(at(QStringLiteral("f/orvo.log.2")), 1, 0);
    make(at(QStringLiteral("f/ORVO.LOG")), 1, 0);

    const std::vector<cleanup::OwnFile> shaders =
        cleanup::own_files(at(QStringLiteral("f")), QStringLiteral("shader_"));
    ASSERT_EQ(shaders.size(), 1u);
    EXPECT_EQ(shaders[0].path, at(QStringLiteral("f/shader_a")));
    EXPECT_EQ(shaders[0].size, 7u);
    // Compared exactly, not nearly: a half second has an exact value as a double and as
    // nanoseconds, so no rounding gets in.
    EXPECT_EQ(shaders[0].mtime, NOW - 100.5) << "fractions of a second count";

    // Collected in a map because the order in which the files are listed is not part of this
    // check.
    std::map<QString, std::uint64_t> logs;
    for (const cleanup::OwnFile &file :
         cleanup::own_files(at(QStringLiteral("f")), {}, {QStringLiteral("orvo.log"), QStringLiteral("orvo.log.1")}))
        logs[file.path] = file.size;
    EXPECT_EQ(logs, (std::map<QString, std::uint64_t>{{at(QStringLiteral("f/orvo.log")), 3},
                                                      {at(QStringLiteral("f/orvo.log.1")), 4}}));

    EXPECT_TRUE(cleanup::own_files(at(QStringLiteral("f")), {}, {}).empty()) << "neither test given";
    EXPECT_TRUE(cleanup::own_files(at(QStringLiteral("missing")), QStringLiteral("shader_")).empty());
    // The prefix "o" would match outside.bin itself, so the empty result comes from the path not
    // being a folder.
    EXPECT_TRUE(cleanup::own_files(at(QStringLiteral("outside.bin")), QStringLiteral("o")).empty())
        << "a file in the folder's place";
}

TEST_F(Cleanup, ShaderAgeBoundary)
{
    struct Case {
        const char *name;
        double age;
        bool deleted;
    };
    // The age limit is exclusive: a file of exactly 60 days stays, and one second more removes it.
    // A negative age puts the last write after NOW. All files together are far below the size
    // limit, so age alone decides.
    const Case cases[] = {
        {"shader_exactly_60_days", 60.0 * DAY, false},
        {"shader_60_days_and_a_second", 60.0 * DAY + 1, true},
        {"shader_a_year", 365.0 * DAY, true},
        {"shader_new", 0, false},
        {"shader_from_the_future", -30.0 * DAY, false},
    };
    for (const Case &c : cases)
        make(shader(QLatin1String(c.name)), 10, c.age);

    EXPECT_EQ(cleanup::prune_shader_cache(cache(), NOW), 2);
    for (const Case &c : cases)
        EXPECT_EQ(QFileInfo::exists(shader(QLatin1String(c.name))), !c.deleted) << c.name;
}

TEST_F(Cleanup, ShaderSizeBoundary)
{
    // After the age pass the rest is cut back oldest first, and no further
    // than needed.
    struct Case {
        const char *what;
        std::vector<std::uint64_t> sizes;  // oldest first
        QStringList kept;
    };
    // The sizes are built around a limit of 16 MiB, which may be reached but not passed. In the
    // third case the total is 16 MiB + 2 bytes; removing the 1-byte file leaves 16 MiB + 1, still
    // too much, so the next oldest goes too and 12 MiB + 1 remain.
    const Case cases[] = {
        {"exactly the limit", {4 * MIB, 4 * MIB, 4 * MIB, 4 * MIB}, {"shader_0", "shader_1", "shader_2", "shader_3"}},
        {"one byte over: the oldest goes",
         {4 * MIB, 4 * MIB, 4 * MIB, 4 * MIB + 1},
         {"shader_1", "shader_2", "shader_3"}},
        {"a small oldest file is not enough", {1, 4 * MIB, 4 * MIB, 4 * MIB, 4 * MIB + 1},
         {"shader_2", "shader_3", "shader_4"}},
        {"one big file alone", {17 * MIB}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(cache()).removeRecursively();
        // Each file is one second younger than the one before it, so shader_0 is the oldest; at
        // about 10 days none is touched by the age pass.
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            make(shader(QStringLiteral("shader_%1").arg(i)), c.sizes[i], 10.0 * DAY - double(i));
        // Goes in the age pass, before sizes are added up. If it still counted, its one byte would
        // push the "exactly the limit" case over.
        make(shader(QStringLiteral("shader_ancient")), 1, 90.0 * DAY);

        // The extra one is shader_ancient. For the third case: 5 files less 3 kept, plus 1, gives
        // 3 removed.
        const int expected = int(c.sizes.size()) - int(c.kept.size()) + 1;
        EXPECT_EQ(cleanup::prune_shader_cache(cache(), NOW), expected);
        EXPECT_EQ(names_in(cache()), c.kept);
    }
}

TEST_F(Cleanup, EqualTimesGoInListingOrder)
{
    for (const char *name : {"shader_p", "shader_q", "shader_r"})
        make(shader(QLatin1String(name)), 8 * MIB, DAY);
    // Listed before pruning, since the order among equal times is the listing's and need not
    // follow the names. The three files make 24 MiB, so losing one brings the total to exactly 16
    // MiB.
    const std::vector<cleanup::OwnFile> listed = cleanup::own_files(cache(), QStringLiteral("shader_"));
    ASSERT_EQ(listed.size(), 3u);

    EXPECT_EQ(cleanup::prune_shader_cache(cache(), NOW), 1);
    EXPECT_FALSE(QFileInfo::exists(listed[0].path));
    EXPECT_TRUE(QFileInfo::exists(listed[1].path));
    EXPECT_TRUE(QFileInfo::exists(listed[2].path));
}

TEST_F(Cleanup, AShaderThatCannotBeDeletedStillTakesItsRoom)
{
    make(shader(QStringLiteral("shader_old")), 10 * MIB, 61.0 * DAY);
    make(shader(QStringLiteral("shader_mid")), 5 * MIB, 2.0 * DAY);
    make(shader(QStringLiteral("shader_new")), 5 * MIB, 1.0 * DAY);

    // It fails once, in the age pass, and is tried again in the size pass.
    std::map<QString, int> tries;
    // The count starts at 0 for a new name, so the first call gives 1 and returns false without
    // touching the file; from the second call on the file is really deleted.
    const auto fails_once = [&tries](const QString &path) {
        return ++tries[QFileInfo(path).fileName()] > 1 && cleanup::unlink(path);
    };
    EXPECT_EQ(cleanup::prune_shader_cache(cache(), NOW, cleanup::SHADER_MAX_AGE_DAYS, cleanup::SHADER_MAX_BYTES,
                                          fails_once),
              1);
    // The total is 20 MiB. The second try at shader_old frees 10 MiB, which is enough, so the two
    // newer files must not even be tried.
    EXPECT_EQ(tries, (std::map<QString, int>{{"shader_old", 2}}));
    EXPECT_EQ(names_in(cache()), (QStringList{"shader_mid", "shader_new"}));

    // It never goes: it still counts, so a newer file goes in its place.
    QDir(cache()).removeRecursively();
    make(shader(QStringLiteral("shader_old")), 10 * MIB, 61.0 * DAY);
    make(shader(QStringLiteral("shader_mid")), 5 * MIB, 2.0 * DAY);
    make(shader(QStringLiteral("shader_new")), 5 * MIB, 1.0 * DAY);
    tries.clear();
    const auto keeps_old = [&tries](const QString &path) {
        ++tries[QFileInfo(path).fileName()];
        return !path.endsWith(QLatin1String("shader_old")) && cleanup::unlink(path);
    };
    EXPECT_EQ(cleanup::prune_shader_cache(cache(), NOW, cleanup::SHADER_MAX_AGE_DAYS, cleanup::SHADER_MAX_BYTES,
                                          keeps_old),
              1);
    // With shader_old stuck, the total stays at 20 MiB until shader_mid goes and leaves 15 MiB.
    // That is within the limit, so shader_new is not tried.
    EXPECT_EQ(tries, (std::map<QString, int>{{"shader_old", 2}, {"shader_mid", 1}}));
    EXPECT_EQ(names_in(cache()), (QStringList{"shader_new", "shader_old"}));
}

TEST_F(Cleanup, OnlyOurOwnFilesAreEverTouched)
{
    constexpr double OLD = 400.0 * DAY;
    make(at(QStringLiteral("elsewhere/big")), 64 * MIB, OLD);
    make(at(QStringLiteral("elsewhere/orvo.log")), 10, OLD);
    make(shader(QStringLiteral("Shader_capital")), 32 * MIB, OLD);
    make(shader(QStringLiteral("cache_shader_x")), 32 * MIB, OLD);
    make(shader(QStringLiteral("shader_dir/shader_inner")), 32 * MIB, OLD);
    // Set after the inner file is made, because creating an entry in a directory renews the
    // directory's own last write.
    set_mtime(shader(QStringLiteral("shader_dir")), NOW - OLD);
    link(at(QStringLiteral("elsewhere/big")), shader(QStringLiteral("shader_link")), OLD);
    make(shader(QStringLiteral("shader_ours")), 1, OLD);

    // Even with no room allowed at all, only the one file of ours goes.
    EXPECT_EQ(cleanup::prune_shader_cache(cache(), NOW, 60, 0), 1);
    EXPECT_EQ(names_in(cache()), (QStringList{"Shader_capital", "cache_shader_x", "shader_dir", "shader_link"}));
    EXPECT_EQ(names_in(shader(QStringLiteral("shader_dir"))), QStringList{"shader_inner"});
    // The link's target must keep its full size too: neither deleted nor emptied through the link.
    EXPECT_EQ(QFileInfo(at(QStringLiteral("elsewhere/big"))).size(), qint64(64 * MIB));

    const QString logs = at(QStringLiteral("logs"));
    for (const char *name : {"orvo.log.2", "orvo.log.bak", "orvo.log.1.gz", "Orvo.log", "orvo.log.old"})
        make(logs + QLatin1Char('/') + QLatin1String(name), 10, OLD);
    // Here both names are right but the kinds are wrong: orvo.log is a link and orvo.log.1 a
    // directory. Both are old enough to go, so only their kind can save them.
    link(at(QStringLiteral("elsewhere/orvo.log")), logs + QStringLiteral("/orvo.log"), OLD);
    QDir().mkpath(logs + QStringLiteral("/orvo.log.1"));
    set_mtime(logs + QStringLiteral("/orvo.log.1"), NOW - OLD);
    const QStringList before = names_in(logs);

    EXPECT_EQ(cleanup::prune_old_logs(logs, NOW), 0);
    EXPECT_EQ(names_in(logs), before);
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("elsewhere/orvo.log"))));
}

TEST_F(Cleanup, LogAgeBoundary)
{
    const QString logs = at(QStringLiteral("logs"));
    make(logs + QStringLiteral("/orvo.log"), 10, 14.0 * DAY + 1);
    make(logs + QStringLiteral("/orvo.log.1"), 10, 14.0 * DAY);
    EXPECT_EQ(cleanup::prune_old_logs(logs, NOW), 1);
    EXPECT_EQ(names_in(logs), QStringList{"orvo.log.1"});

    // The last write is one day after NOW and the clean-up runs as if 30 days after it, so the log
    // is 29 days old, well past the 14-day limit.
    set_mtime(logs + QStringLiteral("/orvo.log.1"), NOW + DAY);
    EXPECT_EQ(cleanup::prune_old_logs(logs, NOW + 30.0 * DAY), 1) << "a crashed run's log goes after two weeks";
    EXPECT_EQ(cleanup::prune_old_logs(at(QStringLiteral("missing")), NOW), 0);

    make(logs + QStringLiteral("/orvo.log"), 10, -5.0 * DAY);
    EXPECT_EQ(cleanup::prune_old_logs(logs, NOW), 0) << "a time in the future is never old";
}

// run_cleanup works on the clock; the program's log goes to a folder of its own.
class CleanupRun : public Cleanup {
protected:
    void SetUp() override { ASSERT_TRUE(logsetup::setup_logging(QStringLiteral("keep"), log_folder())); }
    void TearDown() override { logsetup::finish_logging(QStringLiteral("keep"), log_folder()); }

    QString log_folder() const { return at(QStringLiteral("program-log")); }
    // Ends logging first, so the file is complete when it is read. A test that wants further
    // records must therefore call setup_logging again.
    QStringList records()
    {
        logsetup::finish_logging(QStringLiteral("keep"), log_folder());
        QStringList lines;
        // The time stamp with its space takes 24 characters, so cutting there leaves the level and
        // the message. The length test also drops the empty piece after the last line break.
        for (const QString &line : read(log_folder() + QStringLiteral("/orvo.log")).split(QLatin1Char('\n')))
            if (line.size() > 24)
                lines << line.mid(24);  // after "YYYY-MM-DD HH:MM:SS,mmm "
        return lines;
    }
    // Ages relative to the real clock, for run_cleanup.
    void make_aged(const QString &path, double age_days)
    {
        // The age given here is replaced below; make counts from the fixed NOW, while run_cleanup
        // reads the real clock. The tests keep ages a day or more from the limits, so the time
        // passing meanwhile does not matter.
        make(path, 10, 0);
        using namespace std::chrono;
        set_mtime(path, double(duration_cast<seconds>(system_clock::now().time_since_epoch()).count()) -
                            age_days * DAY);
    }
};

TEST_F(CleanupRun, LogsWhatWentAndNothingElse)
{
    const QString data = at(QStringLiteral("data"));
    const QString logs = at(QStringLiteral("logs"));
    QDir().mkpath(data);
    QDir().mkpath(logs);
    cleanup::run_cleanup(data, logs);
    // Folders that do not exist are no error and leave no record either.
    cleanup::run_cleanup(at(QStringLiteral("no such folder")), at(QStringLiteral("nor this")));
    EXPECT_EQ(records(), QStringList{}) << "nothing removed, nothing logged";

    ASSERT_TRUE(logsetup::setup_logging(QStringLiteral("keep"), log_folder()));
    make_aged(logs + QStringLiteral("/orvo.log.1"), 15);
    make_aged(logs + QStringLiteral("/orvo.log"), 1);
    cleanup::run_cleanup(data, logs);
    EXPECT_EQ(records(), QStringList{"INFO Clean-up: removed 0 old shader file(s) and 1 old log file(s)"});
    EXPECT_EQ(names_in(logs), QStringList{"orvo.log"});
    // Removed so that the next records() can hold nothing but the lines of the run that follows.
    QFile::remove(log_folder() + QStringLiteral("/orvo.log"));

    ASSERT_TRUE(logsetup::setup_logging(QStringLiteral("keep"), log_folder()));
    make_aged(data + QStringLiteral("/shader-cache/shader_1"), 61);
    make_aged(data + QStringLiteral("/shader-cache/shader_2"), 70);
    make_aged(data + QStringLiteral("/shader-cache/shader_3"), 1);
    // Old enough and rightly named, but one folder too high.
    make_aged(data + QStringLiteral("/shader_loose"), 70);
    cleanup::run_cleanup(data, logs);
    EXPECT_EQ(records(), QStringList{"INFO Clean-up: removed 2 old shader file(s) and 0 old log file(s)"});
    EXPECT_EQ(names_in(data + QStringLiteral("/shader-cache")), QStringList{"shader_3"});
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/shader_loose"))) << "only the shader-cache folder";
}

TEST_F(CleanupRun, RunsOnAThreadOfItsOwn)
{
    const QString data = at(QStringLiteral("data"));
    const QString logs = at(QStringLiteral("logs"));
    make_aged(data + QStringLiteral("/shader-cache/shader_1"), 61);
    make_aged(logs + QStringLiteral("/orvo.log"), 20);

    // Shared with the callback, so the promise outlives this test's stack frame should the wait
    // below time out while the thread is still running.
    const auto finished = std::make_shared<std::promise<std::string>>();
    std::future<std::string> name = finished->get_future();
    ASSERT_TRUE(cleanup::start_cleanup_thread(data, logs, [finished] {
        // Linux limits a thread name to 16 bytes with its ending zero, so this buffer fits any
        // name.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        finished->set_value(name);
    }));
    // Only a bound in case of a fault; the clean-up itself takes milliseconds.
    ASSERT_EQ(name.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The callback reads the name of the thread it runs on, so this proves that the work left the
    // test's own thread. The files and the log are looked at only after the future is ready.
    EXPECT_EQ(name.get(), "orvo-cleanup");
    EXPECT_EQ(names_in(data + QStringLiteral("/shader-cache")), QStringList{});
    EXPECT_EQ(names_in(logs), QStringList{});
    EXPECT_EQ(records(), QStringList{"INFO Clean-up: removed 1 old shader file(s) and 1 old log file(s)"});
}
