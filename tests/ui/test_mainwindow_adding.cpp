// Adding media to the window (offscreen): scan jobs and their queue, the
// chunked insert, the first file that starts, the end-of-load texts, drops
// and the pickers. A stand-in scanner sends batches the test makes; the real
// scanner walks real folders in a temporary folder.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "core/media.h"
#include "core/numbers.h"
#include "support/filedialogs.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <numeric>
#include <memory>
#include <stdexcept>

// Texts in failure messages.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

using scanner::Batch;

// The rows of one turn of the insert pump come to `K` times 5,000: the tests
// below count in fives of thousands of that.
constexpr int K = ui::CHUNK_ROWS / 5000;
static_assert(ui::CHUNK_ROWS % 5000 == 0 && K >= 1);

QString so_far(int rows)
{
    return QStringLiteral("Adding files... %1 in the list so far").arg(numbers::group_thousands(rows));
}

// What one stand-in walk sends: `first` at once, then, once the test opens
// the gate, `later`; it then ends, or fails when `fail` is set. It ignores a
// stop request, like a walk that is busy in a slow folder.
struct Script {
    std::vector<Batch> first;
    std::vector<Batch> later;
    bool fail = false;
    QSemaphore sent;  // released when `first` has gone out
    QSemaphore gate;
    std::atomic<bool> stop_seen{false};
};

class StandInScanner : public scanner::FolderScanner
{
public:
    StandInScanner(const QStringList &targets, bool play_first, std::shared_ptr<Script> script)
        : FolderScanner(targets, play_first), _script(std::move(script))
    {
    }

protected:
    qint64 scan(const scanner::EmitFn &emit_batch, const scanner::StopFn &should_stop) override
    {
        qint64 count = 0;
        for (Batch &batch : _script->first) {
            count += batch.found;
            emit_batch(std::move(batch));
        }
        _script->sent.release();
        _script->gate.acquire();
        _script->stop_seen = should_stop();
        for (Batch &batch : _script->later) {
            count += batch.found;
            emit_batch(std::move(batch));
        }
        if (_script->fail)
            throw std::runtime_error("the disk went away");
        return count;
    }

private:
    std::shared_ptr<Script> _script;
};

// `count` made-up paths "/stand-in/<tag>-<n>.mp3".
QStringList fake_paths(const QString &tag, int from, int count)
{
    QStringList paths;
    for (int i = from; i < from + count; ++i)
        paths << QStringLiteral("/stand-in/%1-%2.mp3").arg(tag).arg(i, 6, 10, QChar(u'0'));
    return paths;
}

// The rows of those paths, as a walk sends them.
Batch fake_batch(const QString &tag, int from, int count)
{
    return testsupport::batch_of(fake_paths(tag, from, count));
}

// The same with a real file in front.
Batch led_by(const QString &path, const QString &tag, int count)
{
    return testsupport::batch_of(QStringList(path) + fake_paths(tag, 0, count - 1));
}

// Made-up rows with a real file in front, in place of the first made-up one.
Batch first_is(const QString &path, const QString &tag, int from, int count)
{
    QStringList paths = fake_paths(tag, from, count);
    paths.front() = path;
    return testsupport::batch_of(paths);
}

// A copy of a test sound under `name` in `folder`.
QString sound_in(const QString &folder, const QString &name)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    QFile::copy(testsupport::media_file(QStringLiteral("tone.wav")), path);
    return path;
}

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// A window whose scan jobs run the given scripts in order (the real scanner
// once they are used up), with its engine silent.
class AddingWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        real = sound_in(dir.path(), QStringLiteral("first.wav"));
        settings::save_settings(json::Object());
        w = std::make_unique<MediaWindow>();
        if (w->player)
            player::set_prop(w->player, "ao", "null");
        w->make_scanner = [this](const QStringList &targets, bool play_first) -> scanner::FolderScanner * {
            made << targets;
            if (scripts.empty())
                return new scanner::FolderScanner(targets, play_first);
            std::shared_ptr<Script> script = scripts.front();
            scripts.erase(scripts.begin());
            return new StandInScanner(targets, play_first, std::move(script));
        };
    }

    void TearDown() override
    {
        for (const std::shared_ptr<Script> &script : all)
            script->gate.release(100);
        w.reset();
    }

    std::shared_ptr<Script> script()
    {
        auto made_script = std::make_shared<Script>();
        scripts.push_back(made_script);
        all.push_back(made_script);
        return made_script;
    }

    // Waits until a stand-in has sent its first batches and the window has
    // taken them all in (the queued signals arrive in one pass).
    bool received(Script &s, qint64 entries)
    {
        if (!s.sent.tryAcquire(1, 20000))
            return false;
        // Everything was posted while this thread waited: deliver the
        // signals alone, so that no pump turn runs in between.
        QCoreApplication::sendPostedEvents(w.get(), QEvent::MetaCall);
        return w->_scan_found >= entries;
    }

    bool loaded()
    {
        return QTest::qWaitFor([&] { return !w->_scan_active && !w->_chunk_running && w->_pending.empty(); }, 60000);
    }

    QString status() const { return w->status_label->text(); }

    std::unique_ptr<MediaWindow> w;
    std::vector<std::shared_ptr<Script>> scripts;
    std::vector<std::shared_ptr<Script>> all;
    QList<QStringList> made;
    QTemporaryDir dir;
    QString real;  // a sound, for rows that start playing
};

