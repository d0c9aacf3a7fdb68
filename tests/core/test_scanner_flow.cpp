// What a walk sends and how a walk ends: rows already in the list or sent
// before are left out where the files are read, and a walk held up in the
// file system never holds up the one that lets it go.
#include "core/scanner.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using scanner::BatchPtr;
using scanner::EarlyScan;
using scanner::FolderScanner;

namespace {

// Waits for `state`, taking in the queued signals meanwhile; at most `ms`.
bool wait_for(const std::function<bool()> &state, int ms = 60000)
{
    const QDeadlineTimer deadline(ms);
    while (!state() && !deadline.hasExpired()) {
        QCoreApplication::sendPostedEvents();
        QThread::msleep(1);
    }
    QCoreApplication::sendPostedEvents();
    return state();
}

// A receiver that counts what arrives and takes nothing in by itself.
struct Counter {
    qint64 received = 0;
    std::optional<qint64> done;

    explicit Counter(FolderScanner &scanner)
    {
        QObject::connect(&scanner, &FolderScanner::batch_found, &scanner,
                         [this](const BatchPtr &batch) { received += batch->found; }, Qt::QueuedConnection);
        QObject::connect(&scanner, &FolderScanner::scan_done, &scanner,
                         [this](qint64 count, bool) { done = count; }, Qt::QueuedConnection);
    }
};

// `n` empty music files in `folder` and an M3U8 list beside them naming them.
QString make_music(const QTemporaryDir &dir, int n)
{
    QDir(dir.path()).mkdir(QStringLiteral("music"));
    QByteArray list;
    for (int i = 0; i < n; ++i) {
        const QString path = dir.filePath(QStringLiteral("music/%1.mp3").arg(i, 5, 10, QChar(u'0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        list += path.toUtf8() + '\n';
    }
    const QString list_path = dir.filePath(QStringLiteral("list.m3u8"));
    QFile file(list_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size())
        return {};
    return list_path;
}

// A folder with an album whose sheet holds up whoever reads it.
struct HeldUpAlbum {
    QTemporaryDir dir;
    testsupport::StuckFile sheet{dir.filePath(QStringLiteral("album.cue"))};
    HeldUpAlbum() { QFile(dir.filePath(QStringLiteral("album.flac"))).open(QIODevice::WriteOnly); }
};

}  // namespace

TEST(WalkRows, AWalkLeavesOutWhatTheListHoldsAndCountsIt)
{
    // A list naming every file twice, walked into a list that holds the
    // first hundred: no row of those arrives, the count is of every file
    // found, and the list takes each of the others once, in order.
    QTemporaryDir dir;
    const int total = 3000;
    const QString list = make_music(dir, total);
    ASSERT_FALSE(list.isEmpty());
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray once = file.readAll();
    file.write(once);
    file.close();
    QStringList listed;
    for (int i = 0; i < 100; ++i)
        listed << dir.filePath(QStringLiteral("music/%1.mp3").arg(i, 5, 10, QChar(u'0')));
    store::PlaylistStore store;
    ASSERT_EQ(store.extend(listed), 100);

    FolderScanner scanner({list});
    scanner.join(store.snapshot());
    std::vector<scanner::Batch> batches;
    std::optional<qint64> done;
    QObject::connect(&scanner, &FolderScanner::batch_found, &scanner,
                     [&](const BatchPtr &batch) { batches.push_back(std::move(*batch)); }, Qt::QueuedConnection);
    QObject::connect(&scanner, &FolderScanner::scan_done, &scanner, [&](qint64 count, bool) { done = count; },
                     Qt::QueuedConnection);
    scanner.start();
    ASSERT_TRUE(wait_for([&] { return done.has_value(); }));
    ASSERT_TRUE(scanner.wait(QDeadlineTimer(30000)));
    EXPECT_EQ(done, 2 * total);
    qint64 found = 0;
    for (scanner::Batch &batch : batches) {
        EXPECT_TRUE(testsupport::rows_made_whole(batch));
        for (const QString &path : testsupport::paths_of(batch))
            EXPECT_FALSE(listed.contains(path)) << path.toStdString();
        found += batch.found;
        store.commit_rows(store.claim_rows(std::move(batch.rows)));
    }
    EXPECT_EQ(found, 2 * total);
    ASSERT_EQ(store.size(), total);
    EXPECT_EQ(store.path(100), dir.filePath(QStringLiteral("music/00100.mp3")));
    EXPECT_EQ(store.path(total - 1), dir.filePath(QStringLiteral("music/%1.mp3").arg(total - 1, 5, 10, QChar(u'0'))));
}

TEST(WalkStop, AWalkBegunEarlyThatIsHeldUpIsLeftAndEndsByItself)
{
    HeldUpAlbum album;
    ASSERT_TRUE(album.sheet.made());
    ASSERT_EQ(EarlyScan::walks_running(), 0);
    auto early = std::make_unique<EarlyScan>(QStringList{album.dir.path()});
    ASSERT_TRUE(album.sheet.wait_for_reader(30000));
    EXPECT_EQ(EarlyScan::walks_running(), 1);

    // Let go on a thread of its own, so that a destructor that waits for the
    // walk makes this test fail instead of hanging it.
    testsupport::LogCapture log;
    std::atomic<bool> gone{false};
    QElapsedTimer took;
    took.start();
    std::thread letting_go([&] {
        early.reset();
        gone = true;
    });
    const bool in_time = wait_for([&] { return gone.load(); }, 10000);
    const qint64 ms = took.elapsed();
    const int left_running = EarlyScan::walks_running();
    album.sheet.release();  // the share is back
    letting_go.join();
    EXPECT_TRUE(in_time);
    EXPECT_GE(ms, EarlyScan::STOP_WAIT_MS - 10);
    EXPECT_LT(ms, EarlyScan::STOP_WAIT_MS + 2000);
    EXPECT_EQ(left_running, 1);
    EXPECT_TRUE(log.text().contains("did not stop in time")) << log.text().toStdString();
    // It hears the stop once it can, and ends.
    EXPECT_TRUE(EarlyScan::wait_for_walks(10000));
}

TEST(WalkStop, AScanRunsAsLongAsTheWalkItTookOver)
{
    // So that the close sees a walk that has not ended yet.
    HeldUpAlbum album;
    ASSERT_TRUE(album.sheet.made());
    FolderScanner scanner({album.dir.path()});
    scanner.adopt(std::make_unique<EarlyScan>(QStringList{album.dir.path()}));
    Counter counter(scanner);
    scanner.start();
    ASSERT_TRUE(album.sheet.wait_for_reader(30000));
    scanner.requestInterruption();
    EXPECT_FALSE(scanner.wait(QDeadlineTimer(500)));
    EXPECT_TRUE(scanner.isRunning());
    album.sheet.release();
    ASSERT_TRUE(scanner.wait(QDeadlineTimer(10000)));
    ASSERT_TRUE(wait_for([&] { return counter.done.has_value(); }));
    EXPECT_EQ(counter.received, 0);
    EXPECT_EQ(EarlyScan::walks_running(), 0);
}

TEST(WalkStop, AStopReachesAWalkBetweenTheSheetsOfAFolder)
{
    // Sheets are read in the order of their names; two of them hold up their
    // reader. Stopped while it waits in the first, the walk reads no further
    // sheet once that one lets it go (it would wait in the second).
    QTemporaryDir dir;
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("Album %1").arg(i, 3, 10, QChar(u'0'));
        QFile(dir.filePath(name + ".flac")).open(QIODevice::WriteOnly);
        if (i == 150 || i == 151)
            continue;
        QFile sheet(dir.filePath(name + ".cue"));
        ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
        sheet.write("FILE \"" + name.toUtf8() + ".flac\" WAVE\n");
    }
    testsupport::StuckFile first(dir.filePath(QStringLiteral("Album 150.cue")));
    testsupport::StuckFile second(dir.filePath(QStringLiteral("Album 151.cue")));
    ASSERT_TRUE(first.made() && second.made());

    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    std::thread walking([&] {
        scanner::sorted_children(dir.path(), [&] { return stop.load(); });
        ended = true;
    });
    ASSERT_TRUE(first.wait_for_reader(30000));
    stop = true;
    first.release();
    const bool in_time = wait_for([&] { return ended.load(); }, 10000);
    second.release();
    walking.join();
    EXPECT_TRUE(in_time);
}
