// Files handed over by other processes reach the window through the real
// single-instance channel: a burst gathers into one batch, and "--add" while
// a file plays only adds.
#include "app/ipc.h"
#include "support/testsupport.h"
#include "ui/mainwindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

// A real walk that starts only when the test lets it, so that the status
// line can be read as the hand-over left it.
class HeldScanner : public scanner::FolderScanner
{
public:
    HeldScanner(const QStringList &targets, bool play_first, QSemaphore *gate)
        : FolderScanner(targets, play_first), _gate(gate)
    {
    }

protected:
    qint64 scan(const scanner::EmitFn &emit_batch, const scanner::StopFn &should_stop) override
    {
        while (!_gate->tryAcquire(1, 20)) {
            if (should_stop())
                return 0;
        }
        return FolderScanner::scan(emit_batch, should_stop);
    }

private:
    QSemaphore *_gate;
};

struct Request {
    QStringList targets;
    bool play_first = false;
};

// Runs the helper while this thread keeps serving the channel; its output.
QString run_helper(const QStringList &args)
{
    return QString::fromUtf8(testsupport::run_program(QStringLiteral(ORVO_HANDOVER_HELPER), args).out);
}

}  // namespace

TEST(HandOverProcesses, ABurstArrivesAsOneBatchAndAddOnlyAdds)
{
    QTemporaryDir dir;
    const QString channel = dir.filePath(QStringLiteral("ORVO-IPC-tester"));
    ipc::SingleInstanceServer server(channel);
    ASSERT_TRUE(server.listen());

    QStringList burst;
    QStringList added;
    for (const char *name : {"a.flac", "b.flac", "c.flac", "d.flac", "e.flac", "f.flac"}) {
        const QString path = dir.filePath(QLatin1String(name));
        ASSERT_TRUE(QFile::copy(testsupport::media_file(QStringLiteral("long.flac")), path));
        (burst.size() < 3 ? burst : added) << path;
    }

    settings::save_settings(json::Object());
    MediaWindow w;
    ASSERT_NE(w.player, nullptr);
    player::set_prop(w.player, "ao", "null");
    QSemaphore gate;
    std::vector<Request> requests;
    w.make_scanner = [&](const QStringList &targets, bool play_first) {
        requests.push_back({targets, play_first});
        return new HeldScanner(targets, play_first, &gate);
    };
    w.attach_ipc_server(&server);

    // Three second starts of one file each, 40 ms apart.
    const QString output = run_helper({channel, QStringLiteral("40"), burst.at(0), burst.at(1), burst.at(2)});
    ASSERT_TRUE(output.startsWith(QLatin1String("sent 3\n"))) << output.toStdString();
    const qint64 span = output.section(QStringLiteral("span "), 1).trimmed().toLongLong();
    if (span >= 200)
        GTEST_SKIP() << "the machine took " << span << " ms for the burst";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requests.empty(); }, 10000));
    QTest::qWait(400);  // the later hand-overs' own timers have run
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().targets, burst);
    EXPECT_TRUE(requests.front().play_first);
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w._scan_active && w._pending.empty() && !w._chunk_running; }, 20000));
    EXPECT_EQ(w.store.size(), 3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return player::get_flag(w.player, QStringLiteral("idle-active")).value == false
                && player::get_text(w.player, QStringLiteral("path")).value == burst.at(0);
        },
        15000));

    // A second start with "--add" and three files while that file plays.
    const QString add = run_helper({channel, QStringLiteral("0"),
                                    QStringList({QStringLiteral("--add"), added.at(0), added.at(1), added.at(2)})
                                        .join(u'|')});
    ASSERT_TRUE(add.startsWith(QLatin1String("sent 1\n"))) << add.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.size() == 2; }, 10000));
    EXPECT_FALSE(requests.back().play_first);
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w._scan_active && w._pending.empty() && !w._chunk_running; }, 20000));
    EXPECT_EQ(w.store.size(), 6);
    EXPECT_EQ(w.current_index(), 0);
    EXPECT_EQ(player::get_text(w.player, QStringLiteral("path")).value, burst.at(0));
    // The count ends the load that it belongs to, and stays there.
    EXPECT_EQ(w.status_label->text(), "Added 3 item(s) to the playlist.");
}