std::optional<QString> engine_path(MediaWindow &w)
{
    if (!w.player)
        return std::nullopt;
    return player::get_text(w.player, "path").value;
}

}  // namespace

TEST_F(AddingWindow, BatchesGoInTurnsOfAChunkAndTheFirstRowPlays)
{
    const QString first = real;
    const std::shared_ptr<Script> s = script();
    const int batch = 2000 * K;
    s->first.push_back(first_is(first, QStringLiteral("b"), 0, batch));
    for (int i = 1; i < 6; ++i)
        s->first.push_back(fake_batch(QStringLiteral("b"), i * batch, batch));
    QSignalSpy inserted(w->model, &QAbstractItemModel::rowsInserted);

    w->scan_targets({QStringLiteral("/stand-in")});
    EXPECT_EQ(status(), "Looking for media files...");
    EXPECT_TRUE(w->scan_cancel_button->isVisibleTo(w.get()));
    ASSERT_TRUE(received(*s, 6 * batch));
    // All six wait; the first turn is scheduled on the pump's one timer.
    EXPECT_EQ(w->_pending.size(), 6u);
    EXPECT_TRUE(w->_chunk_running);
    EXPECT_TRUE(w->_chunk_timer->isActive());

    // Turn by turn: two batches and half of the third, whose rest goes back
    // to the front; then a chunk more; then the last batch.
    const struct {
        int rows;
        std::size_t waiting;
        std::size_t front;
    } turns[] = {
        {ui::CHUNK_ROWS, 4, std::size_t(batch / 2)},
        {2 * ui::CHUNK_ROWS, 1, std::size_t(batch)},
        {6 * batch, 0, 0},
    };
    for (const auto &turn : turns) {
        w->_chunk_timer->stop();
        w->_add_next_chunk();
        EXPECT_EQ(w->store.size(), turn.rows);
        EXPECT_EQ(w->_pending.size(), turn.waiting);
        if (turn.waiting > 0) {
            EXPECT_EQ(std::size_t(w->_pending.front().rows()), turn.front);
        }
        EXPECT_EQ(status(), so_far(turn.rows));
        // The first row started after the first turn, and only then.
        EXPECT_EQ(w->current_index(), 0) << turn.rows;
        EXPECT_FALSE(w->_autoplay_pending);
        EXPECT_FALSE(w->welcome_widget->isVisibleTo(w.get()));
    }
    ASSERT_EQ(inserted.size(), 3);  // one insert notification per turn
    EXPECT_EQ(inserted.at(0).at(2).toInt(), ui::CHUNK_ROWS - 1);
    EXPECT_EQ(w->store.path(0), first);
    EXPECT_EQ(w->store.path(6 * batch - 1), QStringLiteral("/stand-in/b-%1.mp3").arg(6 * batch - 1, 6, 10, QChar(u'0')));
    EXPECT_EQ(w->playlist_count_label->text(), numbers::group_thousands(6 * batch) + " items");
    EXPECT_FALSE(w->_chunk_running);
    EXPECT_FALSE(w->_chunk_timer->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine_path(*w) == first; }, 15000));

    // The walk ends: the load ends with the playing file and the row count.
    s->gate.release();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(status(), "Playing: first.wav   (" + numbers::group_thousands(12000 * K) + " items in the list)");
    EXPECT_FALSE(w->scan_cancel_button->isVisibleTo(w.get()));
    EXPECT_TRUE(w->_autoplay_pending);
    EXPECT_FALSE(w->any_scan_running());
}

