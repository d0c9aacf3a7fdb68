/*
 * Checks a rolling file logger through its effect on disk: a test writes records in a temporary
 * folder, then compares orvo.log and its older copy orvo.log.1 with what should be there. The
 * LogFolder tests own their Logger objects and take them through setup_logging, write and
 * finish_logging, passing the folder at both ends. The ProcessLog tests and the death test use the
 * free functions, which share one logger, one notify callback and Qt's message handler across the
 * process, so that state has to be put back between tests. Small tests at the side cover the clock
 * and the text made from an exception.
 */
#include "core/logsetup.h"
#include "core/orvo.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>
#include <thread>
#include <vector>

using logsetup::Level;
using logsetup::Logger;

namespace {

const QString CLEAR = QStringLiteral("clear");
const QString KEEP = QStringLiteral("keep");
const QString OFF = QStringLiteral("off");

// Width of "YYYY-MM-DD HH:MM:SS,mmm INFO " in front of every INFO message.
constexpr qint64 INFO_PREFIX = 29;

// Group 1 is the level and group 2 the message. Both ends are anchored, so a report line such as
// "OSError: disk full", which has no time stamp, does not pass for a record.
const QRegularExpression RECORD_LINE(QStringLiteral(
    "\\A\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} (DEBUG|INFO|WARNING|ERROR|CRITICAL) (.*)\\z"));

// GoogleTest builds a new fixture object for each test, so a test starts with an empty folder of
// its own and cannot see files left by another.
class LogFolder : public ::testing::Test {
protected:
    QString file(const QString &name) const { return _dir.filePath(name); }
    QString log() const { return file(QStringLiteral("orvo.log")); }
    QString old() const { return file(QStringLiteral("orvo.log.1")); }
    QString folder() const { return _dir.path(); }

