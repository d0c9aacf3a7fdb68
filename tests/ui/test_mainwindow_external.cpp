// Files handed over from outside (offscreen): the 250 ms gathering, the 3 s
// rule on the window's own clock, "--add" and bringing the window forward.
#include "ui/mainwindow.h"

#include "support/testsupport.h"
#include "ui/playlist_model.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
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

// One scan request as the window made it.
struct Request {
    QStringList targets;
    bool play_first = false;
    friend bool operator==(const Request &, const Request &) = default;
};

void PrintTo(const Request &request, std::ostream *os)
{
    *os << "{" << request.targets.join(u',').toStdString() << (request.play_first ? ", play" : ", add") << "}";
}

// A window on a clock the test sets, noting each scan it starts (the real
// scanner walks real files in a temporary folder).
class HandOver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings::save_settings(json::Object());
        w = std::make_unique<MediaWindow>();
        if (w->player)
            player::set_prop(w->player, "ao", "null");
        w->monotonic = [this] { return now; };
        w->make_scanner = [this](const QStringList &targets, bool play_first) {
            requests.push_back({targets, play_first});
            return new scanner::FolderScanner(targets, play_first);
        };
        for (const char *name : {"a.wav", "b.wav", "c.wav"})
            files << sound(QLatin1String(name));
    }

    QString sound(const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile::copy(testsupport::media_file(QStringLiteral("tone.wav")), path);
        return path;
    }

    // Lets every hand-over timer due within `ms` fire, and the scans end.
    void settle(int ms = 400)
    {
        QTest::qWait(ms);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->_scan_active && w->_pending.empty() && !w->_chunk_running; },
                                    20000));
    }

    // A long file plays from the list's first row.
    void play_long_file()
    {
        const QString path = testsupport::media_file(QStringLiteral("long.flac"));
        w->model->append_entries({store::make_entry(path)});
        w->set_current_index(0);
        ASSERT_NE(w->player, nullptr);
        ASSERT_TRUE(player::command(w->player, {QStringLiteral("loadfile"), path}).ok());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return player::get_flag(w->player, QStringLiteral("idle-active")).value == false
                    && engine_path() == path;
            },
            15000));
    }

    std::optional<QString> engine_path() const { return player::get_text(w->player, QStringLiteral("path")).value; }

    std::unique_ptr<MediaWindow> w;
    double now = 5000.0;
    std::vector<Request> requests;
    QTemporaryDir dir;
    QStringList files;
};

}  // namespace

TEST_F(HandOver, AStartWithoutPathsOnlyBringsTheWindowForward)
{
    w->showMinimized();
    w->open_external({});
    EXPECT_FALSE(w->isMinimized());
    EXPECT_FALSE(w->isMaximized());
    // "--add" alone: forward too, and the mark waits for the next paths.
    w->showMinimized();
    w->open_external({QStringLiteral("--add")});
    EXPECT_FALSE(w->isMinimized());
    EXPECT_TRUE(w->_ext_add_only);
    EXPECT_TRUE(w->_ext_queue.isEmpty());
    QTest::qWait(300);
    EXPECT_TRUE(requests.empty());

    // The next paths count as add-only: the window stays where it is.
    w->showMinimized();
    w->open_external({files.at(0)}, 0);
    settle();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(w->isMinimized());
    EXPECT_FALSE(w->_ext_add_only);
}

TEST_F(HandOver, ABurstWithinTheWaitArrivesAsOneBatch)
{
    play_long_file();
    w->showMaximized();
    w->showMinimized();
    // Three second starts within 250 ms, each with one file.
    QElapsedTimer since_first;
    since_first.start();
    for (const QString &file : files)
        w->open_external({file});
    ASSERT_LT(since_first.elapsed(), 250);
    EXPECT_TRUE(requests.empty());
    settle();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front(), (Request{files, true}));
    // The first file found starts, and the window comes forward, not maximised.
    EXPECT_EQ(w->store.size(), 4);
    EXPECT_EQ(w->current_index(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine_path() == files.at(0); }, 15000));
    EXPECT_FALSE(w->isMinimized());
    EXPECT_FALSE(w->isMaximized());
    EXPECT_TRUE(w->_ext_queue.isEmpty());
}