TEST_F(AddingWindow, RowsAddedToAListWithRowsNeverStartTheFirstRow)
{
    w->model->append_rows(fake_batch(QStringLiteral("old"), 0, 3).rows);
    const std::shared_ptr<Script> s = script();
    s->first.push_back(fake_batch(QStringLiteral("new"), 0, 4));
    w->scan_targets({QStringLiteral("/stand-in")});
    s->gate.release();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(w->store.size(), 7);
    EXPECT_EQ(w->current_index(), -1);
    EXPECT_EQ(status(), "Added media. Total: 7 item(s).");
    EXPECT_EQ(engine_path(*w), std::nullopt);
}

TEST_F(AddingWindow, EndOfLoadTexts)
{
    const QString empty = dir.filePath("empty");
    QDir().mkpath(empty);
    const QString one = dir.filePath("one");
    const QString song = sound_in(one, QStringLiteral("only song.wav"));

    // Nothing found in an empty list: the welcome screen comes back.
    w->scan_targets({empty});
    ASSERT_TRUE(loaded());
    EXPECT_EQ(status(), "No playable files were found there. Add files or a folder.");
    EXPECT_TRUE(w->welcome_widget->isVisibleTo(w.get()));
    EXPECT_EQ(w->_scan_job, 1);

    // One file: it plays, and the count has no plural s.
    w->scan_targets({one});
    ASSERT_TRUE(loaded());
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_EQ(status(), "Playing: only song.wav   (1 item in the list)");
    EXPECT_FALSE(w->welcome_widget->isVisibleTo(w.get()));

    // Nothing found with rows in the list; the same file again is a find,
    // though nothing new goes in.
    w->scan_targets({empty});
    ASSERT_TRUE(loaded());
    EXPECT_EQ(status(), "No new playable files were found there.");
    w->scan_targets({song});
    ASSERT_TRUE(loaded());
    EXPECT_EQ(w->store.size(), 1);
    EXPECT_EQ(status(), "Playing: only song.wav   (1 item in the list)");
}

TEST_F(AddingWindow, TheEndOfALoadSaysPlayingOnlyWhileAFilePlays)
{
    // The list played to its end: its row is still the current one, but
    // nothing plays.
    w->model->append_entries({store::make_entry(real)});
    w->play_index(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_playlist_ended; }, 20000));
    ASSERT_EQ(w->current_path(), real);
    w->scan_targets({sound_in(dir.filePath("more"), QStringLiteral("second.wav"))});
    ASSERT_TRUE(loaded());
    EXPECT_EQ(status(), "Added media. Total: 2 item(s).");

    // A long file that resumes its place says so at the end of its load too.
    const QString long_file = dir.filePath("long/long.flac");
    QDir().mkpath(dir.filePath("long"));
    ASSERT_TRUE(QFile::copy(testsupport::media_file(QStringLiteral("long.flac")), long_file));
    w->clear_playlist();
    w->settings.resume_long_files = true;
    logic::update_resume_table(w->_positions, w->_resume_key(long_file), 125.0, 1300.0);
    w->scan_targets({dir.filePath("long")});
    ASSERT_TRUE(loaded());
    ASSERT_EQ(w->current_path(), long_file);
    EXPECT_EQ(status(), "Playing: long.flac  (continuing at 02:05)   (1 item in the list)");
}

TEST_F(AddingWindow, TheEndOfALoadAsksTheEngineNothingAboutTheFileItStarted)
{
    // While the engine opens a file's sound output, a question to it waits
    // for the whole opening. A load that started its first file knows that it
    // plays, and its end asks nothing; once that file has failed, the engine
    // is asked again and the end of the next load says what it answers.
    int asked = 0;
    w->read_idle = [&] {
        if (w->current_index() >= 0)
            ++asked;  // not the start's look at the file before it
        return player::get_flag(w->player, QStringLiteral("idle-active"));
    };
    const QString first = sound_in(dir.filePath("one"), QStringLiteral("first.wav"));
    w->scan_targets({dir.filePath("one")});
    ASSERT_TRUE(loaded());
    EXPECT_EQ(status(), "Playing: first.wav   (1 item in the list)");
    EXPECT_EQ(asked, 0);

    w->clear_playlist();
    QFile broken(dir.filePath("two/broken.wav"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("two")) && broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    w->scan_targets({dir.filePath("two")});
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_error_streak > 0; }, 20000));
    w->scan_targets({first});
    ASSERT_TRUE(loaded());
    EXPECT_GT(asked, 0);
    EXPECT_EQ(status(), "Added media. Total: 2 item(s).");
}