    // The ASSERT macros return from the function they stand in, which must be void. A failure here
    // is recorded and ends put(), but the calling test runs on.
    static void put(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QByteArray read(const QString &path)
    {
        // A missing file and an empty one both read as empty bytes, so tests that care about the
        // difference ask QFileInfo::exists as well.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QStringList lines(const QString &path)
    {
        QStringList out = QString::fromUtf8(read(path)).split(QLatin1Char('\n'));
        // The line end after the last record leaves an empty piece behind the split: "a\n" gives
        // "a" and "". One such piece is dropped, so a real blank line at the end, as in "a\n\n",
        // still counts as a line.
        if (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }

    // Deletes the folder with its contents when the fixture is destroyed, which is after the
    // loggers local to the test body are gone.
    QTemporaryDir _dir;
};

}  // namespace

TEST_F(LogFolder, RecordFormatAndThreshold)
{
    Logger logger;
    // Without a set-up the record is lost and leaves the error flag alone. This differs from a
    // set-up that failed or has mode off, where an error still counts.
    logger.write(Level::Error, QStringLiteral("before set-up"));
    EXPECT_FALSE(logger.errors_this_run()) << "records before the set-up do not count";

    const std::optional<QString> path = logger.setup_logging(CLEAR, folder());
    ASSERT_TRUE(path);
    EXPECT_EQ(QFileInfo(*path).absoluteFilePath(), QFileInfo(log()).absoluteFilePath());
    EXPECT_FALSE(QFileInfo::exists(log())) << "the file is made at the first record only";

    EXPECT_FALSE(logger.enabled(Level::Debug));
    EXPECT_TRUE(logger.enabled(Level::Info));
    logger.write(Level::Debug, QStringLiteral("dropped"));
    // A record under the threshold must not create the file either, since creation is tied to the
    // first record that is really written.
    EXPECT_FALSE(QFileInfo::exists(log()));

    logger.write(Level::Info, QStringLiteral("Start-up: window shown after %1 s").arg(1.24, 0, 'f', 1));
    logger.write(Level::Warning, QStringLiteral("w \u00e9\U0001F600"));
    // The report already ends in a line end and write() adds no second one: four records and one
    // report line make the five lines expected below.
    logger.write(Level::Error, QStringLiteral("Could not save"), QStringLiteral("OSError: disk full\n"));
    logger.write(Level::Critical, QStringLiteral("c"));
    logger.finish_logging(KEEP, folder());

    const QStringList got = lines(log());
    ASSERT_EQ(got.size(), 5) << got.join(QLatin1Char('|')).toStdString();
    const struct {
        const char *level;
        QString message;
    } expected[] = {{"INFO", QStringLiteral("Start-up: window shown after 1.2 s")},
                    {"WARNING", QStringLiteral("w \u00e9\U0001F600")},
                    {"ERROR", QStringLiteral("Could not save")},
                    {"CRITICAL", QStringLiteral("c")}};
    const int record_lines[] = {0, 1, 2, 4};
    for (int i = 0; i < 4; ++i) {
        const QRegularExpressionMatch m = RECORD_LINE.match(got[record_lines[i]]);
        ASSERT_TRUE(m.hasMatch()) << got[record_lines[i]].toStdString();
        EXPECT_EQ(m.captured(1), QLatin1String(expected[i].level));
        EXPECT_EQ(m.captured(2), expected[i].message);
    }
    EXPECT_EQ(got[3], QStringLiteral("OSError: disk full")) << "the report follows on its own line";
    // The file is plain UTF-8 without a byte order mark.
    EXPECT_FALSE(read(log()).startsWith("\xEF\xBB\xBF"));
}

TEST_F(LogFolder, NothingLoggedMakesNoFileAndLeavesAnOldOneAlone)
{
    Logger logger;
    ASSERT_TRUE(logger.setup_logging(KEEP, folder()));
    logger.write(Level::Debug, QStringLiteral("quiet"));
    logger.finish_logging(KEEP, folder());
    // Hidden entries are listed too, so a stray lock or temporary file with a leading dot would
    // fail the test.
    EXPECT_TRUE(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

    put(log(), "earlier run\n");
    Logger again;
    // Set-up in mode clear does not empty the folder. Clearing belongs to finish_logging, which is
    // told to keep here, so the text of the earlier run must survive both calls.
    ASSERT_TRUE(again.setup_logging(CLEAR, folder()));
    again.write(Level::Debug, QStringLiteral("quiet"));
    again.finish_logging(KEEP, folder());
    EXPECT_EQ(read(log()), QByteArray("earlier run\n"));
}

TEST_F(LogFolder, SetUpCreatesMissingFoldersAndFailsQuietly)
{
    Logger logger;
    const QString nested = file(QStringLiteral("a/b/c"));
    ASSERT_TRUE(logger.setup_logging(QStringLiteral("bogus"), nested)) << "an unknown mode counts as clear";
    EXPECT_TRUE(QFileInfo(nested).isDir());

    put(file(QStringLiteral("plain")), "x");
    Logger blocked;
    // "plain" is a regular file, so no folder can be made below it. The set-up answers with no
    // path instead of throwing.
    EXPECT_FALSE(blocked.setup_logging(CLEAR, file(QStringLiteral("plain/sub"))));
    blocked.write(Level::Error, QStringLiteral("nowhere to go"));
    EXPECT_TRUE(blocked.errors_this_run()) << "the error flag stays in force without a file";

    // A relative folder is taken against the working folder of the set-up.
    const QString cwd = QDir::currentPath();
    // The working folder belongs to the whole process. It is put back before the next assertion,
    // because a failing ASSERT would leave the test and strand later tests in a folder that is
    // about to be deleted.
    ASSERT_TRUE(QDir::setCurrent(folder()));
    Logger relative;
    const std::optional<QString> path = relative.setup_logging(KEEP, QStringLiteral("rel/./logs"));
    QDir::setCurrent(cwd);
    ASSERT_TRUE(path);
    // The current path comes back from the system with symbolic links resolved, so the expected
    // path starts from the canonical folder. The "./" in the middle is cleaned away as well.
    EXPECT_EQ(*path, QDir(QFileInfo(folder()).canonicalFilePath()).filePath(QStringLiteral("rel/logs/orvo.log")));
    // The path was made absolute at set-up, so this record still lands in the test's folder
    // although the process has moved back.
    relative.write(Level::Info, QStringLiteral("after the working folder changed"));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("rel/logs/orvo.log"))));

