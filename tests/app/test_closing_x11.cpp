// Closing the program as a user does, on a virtual X screen: the process
// always ends, and ends with 0, also while a folder scan hangs.
#include "app/sandbox.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <vector>

namespace {

using appsupport::Sandbox;

// A started copy of the probe (the program with a closing hand).
struct ProbeRun {
    Sandbox box;
    QProcess process;
    QElapsedTimer since_closing;

    ProbeRun(int close_ms, const QStringList &arguments = {}, const QString &walk = {}, const QString &vo = "null")
    {
        QProcessEnvironment env = box.env();
        env.insert("ORVO_VO", vo);
        env.insert("ORVO_PROBE_CLOSE_MS", QString::number(close_ms));
        if (!walk.isEmpty()) {
            env.insert("ORVO_PROBE_WALK", walk);
            env.insert("ORVO_PROBE_FOLDER", box.dir.path());
            for (int i = 0; i < 60; ++i)
                QFile::copy(testsupport::media_file("tagged.mp3"),
                            box.dir.filePath(QStringLiteral("song %1.mp3").arg(i, 2, 10, QChar(u'0'))));
        }
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVO_CLOSE_PROBE), arguments);
    }

    // Waits for the probe's "closing" line and starts the clock there.
    bool closing(int ms = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        QByteArray out;
        while (timer.elapsed() < ms) {
            out += process.readAllStandardOutput();
            if (out.contains("closing")) {
                since_closing.start();
                return true;
            }
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(100);
        }
        return false;
    }

    // True when the process ended by itself within `ms` with exit code 0.
    bool ended_with_zero(int ms)
    {
        if (!process.waitForFinished(ms)) {
            process.kill();
            process.waitForFinished(5000);
            return false;
        }
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    std::string report() { return (box.log() + QString::fromLocal8Bit(process.readAllStandardError())).toStdString(); }
};

}  // namespace

TEST(Closing, ACloseDuringASlowScanStopsItAndTheProcessEndsWithZero)
{
    ProbeRun run(0, {}, QStringLiteral("slow"));
    ASSERT_TRUE(run.closing()) << run.report();
    ASSERT_TRUE(run.ended_with_zero(15000)) << run.report();
    // The walk heard the request: no wait ran out.
    EXPECT_LT(run.since_closing.elapsed(), 4000);
    EXPECT_FALSE(run.box.log().contains("Folder scan was still running when ORVO closed")) << run.report();
}

TEST(Closing, AScanThatHearsNoStopIsLeftAfterItsWaitAndTheProcessStillEndsWithZero)
{
    ProbeRun run(0, {}, QStringLiteral("stuck"));
    ASSERT_TRUE(run.closing()) << run.report();
    ASSERT_TRUE(run.ended_with_zero(20000)) << run.report();
    // One wait of 5 s, then the process leaves without the thread.
    EXPECT_GE(run.since_closing.elapsed(), 4500);
    EXPECT_LT(run.since_closing.elapsed(), 15000);
    // The log was complete before the quick exit.
    EXPECT_TRUE(run.box.log().contains("WARNING Folder scan was still running when ORVO closed")) << run.report();
}

namespace {

// A folder given on the command line whose one album sheet lies on a share
// that went away: the walk begun at the start is held up reading it.
struct HeldUpFolder {
    QTemporaryDir dir;
    testsupport::StuckFile sheet{dir.filePath("album.cue")};
    HeldUpFolder() { QFile(dir.filePath("album.flac")).open(QIODevice::WriteOnly); }
};

// The probe started with such a folder, closing once its walk is held up.
struct HeldUpRun {
    HeldUpFolder folder;
    ProbeRun run{1500, {folder.dir.path()}};
    bool closing() { return folder.sheet.made() && folder.sheet.wait_for_reader(30000) && run.closing(); }
};

}  // namespace

TEST(Closing, AStartUpWalkHeldUpInTheFileSystemIsLeftAfterTheWaitAndTheProcessEndsWithZero)
{
    HeldUpRun held;
    ProbeRun &run = held.run;
    ASSERT_TRUE(held.closing()) << run.report();
    ASSERT_TRUE(run.ended_with_zero(20000)) << run.report();
    // The one wait of the close, then the process leaves without the walk.
    EXPECT_GE(run.since_closing.elapsed(), 4500);
    EXPECT_LT(run.since_closing.elapsed(), 15000);
    EXPECT_TRUE(run.box.log().contains("WARNING Folder scan was still running when ORVO closed")) << run.report();
}

TEST(Closing, AStartWhileTheWindowClosesRunsInItsPlaceAndPlaysItsFile)
{
    // The closing copy takes no more files; the second start waits for it to
    // end and runs as the copy the user sees.
    HeldUpRun held;
    ProbeRun &first = held.run;
    ASSERT_TRUE(held.closing()) << first.report();

    QProcess second;
    second.setProcessEnvironment(first.box.env());
    second.start(QStringLiteral(ORVO_CLOSE_PROBE), {testsupport::media_file("clip.mp4")});
    ASSERT_TRUE(second.waitForStarted(5000));
    ASSERT_TRUE(first.ended_with_zero(20000)) << first.report();
    ASSERT_TRUE(first.box.wait_for_log("The running ORVO closed meanwhile; this copy opens the files itself", 15000))
        << first.report();
    EXPECT_TRUE(first.box.wait_for_log("Start-up: playing after", 30000)) << first.report();
    EXPECT_EQ(second.state(), QProcess::Running);
    second.terminate();
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
}

TEST(Closing, AHundredStartsAndClosesAllEndWithZero)
{
    // Closes at many moments of the start (before and after the first focus,
    // the media controls' start, the first file playing into a real X
    // window), four copies at a time, each with its own folders.
    const QStringList files = {testsupport::media_file("clip.mp4"), testsupport::media_file("tone.wav")};
    int done = 0;
    while (done < 100) {
        std::vector<std::unique_ptr<ProbeRun>> batch;
        for (int i = 0; i < 4 && done + i < 100; ++i) {
            const int round = done + i;
            const QStringList arguments = round % 3 == 0 ? QStringList() : QStringList{files.at(round % 2)};
            batch.push_back(std::make_unique<ProbeRun>((round * 37) % 700, arguments, QString(),
                                                       round % 2 ? QStringLiteral("x11") : QStringLiteral("null")));
        }
        for (size_t i = 0; i < batch.size(); ++i) {
            ASSERT_TRUE(batch[i]->ended_with_zero(60000)) << "round " << done + i << ": " << batch[i]->report();
        }
        done += int(batch.size());
    }
}