TEST_F(AddingWindow, RequestsWaitForTheRunningWalkAndGoInOrder)
{
    const std::shared_ptr<Script> s1 = script();
    s1->first.push_back(led_by(real, QStringLiteral("one"), 10));
    const std::shared_ptr<Script> s2 = script();
    s2->first.push_back(fake_batch(QStringLiteral("two"), 0, 10));
    const std::shared_ptr<Script> s3 = script();
    s3->first.push_back(fake_batch(QStringLiteral("three"), 0, 10));

    w->scan_targets({QStringLiteral("/one")});
    ASSERT_TRUE(received(*s1, 10));
    w->scan_targets({QStringLiteral(""), QStringLiteral("/two")});
    EXPECT_EQ(status(), "Will add these next, after the files that are being added now.");
    w->scan_targets({QStringLiteral("/three")}, true);
    w->scan_targets({QStringLiteral(""), QString()});  // nothing usable: no word, nothing queued
    ASSERT_EQ(w->_scan_queue.size(), 2u);
    EXPECT_EQ(made, QList<QStringList>({{"/one"}}));

    // Each starts after the previous walk's end, in the order they came.
    s1->gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return made.size() == 2; }, 20000));
    ASSERT_TRUE(received(*s2, 10));
    EXPECT_EQ(made, QList<QStringList>({{"/one"}, {"/two"}}));
    EXPECT_EQ(w->_scan_job, 2);
    s2->gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return made.size() == 3; }, 20000));
    ASSERT_TRUE(received(*s3, 10));
    EXPECT_EQ(made, QList<QStringList>({{"/one"}, {"/two"}, {"/three"}}));
    EXPECT_TRUE(w->_scan_external);
    s3->gate.release();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(w->store.size(), 30);
    EXPECT_EQ(w->store.path(0), real);
    EXPECT_EQ(w->store.path(10), "/stand-in/two-000000.mp3");
    EXPECT_EQ(w->store.path(20), "/stand-in/three-000000.mp3");
}

TEST_F(AddingWindow, StopAddingDropsWaitingRequestsAndEverythingTheOldWalkSends)
{
    const std::shared_ptr<Script> s = script();
    s->first.push_back(led_by(real, QStringLiteral("kept"), 7));
    s->later.push_back(fake_batch(QStringLiteral("late"), 0, 5));
    w->scan_targets({QStringLiteral("/slow")});
    ASSERT_TRUE(received(*s, 7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->store.size() == 7; }, 10000));
    w->scan_targets({QStringLiteral("/next1")});
    w->scan_targets({QStringLiteral("/next2")});
    EXPECT_TRUE(w->any_scan_running());

    w->scan_cancel_button->click();
    EXPECT_EQ(status(), "Stopped adding. 7 item(s) in the list.");
    EXPECT_TRUE(w->_scan_queue.empty());
    EXPECT_FALSE(w->_scan_active);
    EXPECT_EQ(w->_scan_job, 2);
    EXPECT_FALSE(w->scan_cancel_button->isVisibleTo(w.get()));

    // A new walk starts before the old one lets go; the old one's late
    // batch and its end are refused.
    const std::shared_ptr<Script> fresh = script();
    fresh->first.push_back(fake_batch(QStringLiteral("fresh"), 0, 2));
    w->scan_targets({QStringLiteral("/fresh")});
    ASSERT_TRUE(received(*fresh, 2));
    s->gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->_old_scanners.front()->isRunning(); }, 10000));
    QTest::qWait(50);  // its queued signals have arrived by now
    EXPECT_TRUE(s->stop_seen);
    EXPECT_TRUE(w->_scan_active);
    EXPECT_EQ(w->_scan_found, 2);
    fresh->gate.release();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(w->store.size(), 9);
    EXPECT_FALSE(w->store.contains(QStringLiteral("/stand-in/late-000000.mp3")));
    EXPECT_TRUE(w->store.contains(QStringLiteral("/stand-in/fresh-000001.mp3")));
    EXPECT_EQ(made.size(), 2);  // the dropped requests never walked
    EXPECT_FALSE(w->any_scan_running());

    // Stopping while nothing walks says nothing; the job number still rises.
    w->_status(QStringLiteral("before"));
    w->cancel_scan();
    EXPECT_EQ(status(), "before");
    EXPECT_EQ(w->_scan_job, 4);
}