    Logger off;
    EXPECT_FALSE(off.setup_logging(OFF, file(QStringLiteral("never"))));
    off.write(Level::Info, QStringLiteral("not written"));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("never")))) << "mode off makes no folder";
}

// The record that makes size + characters + 1 reach the limit rolls the log
// over first; one character less is written into the same file.
TEST_F(LogFolder, RollOverBoundary)
{
    // With the line end already in record_chars, the log rolls when existing + record_chars >=
    // 262,144. 1000 + 261,144 is exactly the limit and rolls; 1000 + 261,143 stops one short and
    // does not. An empty file is exempt even for an oversized record, as rolling would only
    // replace the older copy with nothing.
    struct Case {
        const char *name;
        qint64 existing;      // bytes already in orvo.log
        qint64 record_chars;  // characters of the formatted record, line end included
        bool rolls;
    };
    // The limit is 262,144 (256 KiB).
    const Case cases[] = {
        {"reaches the limit", 1000, 261144, true},
        {"one below the limit", 1000, 261143, false},
        {"one byte in the file", 1, 262143, true},
        {"empty file never rolls", 0, 267144, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are reset because the case before may have rolled.
        QFile::remove(log());
        QFile::remove(old());
        put(log(), QByteArray(c.existing, 'x'));
        put(old(), "older copy\n");
        Logger logger;
        ASSERT_TRUE(logger.setup_logging(KEEP, folder()));
        // Takes off the prefix and the line end, so that the formatted record has the wanted
        // length: 261,144 - 29 - 1 leaves 261,114 letters.
        const qint64 message_chars = c.record_chars - INFO_PREFIX - 1;
        logger.write(Level::Info, QString(message_chars, QLatin1Char('m')));
        logger.finish_logging(KEEP, folder());
        // Characters and bytes agree here because the message is plain ASCII and the line end is a
        // single byte.
        const qint64 record_bytes = c.record_chars;
        if (c.rolls) {
            // The old copy now has the size of the former log, so "older copy" was replaced and
            // not appended to.
            EXPECT_EQ(QFileInfo(old()).size(), c.existing) << "the log became the older copy";
            EXPECT_EQ(QFileInfo(log()).size(), record_bytes);
        } else {
            EXPECT_EQ(read(old()), QByteArray("older copy\n"));
            EXPECT_EQ(QFileInfo(log()).size(), c.existing + record_bytes);
        }
    }
}

// The limit counts characters, not bytes, and the line end as one.
TEST_F(LogFolder, RollOverCountsCharacters)
{
    put(log(), QByteArray(100, 'x'));
    Logger logger;
    ASSERT_TRUE(logger.setup_logging(KEEP, folder()));
    // Each U+00E9 is two bytes but one character; U+1F600 is four bytes, one character.
    const qint64 chars = logsetup::LOG_MAX_BYTES - 100 - INFO_PREFIX - 1 - 1;
    // With the limit at 262,144, chars is 262,013: 262,012 times U+00E9 and one U+1F600. The
    // record has 29 + 262,013 + 1 = 262,043 characters, and the 100 bytes in the file bring the
    // sum to 262,143. The last character takes two UTF-16 units in a QString, so counting with
    // size() would reach the limit and roll too early.
    QString message(chars - 1, QChar(0x00E9));
    message += QStringLiteral("\U0001F600");
    logger.write(Level::Info, message);
    EXPECT_FALSE(QFileInfo::exists(old())) << "one character short of the limit";
    logger.write(Level::Info, QStringLiteral("next"));
    EXPECT_TRUE(QFileInfo::exists(old())) << "the file is far past the limit now";
    logger.finish_logging(KEEP, folder());
    // The long record moved to the older copy, leaving "next" alone in the new file.
    EXPECT_EQ(lines(log()).size(), 1);
}

TEST_F(LogFolder, UnencodableRecordIsDropped)
{
    Logger logger;
    ASSERT_TRUE(logger.setup_logging(KEEP, folder()));
    // Half of a surrogate pair has no UTF-8 form. The whole record is left out, not written with a
    // replacement character, and the logger goes on working for the next one.
    logger.write(Level::Info, QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" surrogate"));
    logger.write(Level::Info, QStringLiteral("fine"));
    logger.finish_logging(KEEP, folder());
    const QStringList got = lines(log());
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].endsWith(QLatin1String(" INFO fine")));
}

