// Closing the program as a user does, on a virtual X screen: the process
// always ends, and ends with 0, also while a folder scan hangs.
#include "app/sandbox.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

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