TEST_F(AddingWindow, ClearingDuringAScanStopsThePumpAndKeepsItsOwnText)
{
    const std::shared_ptr<Script> s = script();
    s->first.push_back(first_is(real, QStringLiteral("c"), 0, 2000 * K));
    for (int i = 1; i < 4; ++i)
        s->first.push_back(fake_batch(QStringLiteral("c"), i * 2000 * K, 2000 * K));
    s->later.push_back(fake_batch(QStringLiteral("late"), 0, 100));
    w->scan_targets({QStringLiteral("/big")});
    w->scan_targets({QStringLiteral("/waiting")});
    ASSERT_TRUE(received(*s, 8000 * K));
    w->_chunk_timer->stop();
    w->_add_next_chunk();  // one turn in; the next is scheduled
    ASSERT_EQ(w->store.size(), ui::CHUNK_ROWS);
    ASSERT_TRUE(w->_chunk_timer->isActive());

    w->clear_playlist();
    EXPECT_EQ(status(), "Playlist cleared. Drag & drop files to start again.");
    EXPECT_FALSE(w->_chunk_timer->isActive());
    EXPECT_FALSE(w->_chunk_running);
    EXPECT_TRUE(w->_pending.empty());
    EXPECT_TRUE(w->_scan_queue.empty());
    EXPECT_TRUE(w->_autoplay_pending);
    EXPECT_EQ(w->store.size(), 0);
    EXPECT_EQ(w->playlist_count_label->text(), "0 items");
    EXPECT_TRUE(w->welcome_widget->isVisibleTo(w.get()));

    // The old walk's late batch and end come and go; no turn replaces the text.
    s->gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->any_scan_running(); }, 10000));
    QTest::qWait(100);
    EXPECT_EQ(status(), "Playlist cleared. Drag & drop files to start again.");
    EXPECT_EQ(w->store.size(), 0);
    EXPECT_EQ(made.size(), 1);

    // The next batches start one chain only.
    // The list starts again: its first row plays.
    const std::shared_ptr<Script> next = script();
    next->first.push_back(led_by(real, QStringLiteral("n"), 30));
    w->scan_targets({QStringLiteral("/next")});
    ASSERT_TRUE(received(*next, 30));
    next->gate.release();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(w->store.size(), 30);
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_EQ(status(), "Playing: first.wav   (30 items in the list)");
}

TEST_F(AddingWindow, AnExternalFilePlaysWhenItsChunkArrives)
{
    // Already in the list at row 57: nothing goes in, and row 57 plays.
    const QString song = sound_in(dir.path(), QStringLiteral("song.wav"));
    QStringList rows = fake_paths(QStringLiteral("r"), 0, 100);
    rows[57] = song;
    w->model->append_rows(testsupport::batch_of(rows).rows);
    w->scan_targets({song}, true);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(w->store.size(), 100);
    EXPECT_EQ(w->current_index(), 57);
    EXPECT_EQ(status(), "Playing: song.wav   (100 items in the list)");
    EXPECT_EQ(w->_ext_play_key, std::nullopt);
}

TEST_F(AddingWindow, AnExternalFileIntoAnEmptyListIsTheOneThatPlays)
{
    // An earlier job's rows arrive first and start the first row; the
    // handed-over file still plays when its own chunk comes.
    const QString song = sound_in(dir.path(), QStringLiteral("wanted.wav"));
    const std::shared_ptr<Script> earlier = script();
    earlier->first.push_back(led_by(real, QStringLiteral("e"), 6000 * K));
    const std::shared_ptr<Script> external = script();
    external->first.push_back(testsupport::batch_of({song}));
    external->first.push_back(fake_batch(QStringLiteral("x"), 0, 50));

    w->scan_targets({QStringLiteral("/earlier")});
    ASSERT_TRUE(received(*earlier, 6000 * K));
    w->_chunk_timer->stop();
    earlier->gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->_scan_active; }, 10000));
    w->scan_targets({song}, true);  // starts at once: only the walk was waited for
    ASSERT_TRUE(received(*external, 51));
    EXPECT_EQ(w->_ext_play_key, store::make_entry(song).key);
    w->_add_next_chunk();
    EXPECT_EQ(w->current_index(), 0);  // the first row of the empty list
    w->_chunk_timer->stop();
    w->_add_next_chunk();
    EXPECT_EQ(w->current_index(), 6000 * K);  // the handed-over file, in the second chunk
    external->gate.release();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(w->current_index(), 6000 * K);
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine_path(*w) == song; }, 15000));
}