TEST_F(LogFolder, StartNewRunLog)
{
    // A log with content moves to orvo.log.1 and replaces what was there. A missing or empty log
    // has nothing to move, so the older copy must stay as it is and the call returns false.
    struct Case {
        const char *name;
        std::optional<QByteArray> log;  // no value: no orvo.log
        bool rolls;
    };
    const Case cases[] = {
        {"missing log", std::nullopt, false},
        {"empty log", QByteArray(), false},
        {"previous run", QByteArray("previous run\n"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left its own record in orvo.log, which would turn the "missing log" case
        // into a rolling one.
        QFile::remove(log());
        put(old(), "oldest\n");
        if (c.log)
            put(log(), *c.log);
        Logger logger;
        ASSERT_TRUE(logger.setup_logging(KEEP, folder()));
        EXPECT_EQ(logger.start_new_run_log(), c.rolls);
        EXPECT_EQ(read(old()), c.rolls ? *c.log : QByteArray("oldest\n"));
        logger.write(Level::Info, QStringLiteral("this run"));
        logger.finish_logging(KEEP, folder());
        // Whether or not the log was rolled, the file now holds this run's record and nothing
        // else.
        ASSERT_EQ(lines(log()).size(), 1);
        EXPECT_TRUE(lines(log()).constLast().endsWith(QLatin1String("this run")));
    }

    Logger off;
    off.setup_logging(OFF, folder());
    EXPECT_FALSE(off.start_new_run_log()) << "no file sink";
}

TEST_F(LogFolder, StartNewRunLogMovesThisRunsEarlyRecords)
{
    put(log(), "previous run\n");
    Logger logger;
    ASSERT_TRUE(logger.setup_logging(KEEP, folder()));
    logger.write(Level::Info, QStringLiteral("before the lock"));
    ASSERT_TRUE(logger.start_new_run_log());
    logger.write(Level::Info, QStringLiteral("after the lock"));
    logger.finish_logging(KEEP, folder());
    // The move takes the file as it stands, so a record written between set-up and this call goes
    // along with the previous run's text.
    EXPECT_EQ(lines(old()).size(), 2);
    EXPECT_TRUE(lines(old()).constLast().endsWith(QLatin1String("before the lock")));
    EXPECT_TRUE(lines(log()).constFirst().endsWith(QLatin1String("after the lock")));
}

// What a normal close leaves behind, by mode and by whether this run logged an error.
TEST_F(LogFolder, FinishByMode)
{
    // Keep retains both files in every case. Clear and off delete them unless this run logged an
    // error or worse; a warning is not enough. finish_logging returns true when it deleted
    // something, hence the comparison with !c.kept.
    struct Case {
        QString mode;
        std::optional<Level> worst;  // the worst record of this run
        bool kept;
    };
    const Case cases[] = {
        {CLEAR, std::nullopt, false},      {CLEAR, Level::Warning, false}, {CLEAR, Level::Error, true},
        {CLEAR, Level::Critical, true},    {KEEP, std::nullopt, true},     {KEEP, Level::Error, true},
        {OFF, std::nullopt, false},        {OFF, Level::Warning, false},   {OFF, Level::Error, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, worst record %2")
                         .arg(c.mode)
                         .arg(c.worst ? int(*c.worst) : 0)
                         .toStdString());
        // The files exist before the set-up, so the cases also show that an error in an earlier
        // run does not protect them: the flag covers this run alone.
        put(log(), "kept after an error in an earlier run\n");
        put(old(), "older\n");
        Logger logger;
        const std::optional<QString> path = logger.setup_logging(c.mode, folder());
        EXPECT_EQ(path.has_value(), c.mode != OFF);
        if (c.worst)
            logger.write(*c.worst, QStringLiteral("a record"));
        if (c.mode == OFF) {
            EXPECT_EQ(read(log()), QByteArray("kept after an error in an earlier run\n"))
                << "mode off writes nothing";
        }
        // With mode off the error reached no file, yet it still keeps the existing logs, because
        // the flag is raised without a file too.
        EXPECT_EQ(logger.finish_logging(c.mode, folder()), !c.kept);
        EXPECT_EQ(QFileInfo::exists(log()), c.kept);
        EXPECT_EQ(QFileInfo::exists(old()), c.kept);
        QFile::remove(log());
        QFile::remove(old());
    }
}

TEST_F(LogFolder, FinishDeletesOnlyRegularFiles)
{
    QFile target(file(QStringLiteral("target.txt")));
    put(target.fileName(), "someone else's file\n");
    // One name is a symbolic link and the other a folder. Neither may be removed, and the file
    // behind the link must keep its content, so the call has nothing to delete and returns false.
    ASSERT_TRUE(QFile::link(target.fileName(), log()));
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("orvo.log.1")));
    Logger logger;
    logger.setup_logging(OFF, folder());
    // The mode that counts is the one passed here, not the one given at set-up, which was off.
    EXPECT_FALSE(logger.finish_logging(CLEAR, folder()));
    EXPECT_TRUE(QFileInfo(log()).isSymLink());
    EXPECT_TRUE(QFileInfo(old()).isDir());
    EXPECT_EQ(read(target.fileName()), QByteArray("someone else's file\n"));

    // One name that cannot go does not stop the other.
    QFile::remove(log());
    put(log(), "x\n");
    // The folder orvo.log.1 is still in the way, but the regular orvo.log goes, and one deleted
    // file is enough for true. The call also shows that finishing twice works.
    EXPECT_TRUE(logger.finish_logging(CLEAR, folder()));
    EXPECT_FALSE(QFileInfo::exists(log()));
}