TEST_F(HandOver, ThreeSecondsBetweenDrainsDecideWhetherTheNextPlays)
{
    // Each hand-over drains on the next turn; the clock says when.
    const struct {
        double at;
        bool plays;
    } drains[] = {
        {5000.0, true},   // the first drain always plays
        {5002.0, false},  // 2 s later: only added
        {5005.0, false},  // exactly 3.0 s after the previous drain
        {5008.5, true},   // more than 3 s
    };
    int n = 0;
    for (const auto &drain : drains) {
        now = drain.at;
        w->showMinimized();
        w->open_external({sound(QStringLiteral("t%1.wav").arg(n++))}, 0);
        settle(0);
        ASSERT_EQ(requests.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(requests.back().play_first, drain.plays) << drain.at;
        EXPECT_FALSE(w->isMinimized()) << drain.at;  // forward either way
        EXPECT_EQ(w->_last_ext_time, drain.at);
    }
}

TEST_F(HandOver, AddWhilePlayingOnlyAdds)
{
    play_long_file();
    const QString one = dir.filePath("one");
    const QString two = dir.filePath("two");
    QDir().mkpath(one);
    QDir().mkpath(two);
    QFile::copy(files.at(0), one + "/x.wav");
    QFile::copy(files.at(1), two + "/y.wav");
    w->showMinimized();
    w->open_external({one, QStringLiteral("--add"), two}, 60000);
    w->_drain_external();  // as its timer would
    settle(0);
    // The count ends the load and stays to be read: no end-of-load text of
    // the load's own comes over it.
    EXPECT_EQ(w->status_label->text(), "Added 2 item(s) to the playlist.");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front(), (Request{{one, two}, false}));
    EXPECT_EQ(w->store.size(), 3);
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_EQ(engine_path(), testsupport::media_file(QStringLiteral("long.flac")));
    EXPECT_TRUE(w->isMinimized());

    // In one burst with a hand-over without the flag, the whole batch only adds.
    now += 10.0;
    w->open_external({files.at(0)});
    w->open_external({QStringLiteral("--add"), files.at(1)});
    settle();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests.back(), (Request{{files.at(0), files.at(1)}, false}));
    EXPECT_EQ(w->status_label->text(), "Added 2 item(s) to the playlist.");

    // Handed over while another load runs, the count waits for its own load
    // and ends that one.
    now += 10.0;
    w->scan_targets({one});
    ASSERT_TRUE(w->_scan_active);
    w->open_external({QStringLiteral("--add"), files.at(2)}, 0);
    settle();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests.back(), (Request{{files.at(2)}, false}));
    EXPECT_EQ(w->status_label->text(), "Added 1 item(s) to the playlist.");
}

TEST_F(HandOver, AddWhileNothingPlaysStartsTheFileButLeavesTheWindow)
{
    w->_status(QStringLiteral("before"));
    w->showMinimized();
    w->open_external({QStringLiteral("--add"), files.at(2)}, 0);
    settle();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests.front().play_first);
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_EQ(w->status_label->text(), "Playing: c.wav   (1 item in the list)");
    EXPECT_TRUE(w->isMinimized());
}

TEST_F(HandOver, AddAfterTheListHasEndedStartsTheFile)
{
    // The list played to its end: its row is still current, the engine idle.
    w->model->append_entries({store::make_entry(files.at(0))});
    w->play_index(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_playlist_ended; }, 20000));
    ASSERT_EQ(w->current_path(), files.at(0));
    ASSERT_EQ(player::get_flag(w->player, QStringLiteral("idle-active")).value, true);

    w->showMinimized();
    w->open_external({QStringLiteral("--add"), files.at(1)}, 0);
    settle();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front(), (Request{{files.at(1)}, true}));
    EXPECT_EQ(w->current_index(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine_path() == files.at(1); }, 15000));
    EXPECT_FALSE(w->status_label->text().startsWith("Added"));
    EXPECT_TRUE(w->isMinimized());
}

TEST_F(HandOver, StartUpPathsAndEarlyChannelListsDrainTogetherAndPlay)
{
    // The start-up paths go first, with no wait; a list that came over the
    // channel before the window existed joins the same drain.
    w->open_external({files.at(1)}, 0);
    w->open_external({files.at(0)});
    settle();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front(), (Request{{files.at(1), files.at(0)}, true}));
    // Single files go in by the natural order of their names; the first found plays.
    EXPECT_EQ(w->store.path(0), files.at(0));
    EXPECT_EQ(w->current_index(), 0);
}

TEST_F(HandOver, TheStartUpWalkIsTakenOverByTheScanOfItsPaths)
{
    // The command line's list was walked before the window existed; the list
    // has changed on the disk since, so a walk of its own would find other rows.
    const QString list = dir.filePath(QStringLiteral("list.m3u8"));
    const auto write_list = [&](const QStringList &paths) {
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((paths.join(u'\n') + u'\n').toUtf8());
    };
    write_list({files.at(2), files.at(0), files.at(1)});
    auto early = std::make_unique<scanner::EarlyScan>(QStringList{list});
    scanner::EarlyScan *const walk = early.get();
    ASSERT_TRUE(QTest::qWaitFor([&] { return walk->ended(); }, 20000));
    write_list({files.at(1)});

    w->adopt_early_scan(std::move(early));
    w->open_external({list}, 0);
    settle();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front(), (Request{{list}, true}));
    ASSERT_EQ(w->store.size(), 3);
    EXPECT_EQ(w->store.path(0), files.at(2));
    EXPECT_EQ(w->store.path(2), files.at(1));
    EXPECT_EQ(w->current_index(), 0);  // the first file found plays
    EXPECT_EQ(w->_early_scan, nullptr);
}

TEST_F(HandOver, AScanOfOtherPathsDropsTheStartUpWalk)
{
    auto early = std::make_unique<scanner::EarlyScan>(QStringList{files.at(0)});
    scanner::EarlyScan *const walk = early.get();
    ASSERT_TRUE(QTest::qWaitFor([&] { return walk->ended(); }, 20000));
    w->adopt_early_scan(std::move(early));
    // A file dropped before the command line's paths were drained.
    w->scan_targets({files.at(1)});
    EXPECT_EQ(w->_early_scan, nullptr);
    settle();
    ASSERT_EQ(w->store.size(), 1);
    EXPECT_EQ(w->store.path(0), files.at(1));
}