TEST_F(AddingWindow, RowsRemovedMidLoadDoNotStartTheFirstRowAgain)
{
    const std::shared_ptr<Script> s = script();
    s->first.push_back(led_by(real, QStringLiteral("a"), 2000 * K));
    s->first.push_back(fake_batch(QStringLiteral("b"), 0, 2000 * K));
    s->first.push_back(fake_batch(QStringLiteral("c"), 0, 2000 * K));
    w->scan_targets({QStringLiteral("/x")});
    ASSERT_TRUE(received(*s, 6000 * K));
    w->_chunk_timer->stop();
    w->_add_next_chunk();
    ASSERT_EQ(w->current_index(), 0);
    std::vector<int> every(ui::CHUNK_ROWS);
    std::iota(every.begin(), every.end(), 0);
    w->model->remove_sources(every);
    ASSERT_EQ(w->store.size(), 0);
    w->_add_next_chunk();
    EXPECT_EQ(w->store.size(), 1000 * K);
    EXPECT_EQ(w->current_index(), -1);
    s->gate.release();
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(w->_autoplay_pending);  // again true once the load has ended
}

TEST_F(AddingWindow, AFailedWalkIsLoggedAndTheNextRequestStarts)
{
    ASSERT_TRUE(logsetup::setup_logging(QStringLiteral("keep"), dir.filePath("log")));
    const std::shared_ptr<Script> s = script();
    s->fail = true;
    const std::shared_ptr<Script> next = script();
    next->first.push_back(fake_batch(QStringLiteral("after"), 0, 3));
    w->model->append_rows(fake_batch(QStringLiteral("had"), 0, 2).rows);
    w->scan_targets({QStringLiteral("/broken")});
    w->scan_targets({QStringLiteral("/after")});
    s->gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return made.size() == 2; }, 20000));
    ASSERT_TRUE(received(*next, 3));
    // The end of the failed job replaced the error text with its own, and
    // the next request started.
    EXPECT_EQ(status(), "Looking for media files...");
    EXPECT_EQ(made.size(), 2);
    next->gate.release();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(w->store.size(), 5);

    w->_on_scan_error(QStringLiteral("a late walk"));
    EXPECT_EQ(status(), "Some files could not be added (details in orvo.log).");
    logsetup::finish_logging(QStringLiteral("keep"), dir.filePath("log"));
    QFile log(QDir(dir.filePath("log")).filePath(QLatin1String(logsetup::LOG_NAME)));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains("Import failed: the disk went away")) << text.toStdString();
    EXPECT_TRUE(text.contains("Import failed: a late walk")) << text.toStdString();
}

TEST_F(AddingWindow, ClosingStopsTheInsertsWithoutAnEndText)
{
    const std::shared_ptr<Script> s = script();
    s->first.push_back(first_is(real, QStringLiteral("z"), 0, 4000 * K));
    for (int i = 1; i < 3; ++i)
        s->first.push_back(fake_batch(QStringLiteral("z"), i * 4000 * K, 4000 * K));
    w->scan_targets({QStringLiteral("/z")});
    ASSERT_TRUE(received(*s, 12000 * K));
    w->_chunk_timer->stop();
    w->_add_next_chunk();
    const QString before = status();
    w->_closing = true;
    w->_add_next_chunk();
    w->_on_scan_batch(w->_scan_job, std::make_shared<Batch>(fake_batch(QStringLiteral("more"), 0, 5)));
    s->gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->any_scan_running(); }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(w->store.size(), ui::CHUNK_ROWS);
    EXPECT_EQ(w->_pending.size(), 2u);  // nothing more taken
    EXPECT_EQ(status(), before);
}

TEST_F(AddingWindow, ARealFolderOfTwentyThousandFiles)
{
    // 20 folders of 1,000 empty files, and a real sound first in the walk.
    const QString root = dir.filePath("library");
    const QString first = sound_in(root, QStringLiteral("0 start.wav"));
    for (int f = 1; f <= 20; ++f) {
        const QString folder = QStringLiteral("%1/Album %2").arg(root).arg(f);
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int i = 1; i <= 1000; ++i)
            ASSERT_TRUE(touch(QStringLiteral("%1/%2 Track.mp3").arg(folder).arg(i)));
    }
    QSignalSpy inserted(w->model, &QAbstractItemModel::rowsInserted);
    w->scan_targets({root});
    ASSERT_TRUE(loaded());
    EXPECT_EQ(w->store.size(), 20001);
    // Natural order, folder by folder.
    EXPECT_EQ(w->store.path(0), first);
    EXPECT_EQ(w->store.path(1), root + "/Album 1/1 Track.mp3");
    EXPECT_EQ(w->store.path(2), root + "/Album 1/2 Track.mp3");
    EXPECT_EQ(w->store.path(1001), root + "/Album 2/1 Track.mp3");
    EXPECT_EQ(w->store.path(20000), root + "/Album 20/1000 Track.mp3");
    for (const QList<QVariant> &insert : inserted)
        EXPECT_LE(insert.at(2).toInt() - insert.at(1).toInt() + 1, ui::CHUNK_ROWS);
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_EQ(status(), "Playing: 0 start.wav   (20,001 items in the list)");
    EXPECT_EQ(w->playlist_count_label->text(), "20,001 items");
    EXPECT_FALSE(w->any_scan_running());
}