TEST_F(LogFolder, UnknownModeAtFinishKeepsTheFiles)
{
    put(log(), "x\n");
    Logger logger;
    logger.setup_logging(CLEAR, folder());
    // Set-up reads an unknown mode as clear, but here it is read as keep, so a mistyped mode never
    // costs a log.
    EXPECT_FALSE(logger.finish_logging(QStringLiteral("bogus"), folder()));
    EXPECT_TRUE(QFileInfo::exists(log()));
}

TEST_F(LogFolder, RecordsAfterFinishReachNoFileButStillCount)
{
    Logger logger;
    logger.setup_logging(KEEP, folder());
    logger.finish_logging(KEEP, folder());
    logger.write(Level::Error, QStringLiteral("late"));
    // Finishing detaches the file for good: the late record must not create it again.
    EXPECT_FALSE(QFileInfo::exists(log()));
    EXPECT_TRUE(logger.errors_this_run());
}

// Eight threads log records with multi-line reports at once, across a
// roll-over: every record arrives whole, each on its own lines.
TEST_F(LogFolder, ThreadsNeverInterleave)
{
    // 8 x 400 records come to about 324,000 bytes with the reports. That is more than one limit of
    // 262,144 and less than two, so the log rolls once and no record is lost with a replaced copy.
    // Changing the counts or the filler has to keep the total in that range.
    Logger logger;
    ASSERT_TRUE(logger.setup_logging(KEEP, folder()));
    constexpr int THREADS = 8;
    constexpr int RECORDS = 400;
    const QString filler(60, QLatin1Char('.'));
    std::vector<std::thread> threads;
    // t is captured by value, since the loop changes it while the threads already run. The logger
    // is shared by reference, which is the point of the test.
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < RECORDS; ++i) {
                const QString tag = QStringLiteral("t%1-r%2").arg(t).arg(i);
                if (i % 10 == 0)
                    logger.write(Level::Error, tag + QLatin1Char(' ') + filler,
                              QStringLiteral("Kind: %1\n  line two of %1").arg(tag));
                else
                    logger.write(Level::Info, tag + QLatin1Char(' ') + filler);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    logger.finish_logging(KEEP, folder());

    ASSERT_TRUE(QFileInfo::exists(old())) << "the test is meant to cross one roll-over";
    EXPECT_LT(QFileInfo(log()).size() + QFileInfo(old()).size(), 2 * logsetup::LOG_MAX_BYTES);
    EXPECT_LT(QFileInfo(old()).size(), logsetup::LOG_MAX_BYTES);
    const QStringList all = lines(old()) + lines(log());
    // One mark for each thread and record: a mark already set reveals a duplicate, one still
    // missing at the end a lost record.
    std::vector<std::vector<bool>> seen(THREADS, std::vector<bool>(RECORDS, false));
    const QRegularExpression tag_re(QStringLiteral("\\At(\\d)-r(\\d+) \\.{60}\\z"));
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QRegularExpressionMatch record = RECORD_LINE.match(all[i]);
        ASSERT_TRUE(record.hasMatch()) << "line " << i << ": " << all[i].toStdString();
        const QRegularExpressionMatch tag = tag_re.match(record.captured(2));
        ASSERT_TRUE(tag.hasMatch()) << all[i].toStdString();
        const int t = tag.captured(1).toInt();
        const int r = tag.captured(2).toInt();
        EXPECT_FALSE(seen[t][r]);
        seen[t][r] = true;
        if (record.captured(1) == QLatin1String("ERROR")) {
            const QString name = QStringLiteral("t%1-r%2").arg(t).arg(r);
            ASSERT_LT(i + 2, all.size());
            EXPECT_EQ(all[i + 1], QStringLiteral("Kind: ") + name);
            EXPECT_EQ(all[i + 2], QStringLiteral("  line two of ") + name);
            // Skips the two report lines just checked; they carry no time stamp and would fail the
            // record match at the top of the loop.
            i += 2;
        }
    }
    for (int t = 0; t < THREADS; ++t)
        for (int r = 0; r < RECORDS; ++r)
            EXPECT_TRUE(seen[t][r]) << t << " " << r;
}

TEST(LogClock, SecondsSinceStartGrow)
{
    const double first = logsetup::seconds_since_start();
    EXPECT_GE(first, 0.0);
    EXPECT_GE(logsetup::seconds_since_start(), first);
}

TEST(LogErrors, ReportNamesKindAndMessage)
{
    // The text is the type name, then the message if the exception has one, then a line end. An
    // int has no message, so its name stands alone, and an empty exception pointer gives a fixed
    // text.
    EXPECT_EQ(logsetup::error_report(std::make_exception_ptr(std::runtime_error("boom"))),
              QStringLiteral("std::runtime_error: boom\n"));
    EXPECT_EQ(logsetup::error_report(std::make_exception_ptr(42)), QStringLiteral("int\n"));
    EXPECT_EQ(logsetup::error_report(nullptr), QStringLiteral("unknown error\n"));
}

// The hooks write through the program's one logger; these tests point it at
// a folder of their own.
class ProcessLog : public LogFolder {
protected:
    void SetUp() override { ASSERT_TRUE(logsetup::setup_logging(KEEP, folder())); }
    void TearDown() override
    {
        // The callbacks hold references to locals of the test body, which are gone by now, so the
        // callback is removed before anything else can call it.
        logsetup::set_exception_notify(nullptr);
        logsetup::finish_logging(KEEP, folder());
    }
};