namespace {

// How a long load comes to the window: a folder or a playlist, picked in the
// window or given on the command line (walked from before the window exists).
enum class Road { Folder, Playlist, FolderAtStart, PlaylistAtStart };

// More files than a walk hands over before the window has taken some in: a
// sound that plays for minutes, then folders of a thousand empty files.
class BeyondTheHoldBack : public AddingWindow
{
protected:
    // The window comes once the files are there.
    void SetUp() override {}

    void loads_whole(Road road)
    {
        const QString root = dir.filePath("library");
        ASSERT_TRUE(QDir().mkpath(root));
        QStringList rows{root + "/0 start.flac"};  // in the order of the walk
        ASSERT_TRUE(QFile::copy(testsupport::media_file(QStringLiteral("four-minutes.flac")), rows.first()));
        // Many more rows than one turn of the pump takes, as a long library has.
        const qint64 folders = 30;
        for (qint64 f = 1; f <= folders; ++f) {
            const QString folder = QStringLiteral("%1/Album %2").arg(root).arg(f);
            ASSERT_TRUE(QDir().mkpath(folder));
            for (int i = 1; i <= 1000; ++i) {
                rows << QStringLiteral("%1/%2 Track.mp3").arg(folder).arg(i);
                ASSERT_TRUE(touch(rows.last()));
            }
        }
        QString target = root;
        if (road == Road::Playlist || road == Road::PlaylistAtStart) {
            target = dir.filePath("library.m3u8");
            QFile list(target);
            ASSERT_TRUE(list.open(QIODevice::WriteOnly));
            list.write(("#EXTM3U\n" + rows.join(u'\n') + u'\n').toUtf8());
        }
        // The command line's walk begins before the window, and the window
        // is handed the walk and the paths, as the program does it.
        std::unique_ptr<scanner::EarlyScan> early;
        const bool at_start = road == Road::FolderAtStart || road == Road::PlaylistAtStart;
        if (at_start)
            early = std::make_unique<scanner::EarlyScan>(QStringList{target});
        AddingWindow::SetUp();
        if (at_start) {
            w->adopt_early_scan(std::move(early));
            w->open_external({target}, 0);
        } else {
            w->scan_targets({target});
        }

        // What the user waits for: every row in the list and "Stop adding" gone.
        const qsizetype count = rows.size();
        const bool ended = QTest::qWaitFor(
            [&] { return w->store.size() == count && !w->scan_cancel_button->isVisibleTo(w.get()); }, 60000);
        ASSERT_TRUE(ended) << w->playlist_count_label->text().toStdString() << "; " << status().toStdString()
                           << (w->scan_cancel_button->isVisibleTo(w.get()) ? "; Stop adding shown" : "");
        const QString shown = numbers::group_thousands(count);
        EXPECT_EQ(status(), QStringLiteral("Playing: 0 start.flac   (%1 items in the list)").arg(shown));
        EXPECT_EQ(w->playlist_count_label->text(), shown + " items");
        EXPECT_EQ(w->current_index(), 0);
        qsizetype first_wrong = -1;
        for (qsizetype i = 0; i < count && first_wrong < 0; ++i) {
            if (w->store.path(int(i)) != rows.at(i))
                first_wrong = i;
        }
        EXPECT_EQ(first_wrong, -1) << "a row out of the walk's order";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->any_scan_running(); }, 10000));
    }
};

}  // namespace

TEST_F(BeyondTheHoldBack, EveryRowOfAFolder)
{
    loads_whole(Road::Folder);
}

TEST_F(BeyondTheHoldBack, EveryRowOfAnM3uFile)
{
    loads_whole(Road::Playlist);
}

TEST_F(BeyondTheHoldBack, EveryRowOfAFolderOnTheCommandLine)
{
    loads_whole(Road::FolderAtStart);
}

TEST_F(BeyondTheHoldBack, EveryRowOfAnM3uFileOnTheCommandLine)
{
    loads_whole(Road::PlaylistAtStart);
}