TEST_F(ProcessLog, MainThreadHookLogsThenNotifies)
{
    // No callback is set yet, so this error is logged and nothing more. The second call below
    // finds one, which is why shown must hold a single entry.
    logsetup::orvo_excepthook(std::make_exception_ptr(std::runtime_error("before the window")));
    QStringList shown;
    logsetup::set_exception_notify([&shown](const QString &text) { shown << text; });
    logsetup::orvo_excepthook(std::make_exception_ptr(std::logic_error("in a slot")));
    logsetup::finish_logging(KEEP, folder());

    // The user gets the fixed notice and not the exception's own text. value(0) yields an empty
    // string for an empty list, so a missing notice fails the comparison instead of stopping the
    // program.
    EXPECT_EQ(shown, QStringList{QLatin1String(logsetup::UNCAUGHT_ERROR_NOTICE)});
    EXPECT_EQ(shown.value(0),
              QStringLiteral("Something went wrong - ORVO kept running. Details were saved in orvo.log."));
    const QString text = QString::fromUtf8(read(log()));
    const QString version = QLatin1String(orvo::VERSION);
    // Each report ends in its own line end and the record adds another, hence the blank line after
    // each. The version is escaped because its dots would otherwise match any character.
    const QRegularExpression two(QStringLiteral(
        "\\A[^\\n]+ ERROR Uncaught error \\(ORVO %1\\):\\nstd::runtime_error: before the window\\n\\n"
        "[^\\n]+ ERROR Uncaught error \\(ORVO %1\\):\\nstd::logic_error: in a slot\\n\\n\\z")
                                     .arg(QRegularExpression::escape(version)));
    EXPECT_TRUE(two.match(text).hasMatch()) << text.toStdString();
    EXPECT_TRUE(logsetup::errors_this_run());
}

TEST_F(ProcessLog, FailingNotifyIsSwallowed)
{
    int calls = 0;
    logsetup::set_exception_notify([&calls](const QString &) {
        ++calls;
        throw std::runtime_error("the window is gone");
    });
    logsetup::orvo_excepthook(std::make_exception_ptr(std::runtime_error("first")));
    logsetup::finish_logging(KEEP, folder());
    EXPECT_EQ(calls, 1);
    const QStringList got = lines(log());
    // Heading, report and blank line. The exception thrown by the callback adds no record and does
    // not call the callback a second time.
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[1], QStringLiteral("std::runtime_error: first"));
}

TEST_F(ProcessLog, BackgroundThreadErrorIsLoggedOnly)
{
    int shown = 0;
    logsetup::set_exception_notify([&shown](const QString &) { ++shown; });
    bool after = false;
    // The join below makes it valid to read after without a lock, as the worker has ended by then.
    std::thread worker([&after] {
        logsetup::run_thread_body([] { throw std::out_of_range("row 7"); });
        after = true;  // the wrapper swallowed the error; the thread goes on to its end
    });
    worker.join();
    logsetup::finish_logging(KEEP, folder());
    EXPECT_TRUE(after);
    // An error in a background thread never reaches the callback, and its heading carries no
    // version.
    EXPECT_EQ(shown, 0);
    const QString text = QString::fromUtf8(read(log()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                                       "\\A[^\\n]+ ERROR Uncaught error in a background thread:\\n"
                                       "std::out_of_range: row 7\\n\\n\\z"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
}

TEST_F(ProcessLog, QtMessagesGoToTheLog)
{
    logsetup::install_hooks();
    qDebug("dropped at the threshold");
    qWarning("a Qt warning");
    qCritical("a Qt error");
    logsetup::finish_logging(KEEP, folder());
    const QStringList got = lines(log());
    // qDebug falls under the threshold, so two lines remain. qCritical is filed as CRITICAL, not
    // as ERROR.
    ASSERT_EQ(got.size(), 2) << got.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(got[0].endsWith(QLatin1String(" WARNING a Qt warning")));
    EXPECT_TRUE(got[1].endsWith(QLatin1String(" CRITICAL a Qt error")));
    // Gives Qt its default handler back, so messages from later tests do not end up in the
    // program's logger.
    qInstallMessageHandler(nullptr);
}

TEST(LogTerminate, LastResortIsLogged)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    // The block runs in a child process, so its set-up and hooks leave this process untouched. The
    // exception leaves the thread uncaught and ends the child without finish_logging, so the
    // record must be on disk before the process dies; the parent then reads the file.
    EXPECT_DEATH(
        {
            logsetup::setup_logging(KEEP, folder);
            logsetup::install_hooks();
            std::thread([] { throw std::runtime_error("nobody caught this"); }).join();
        },
        "");
    QFile f(QDir(folder).filePath(QStringLiteral("orvo.log")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral(" ERROR Uncaught error (ORVO %1):\nstd::runtime_error: nobody caught this\n")
                                  .arg(QLatin1String(orvo::VERSION))))
        << text.toStdString();
}