TEST_F(AddingWindow, DropsTakeTheLocalFilesOnly)
{
    const QString song = sound_in(dir.path(), QStringLiteral("dropped.wav"));
    const auto drop = [&](const QList<QUrl> &urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &event);
        return enter.isAccepted();
    };
    // A web link is welcome as a drag but adds nothing and says nothing.
    w->_status(QStringLiteral("before"));
    EXPECT_TRUE(drop({QUrl(QStringLiteral("https://example.org/a.mp3"))}));
    EXPECT_EQ(w->_scan_job, 0);
    EXPECT_EQ(status(), "before");
    // Text without links is refused.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(w.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());

    // Two drops while a walk runs are walked one after the other.
    const std::shared_ptr<Script> s = script();
    w->scan_targets({QStringLiteral("/busy")});
    ASSERT_TRUE(s->sent.tryAcquire(1, 20000));
    drop({QUrl(QStringLiteral("https://example.org/b.mp3")), QUrl::fromLocalFile(song)});
    EXPECT_EQ(status(), "Will add these next, after the files that are being added now.");
    drop({QUrl::fromLocalFile(dir.filePath("nothing-here"))});
    ASSERT_EQ(w->_scan_queue.size(), 2u);
    EXPECT_EQ(w->_scan_queue.at(0).targets, QStringList({song}));
    EXPECT_FALSE(w->_scan_queue.at(0).external);
    s->gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return made.size() == 3; }, 20000));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(made.at(1), QStringList({song}));
    EXPECT_EQ(w->store.size(), 1);
}

TEST(AddingFilters, ThePickerListsEveryKindOfFile)
{
    const QStringList filters = ui::media_file_filter().split(QStringLiteral(";;"));
    ASSERT_EQ(filters.size(), 4);
    const auto patterns = [](const QString &filter) {
        const qsizetype open = filter.indexOf(u'(');
        return filter.mid(open + 1, filter.size() - open - 2).split(u' ');
    };
    const struct {
        const char *name;
        int count;
        bool cue;
    } expected[] = {{"Media Files", 75, true}, {"Audio", 36, true}, {"Video", 36, false}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(filters.at(i).startsWith(QLatin1String(expected[i].name) + " (")) << filters.at(i).toStdString();
        QStringList list = patterns(filters.at(i));
        if (expected[i].cue) {
            EXPECT_EQ(list.takeLast(), "*.cue");
        }
        EXPECT_EQ(list.size(), expected[i].count);
        QStringList sorted = list;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(list, sorted);
        EXPECT_FALSE(list.contains("*.cue"));
    }
    const QStringList media = patterns(filters.at(0));
    for (const char *playlist : {"*.m3u", "*.m3u8", "*.pls", "*.mp3", "*.mkv"})
        EXPECT_TRUE(media.contains(playlist)) << playlist;
    EXPECT_FALSE(patterns(filters.at(1)).contains("*.mkv"));
    EXPECT_EQ(filters.at(3), "All Files (*)");
}

TEST_F(AddingWindow, PickersAddWhatWasChosenInsideTheGuard)
{
    const QString folder = dir.filePath("picked");
    const QString song = sound_in(folder, QStringLiteral("picked.wav"));
    testsupport::DialogSeen seen;
    const auto depth = [&] { return w->_modal_depth; };
    testsupport::answer_file_dialog(w.get(), std::nullopt, &seen, depth);
    w->choose_files();
    EXPECT_EQ(seen.depth, 1);
    EXPECT_EQ(seen.caption, "Select Media Files");
    EXPECT_EQ(w->_modal_depth, 0);
    EXPECT_FALSE(w->_dialog_active);
    EXPECT_EQ(w->_scan_job, 0);

    testsupport::answer_file_dialog(w.get(), song, &seen, depth);
    w->choose_files();
    EXPECT_EQ(made, QList<QStringList>({{song}}));
    ASSERT_TRUE(loaded());

    seen = {};
    testsupport::answer_file_dialog(w.get(), std::nullopt, &seen, depth);
    w->choose_folder();
    EXPECT_EQ(seen.caption, "Select media folder");
    EXPECT_EQ(seen.depth, 1);
    EXPECT_EQ(made.size(), 1);
    testsupport::answer_file_dialog(w.get(), folder, &seen, depth);
    w->choose_folder();
    ASSERT_EQ(made.size(), 2);
    ASSERT_EQ(made.at(1).size(), 1);
    EXPECT_EQ(QDir(made.at(1).at(0)).canonicalPath(), QDir(folder).canonicalPath());
    EXPECT_FALSE(w->_dialog_active);
}
