// What follows when a track ends, and the gapless plan, with a real engine
// (ao=null, vo=null) and generated files: 0.3 s files that end at once, files
// no decoder opens, two halves of one tone. The rules without an engine run
// on a window whose engine failed to start.
#include "ui/mainwindow.h"

#include "core/logic.h"
#include "core/settings.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <thread>

// Readable QStrings in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

using testsupport::media_file;
using windowsupport::status;
using windowsupport::media_files;
using windowsupport::window;
using windowsupport::window_without_engine;
using windowsupport::fill;

constexpr int WAIT_MS = 20000;

const QString END_OF_LIST = QStringLiteral("End of playlist. Press Play to start again.");
const QString LOOP_STOPPED = QStringLiteral("Loop stopped: these files end straight away (they may be damaged).");

bool status_becomes(const MediaWindow &w, const QString &text, int ms = WAIT_MS)
{
    return QTest::qWaitFor([&] { return status(w) == text; }, ms);
}

bool plays(MediaWindow &w, const QString &path, double from = 0.0)
{
    return QTest::qWaitFor(
        [&] {
            const std::optional<double> pos = player::get_double(w.player, "time-pos").value;
            return player::get_text(w.player, "path").value == path && pos && *pos > from;
        },
        WAIT_MS);
}

bool idle(MediaWindow &w) { return windowsupport::engine_idle(w); }

// The engine's playlist: the file names in order.
QStringList engine_playlist(MediaWindow &w)
{
    QStringList names;
    for (const QVariant &entry : player::get_node(w.player, "playlist").value.value_or(QVariant()).toList())
        names << entry.toMap().value("filename").toString();
    return names;
}

// Every start of a track while it lives: the row that became current and
// when (ms since the recorder began).
class Starts
{
public:
    explicit Starts(MediaWindow &w) : _w(w), _last(w._play_started)
    {
        _clock.start();
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] { look(); });
        _timer.start(1);
    }
    void look()
    {
        if (_w._play_started == _last)
            return;
        _last = _w._play_started;
        rows << _w.current_index();
        names << store::PlaylistStore::name_of(_w.current_path().value_or(QString()));
        times << _clock.elapsed();
    }

    QList<int> rows;
    QStringList names;
    QList<qint64> times;

private:
    MediaWindow &_w;
    QTimer _timer;
    QElapsedTimer _clock;
    double _last;
};

void expect_stopped(MediaWindow &w)
{
    EXPECT_EQ(w.play_button->accessibleName(), "Play");
    EXPECT_FALSE(w.track_timer->isActive());
    EXPECT_EQ(w.progress_slider->value(), 0);
}

}  // namespace

// ---- Playing through by itself ----------------------------------------------------------

TEST(TrackEnd, AFolderPlaysThroughFromFirstToLastRowByItself)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, media_files({"quick-1.wav", "quick-2.wav", "quick-3.wav"}));
    Starts starts(*w);
    w->play_index(0);
    ASSERT_TRUE(status_becomes(*w, END_OF_LIST)) << status(*w).toStdString();
    // Quick ends do not stop a list with Loop Off.
    EXPECT_EQ(starts.rows, (QList<int>{0, 1, 2}));
    EXPECT_EQ(w->_loadfile_count, 3);
    expect_stopped(*w);
    EXPECT_TRUE(w->_playlist_ended);
    EXPECT_TRUE(w->_played_paths.isEmpty());
    EXPECT_EQ(w->_quick_end_streak, 0);
    EXPECT_EQ(w->current_index(), 2);
    EXPECT_TRUE(idle(*w));
    // Play starts the list again from the top.
    w->play_or_resume();
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_EQ(starts.rows.size(), 3);
}

TEST(TrackEnd, EightQuickEndsInARowStopALoop)
{
    const struct {
        const char *loop;
        QStringList files;
        QList<int> rows;
    } cases[] = {
        {logic::LOOP_ALL, media_files({"quick-1.wav", "quick-2.wav", "quick-3.wav"}), {0, 1, 2, 0, 1, 2, 0, 1}},
        // Loop One replays the file seven times and stops at the eighth end.
        {logic::LOOP_ONE, media_files({"quick-2.wav"}), {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        auto w = window();
        ASSERT_NE(w->player, nullptr);
        fill(*w, c.files);
        w->_loop_mode = QLatin1String(c.loop);
        Starts starts(*w);
        w->play_index(0);
        ASSERT_TRUE(status_becomes(*w, LOOP_STOPPED)) << c.loop << " " << status(*w).toStdString();
        EXPECT_EQ(starts.rows, c.rows) << c.loop;
        expect_stopped(*w);
        if (QLatin1String(c.loop) == QLatin1String(logic::LOOP_ONE)) {
            EXPECT_TRUE(engine_playlist(*w).isEmpty()) << "the file handed ahead went with the stop";
        }
        EXPECT_EQ(w->_quick_end_streak, 0);
        EXPECT_TRUE(w->_playlist_ended);
    }

    // A file that lasts a second or more starts the count afresh.
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, media_files({"tone.wav"}));
    w->_loop_mode = QLatin1String(logic::LOOP_ALL);
    w->_quick_end_streak = logic::LOOP_QUICK_END_LIMIT - 1;
    Starts starts(*w);
    w->play_index(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return starts.rows.size() == 2; }, WAIT_MS));
    EXPECT_EQ(w->_quick_end_streak, 0);
    EXPECT_EQ(w->current_index(), 0) << "Loop All replays a single row";
}

// ---- Files that cannot be played -------------------------------------------------------

TEST(TrackEnd, BrokenFilesAreSkippedFiveTimesThenPlaybackStops)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, media_files({"broken.mp4", "empty.mp3", "broken.flac"}));
    Starts starts(*w);
    w->play_index(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_error_streak == 6; }, WAIT_MS)) << w->_error_streak;
    EXPECT_EQ(starts.rows, (QList<int>{0, 1, 2, 0, 1, 2}));
    // Each retry comes 700 ms after the error before it.
    for (qsizetype i = 1; i < starts.times.size(); ++i)
        EXPECT_GE(starts.times[i] - starts.times[i - 1], 650) << i;
    EXPECT_EQ(status(*w), "Could not play: broken.flac");
    EXPECT_EQ(w->play_button->accessibleName(), "Play");
    EXPECT_FALSE(w->_error_retry_timer->isActive());
    QTest::qWait(1000);
    EXPECT_EQ(starts.rows.size(), 6) << "the sixth error in a row stops";
    EXPECT_FALSE(w->_end_event_pending) << "an error is no end of the track";

    // One row: no retry.
    auto one = window();
    fill(*one, media_files({"broken.mp4"}));
    one->play_index(0);
    ASSERT_TRUE(status_becomes(*one, "Could not play: broken.mp4"));
    EXPECT_FALSE(one->_error_retry_timer->isActive());
    EXPECT_EQ(one->play_button->accessibleName(), "Play");
    // No current row.
    one->set_current_index(-1);
    emit one->_bridge->end_file("error");
    EXPECT_EQ(status(*one), "Could not play: this file");
}

TEST(TrackEnd, AMissingFileIsSkippedAndAFileThatPlaysEndsTheStreak)
{
    QTemporaryDir dir;
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QString missing = dir.filePath("missing.wav");
    fill(*w, {missing, media_file("long.flac")});
    w->_error_streak = 3;
    w->play_index(0);
    // libmpv opens files in the background: the missing file ends with an error.
    ASSERT_TRUE(status_becomes(*w, "Could not play: missing.wav"));
    EXPECT_EQ(w->_error_streak, 4);
    EXPECT_TRUE(w->_error_retry_timer->isActive());
    ASSERT_TRUE(plays(*w, media_file("long.flac")));
    EXPECT_EQ(w->current_index(), 1);
    // The poll's first tick with the clock past 0 ends the streak.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->_error_streak == 0; }, WAIT_MS));
}

TEST(TrackEnd, TheRetryIsDroppedByAStartAndDoesNothingWhileClosing)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QStringList files = media_files({"broken.mp4", "tone.wav", "long.flac"});
    fill(*w, files);

    // The user's choice while the retry waits.
    w->play_index(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_error_retry_timer->isActive(); }, WAIT_MS));
    w->play_index(2);
    EXPECT_FALSE(w->_error_retry_timer->isActive());
    const int loads = w->_loadfile_count;
    QTest::qWait(1000);
    EXPECT_EQ(w->current_index(), 2);
    EXPECT_EQ(w->_loadfile_count, loads);
    EXPECT_TRUE(plays(*w, files[2]));

    // The list is cleared while the retry waits: it does not reach the new list.
    w->play_index(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_error_retry_timer->isActive(); }, WAIT_MS));
    w->clear_playlist();
    EXPECT_FALSE(w->_error_retry_timer->isActive());
    fill(*w, files);
    QTest::qWait(1000);
    EXPECT_EQ(w->current_index(), -1);
    EXPECT_EQ(w->_loadfile_count, loads + 1);

    // The window closes while the retry waits: nothing is loaded.
    w->play_index(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_error_retry_timer->isActive(); }, WAIT_MS));
    w->_closing = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->_error_retry_timer->isActive(); }, WAIT_MS));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_EQ(w->_loadfile_count, loads + 2);
    // Nor does an end of a file reach the decisions then.
    emit w->_bridge->end_file("EOF");
    EXPECT_FALSE(w->_end_event_pending);
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_EQ(w->_loadfile_count, loads + 2);
}

// ---- Which ends count --------------------------------------------------------------------

TEST(TrackEnd, OnlyARealEndOfFileEndsATrackAndOnlyOnce)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QStringList files = media_files({"long.flac", "four-minutes.flac"});
    fill(*w, files);
    w->play_index(0);
    ASSERT_TRUE(plays(*w, files[0]));

    for (const char *reason : {"STOP", "QUIT", "REDIRECT", "UNKNOWN", "UNKNOWN_9", "stop", ""}) {
        emit w->_bridge->end_file(reason);
        EXPECT_EQ(w->current_index(), 0) << reason;
        EXPECT_EQ(w->_loadfile_count, 1) << reason;
        EXPECT_EQ(status(*w), "Playing: long.flac") << reason;
        EXPECT_FALSE(w->_end_event_pending) << reason;
        EXPECT_TRUE(w->track_timer->isActive()) << reason;
    }

    // Files this program stopped or replaced end with "STOP": not a track end.
    ASSERT_TRUE(player::command(w->player, {"stop"}).ok());
    ASSERT_TRUE(idle(*w));
    w->play_index(0);
    ASSERT_TRUE(plays(*w, files[0]));
    w->play_index(1);  // replaces the file that plays
    ASSERT_TRUE(plays(*w, files[1]));
    QTest::qWait(300);
    EXPECT_EQ(w->current_index(), 1);
    EXPECT_EQ(w->_loadfile_count, 3);
    EXPECT_EQ(w->play_button->accessibleName(), "Pause");
    EXPECT_FALSE(w->_end_event_pending);

    // A reason in lower case acts; a second end of the same track does nothing.
    emit w->_bridge->end_file("eof");
    EXPECT_EQ(status(*w), END_OF_LIST);
    EXPECT_TRUE(w->_end_event_pending);
    w->status_label->setText("after the first end");
    emit w->_bridge->end_file("EOF");
    EXPECT_EQ(status(*w), "after the first end");
}

TEST(TrackEnd, WhileTheEnginePlaysOutTheEndOfAFileTheWindowLeavesItAlone)
{
    // At the end of a file the engine first plays out the sound it still
    // holds, and any call into it waits until then: the window hears of the
    // end at once and stops its poll, and handles the end only once the
    // engine is free again.
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QStringList files = media_files({"quick-1.wav", "quick-2.wav"});
    fill(*w, files);
    QStringList heard;
    QObject::connect(w->_bridge, &Bridge::file_finishing, w.get(), [&] {
        heard << QStringLiteral("finishing, poll %1").arg(w->track_timer->isActive() ? "on" : "off");
    });
    QObject::connect(w->_bridge, &Bridge::end_file, w.get(), [&](const QString &reason) {
        heard << QStringLiteral("end %1, row %2").arg(reason).arg(w->current_index());
    });
    w->play_index(0);
    ASSERT_TRUE(status_becomes(*w, END_OF_LIST)) << status(*w).toStdString();
    EXPECT_EQ(heard.join(" / ").toStdString(),
              "finishing, poll off / end EOF, row 1 / finishing, poll off / end EOF, row 1");
}

TEST(TrackEnd, OnlyTheEndOfTheCurrentFileCountsInWhateverOrderTheWindowHearsOfIt)
{
    // Row 0 reaches its end (the "finishing" notice, then its end) while row 1
    // is chosen; the window may hear of the choice before or after the
    // notice. An end of row 0 is over at once, whatever its reason; an end of
    // row 1, the file now current, counts as its own.
    const QStringList files = media_files({"long.flac", "four-minutes.flac", "tone.wav"});
    enum Order { NoticeChoiceEnd, ChoiceNoticeEnd };
    enum Whose { OldFile, ChosenFile };
    const struct {
        Order order;
        const char *reason;
        Whose whose;
        int row;  // the current row afterwards
        QString status;
        bool retry = false;
    } cases[] = {
        {NoticeChoiceEnd, "EOF", OldFile, 1, "Playing: four-minutes.flac"},
        {ChoiceNoticeEnd, "EOF", OldFile, 1, "Playing: four-minutes.flac"},
        {NoticeChoiceEnd, "STOP", OldFile, 1, "Playing: four-minutes.flac"},
        {ChoiceNoticeEnd, "STOP", OldFile, 1, "Playing: four-minutes.flac"},
        {NoticeChoiceEnd, "ERROR", OldFile, 1, "Playing: four-minutes.flac"},
        {ChoiceNoticeEnd, "ERROR", OldFile, 1, "Playing: four-minutes.flac"},
        {NoticeChoiceEnd, "EOF", ChosenFile, 2, "Playing: tone.wav"},
        {ChoiceNoticeEnd, "EOF", ChosenFile, 2, "Playing: tone.wav"},
        {NoticeChoiceEnd, "STOP", ChosenFile, 1, "Playing: four-minutes.flac"},
        {ChoiceNoticeEnd, "STOP", ChosenFile, 1, "Playing: four-minutes.flac"},
        {NoticeChoiceEnd, "ERROR", ChosenFile, 1, "Could not play: four-minutes.flac", true},
        {ChoiceNoticeEnd, "ERROR", ChosenFile, 1, "Could not play: four-minutes.flac", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.order == NoticeChoiceEnd ? "notice, choice, end " : "choice, notice, end ") +
                     c.reason + (c.whose == OldFile ? " of the old file" : " of the chosen file"));
        auto w = window();
        ASSERT_NE(w->player, nullptr);
        fill(*w, files);
        w->play_index(0);
        const qint64 old_entry = w->_playing_entry;
        ASSERT_GT(old_entry, 0);
        if (c.order == NoticeChoiceEnd)
            emit w->_bridge->file_finishing(old_entry);
        w->play_index(1);
        const qint64 chosen_entry = w->_playing_entry;
        ASSERT_GT(chosen_entry, old_entry);
        if (c.order == ChoiceNoticeEnd)
            emit w->_bridge->file_finishing(old_entry);
        // A late notice leaves the poll of the chosen file running.
        EXPECT_TRUE(w->track_timer->isActive());
        emit w->_bridge->end_file(c.reason, c.whose == OldFile ? old_entry : chosen_entry);
        EXPECT_EQ(w->current_index(), c.row);
        EXPECT_EQ(status(*w), c.status);
        EXPECT_EQ(w->_error_retry_timer->isActive(), c.retry);
        EXPECT_EQ(w->_loadfile_count, c.row == 2 ? 3 : 2);
        if (c.row == 1 && !c.retry) {
            EXPECT_TRUE(w->track_timer->isActive());
        }
    }

    // Nothing chosen meanwhile: the end is a track end, once.
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, files);
    w->play_index(1);
    ASSERT_TRUE(plays(*w, files[1]));
    emit w->_bridge->file_finishing(w->_playing_entry);
    EXPECT_FALSE(w->track_timer->isActive());
    emit w->_bridge->end_file("EOF", w->_playing_entry);
    EXPECT_EQ(w->current_index(), 2);
    EXPECT_EQ(w->_loadfile_count, 2);
    EXPECT_TRUE(w->track_timer->isActive());
    // An end that names no entry counts as the current file's.
    ASSERT_TRUE(plays(*w, files[2]));
    emit w->_bridge->end_file("EOF");
    EXPECT_EQ(status(*w), END_OF_LIST);
}

// ---- The rule and the queue, without an engine ---------------------------------------------

TEST(TrackEnd, TheRuleAndTheQueueDecideWhatFollows)
{
    const QStringList rows = {"/music/a.mp3", "/music/b.mp3", "/music/c.mp3"};
    const struct {
        const char *name;
        int current;
        const char *loop;
        bool remove_played = false;
        QStringList queue = {};
        int quick_streak = 0;  // before this end, which comes 0.2 s after the start
        int expect_row = -1;   // the current row afterwards
        QStringList expect_queue = {};
        bool expect_stop = false;
        QString expect_status = {};
        int expect_rows = 3;
    } cases[] = {
        {"next row", 0, logic::LOOP_OFF, false, {}, 0, 1},
        {"no current row: the first", -1, logic::LOOP_OFF, false, {}, 0, 0},
        {"end of the list", 2, logic::LOOP_OFF, false, {}, 0, 2, {}, true, END_OF_LIST},
        {"quick ends before the end of a list with Loop Off", 2, logic::LOOP_OFF, false, {}, 7, 2, {}, true,
         END_OF_LIST},
        {"Loop All wraps", 2, logic::LOOP_ALL, false, {}, 0, 0},
        {"queued path instead of the stop", 2, logic::LOOP_OFF, false, {"/gone.mp3", "/music/b.mp3", "/music/a.mp3"},
         0, 1, {"/music/a.mp3"}},
        {"Loop One replays, the queue waits", 1, logic::LOOP_ONE, false, {"/music/a.mp3"}, 0, 1, {"/music/a.mp3"}},
        {"eighth quick end stops the loop", 0, logic::LOOP_ALL, false, {}, 7, 0, {}, true, LOOP_STOPPED},
        {"a queued path plays before the quick stop", 0, logic::LOOP_ALL, false, {"/music/c.mp3"}, 7, 2},
        {"quick ends never stop Loop Off", 0, logic::LOOP_OFF, false, {}, 7, 1},
        {"Remove played: the next row takes the place", 1, logic::LOOP_OFF, true, {}, 0, 1, {}, false, {}, 2},
        {"Remove played: the queue goes first after it", 0, logic::LOOP_OFF, true, {"/music/c.mp3"}, 0, 1, {}, false,
         {}, 2},
        {"Remove played: the played path leaves the queue", 1, logic::LOOP_OFF, true, {"/music/c.mp3", "/music/b.mp3"},
         0, 1, {}, false, {}, 2},
        {"Remove played after the last row: the top", 2, logic::LOOP_OFF, true, {}, 0, 0, {}, false, {}, 2},
        {"Remove played waits while Loop All is on", 2, logic::LOOP_ALL, true, {}, 0, 0},
    };
    for (const auto &c : cases) {
        auto w = window_without_engine();
        double clock = 100.0;
        w->monotonic = [&clock] { return clock; };
        fill(*w, rows);
        w->play_index(c.current < 0 ? 0 : c.current);
        w->set_current_index(c.current);
        w->_loop_mode = QLatin1String(c.loop);
        w->remove_played_checkbox->setChecked(c.remove_played);
        w->queue = c.queue;
        w->_quick_end_streak = c.quick_streak;
        w->_error_streak = 4;
        w->progress_slider->setMaximum(100);
        w->progress_slider->setValue(50);
        w->status_label->clear();
        clock += 0.2;
        emit w->_bridge->end_file("EOF");
        EXPECT_EQ(w->_error_streak, 0) << c.name << ": a real end of file ends the error streak";
        EXPECT_EQ(w->current_index(), c.expect_row) << c.name;
        EXPECT_EQ(w->queue, c.expect_queue) << c.name;
        EXPECT_EQ(w->_playlist_ended, c.expect_stop) << c.name;
        if (c.expect_stop) {
            EXPECT_EQ(w->progress_slider->value(), 0) << c.name;
        }
        EXPECT_EQ(status(*w), c.expect_status) << c.name;
        EXPECT_EQ(w->store.size(), c.expect_rows) << c.name;
        EXPECT_EQ(w->_removed_played_count, 3 - c.expect_rows) << c.name;
    }
}

TEST(TrackEnd, ShuffleRoundsForgetPathsThatLeftTheList)
{
    auto w = window_without_engine();
    const QStringList rows = {"/music/a.mp3", "/music/b.mp3", "/music/c.mp3"};
    fill(*w, rows);
    w->shuffle_enabled = true;
    w->play_index(0);
    w->_played_paths = {rows[0], rows[1], "/music/gone.mp3"};
    emit w->_bridge->end_file("EOF");
    EXPECT_EQ(w->current_index(), 2) << "the one row not played yet";
    EXPECT_EQ(w->_played_paths, QSet<QString>(rows.begin(), rows.end()));

    // Every row played: Loop Off stops, Loop All starts a new round.
    emit w->_bridge->end_file("EOF");
    EXPECT_TRUE(w->_playlist_ended);
    EXPECT_TRUE(w->_played_paths.isEmpty());
    w->play_index(2);
    w->_played_paths = {rows[0], rows[1], rows[2], "/music/gone.mp3"};
    w->_loop_mode = QLatin1String(logic::LOOP_ALL);
    emit w->_bridge->end_file("EOF");
    EXPECT_NE(w->current_index(), 2);
    EXPECT_EQ(w->_played_paths.size(), 1) << "a new round holds only the row it started";

    // "Remove played": the row goes, and the shuffle pick follows, not the
    // row that took its place.
    w->_loop_mode = QLatin1String(logic::LOOP_OFF);
    w->remove_played_checkbox->setChecked(true);
    w->play_index(1);
    w->_played_paths = {rows[1]};
    w->_planned_shuffle = rows[0];
    emit w->_bridge->end_file("EOF");
    EXPECT_EQ(w->store.paths(), QStringList({rows[0], rows[2]}));
    EXPECT_EQ(w->current_path(), rows[0]);
}

// ---- Removing played rows, shuffle rounds and the sleep stop with a real engine --------------

TEST(TrackEnd, RemovePlayedTakesEachRowOffUntilTheWelcomeScreen)
{
    const QStringList files = media_files({"quick-1.wav", "quick-2.wav", "quick-3.wav"});
    const struct {
        const char *name;
        bool shuffle;
        QStringList queue;
        QStringList order;  // empty: any order
    } cases[] = {
        {"from the middle, then the top", false, {}, {"quick-2.wav", "quick-3.wav", "quick-1.wav"}},
        {"the queue first after each removal", false, {files[0]}, {"quick-2.wav", "quick-1.wav", "quick-3.wav"}},
        {"shuffle picks after each removal", true, {}, {}},
    };
    for (const auto &c : cases) {
        auto w = window();
        ASSERT_NE(w->player, nullptr);
        fill(*w, files);
        w->shuffle_enabled = c.shuffle;
        w->remove_played_checkbox->setChecked(true);
        w->queue = c.queue;
        w->welcome_widget->hide();
        Starts starts(*w);
        w->play_index(1);
        ASSERT_TRUE(status_becomes(*w, "Playlist finished.")) << c.name << " " << status(*w).toStdString();
        if (!c.order.isEmpty()) {
            EXPECT_EQ(starts.names, c.order) << c.name;
        } else {
            EXPECT_EQ(QSet<QString>(starts.names.begin(), starts.names.end()).size(), 3) << c.name;
        }
        EXPECT_TRUE(w->store.empty());
        EXPECT_EQ(w->_removed_played_count, 3);
        EXPECT_TRUE(w->queue.isEmpty());
        expect_stopped(*w);
        EXPECT_EQ(w->progress_slider->maximum(), 1);
        EXPECT_TRUE(w->audio_art_label->isHidden());
        EXPECT_FALSE(w->welcome_widget->isHidden());
        EXPECT_FALSE(w->_end_event_pending);
        EXPECT_TRUE(idle(*w));
    }

    // The last row removed while the engine still plays it: the engine stops.
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, {media_file("long.flac")});
    w->play_index(0);
    ASSERT_TRUE(plays(*w, media_file("long.flac")));
    w->_remove_current_and_advance();
    EXPECT_EQ(status(*w), "Playlist finished.");
    EXPECT_TRUE(idle(*w));
}

TEST(TrackEnd, ShuffleWithLoopAllPlaysEveryRowOncePerRound)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, media_files({"quick-1.wav", "quick-2.wav", "quick-3.wav"}));
    w->shuffle_enabled = true;
    w->_loop_mode = QLatin1String(logic::LOOP_ALL);
    Starts starts(*w);
    w->next_track();
    // Quick files: the eighth end stops the loop.
    ASSERT_TRUE(status_becomes(*w, LOOP_STOPPED)) << status(*w).toStdString();
    ASSERT_EQ(starts.rows.size(), 8);
    const QSet<int> all{0, 1, 2};
    EXPECT_EQ(QSet<int>(starts.rows.begin(), starts.rows.begin() + 3), all) << "round one";
    EXPECT_EQ(QSet<int>(starts.rows.begin() + 3, starts.rows.begin() + 6), all) << "round two";
    for (qsizetype i = 1; i < starts.rows.size(); ++i)
        EXPECT_NE(starts.rows[i], starts.rows[i - 1]) << "a new round does not repeat the last row";

    // Loop Off: one round, then the end of the list.
    w->_loop_mode = QLatin1String(logic::LOOP_OFF);
    Starts round(*w);
    w->play_or_resume();
    ASSERT_TRUE(status_becomes(*w, END_OF_LIST)) << status(*w).toStdString();
    EXPECT_EQ(QSet<int>(round.rows.begin(), round.rows.end()), all);
    EXPECT_EQ(round.rows.size(), 3);
}

TEST(TrackEnd, TheSleepTimerStopsAtTheEndOfTheTrackBeforeQueueAndLoop)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QStringList files = media_files({"quick-1.wav", "quick-2.wav"});
    fill(*w, files);
    w->_sleep_end_of_track = true;
    w->_loop_mode = QLatin1String(logic::LOOP_ONE);
    w->queue = {files[1]};
    Starts starts(*w);
    w->play_index(0);
    ASSERT_TRUE(status_becomes(*w, "Sleep timer: stopped at the end of the track. Press Play for the next one."));
    EXPECT_EQ(starts.rows, (QList<int>{0}));
    EXPECT_EQ(w->queue, QStringList({files[1]}));
    EXPECT_TRUE(w->_stopped_by_sleep);
    EXPECT_FALSE(w->_sleep_end_of_track);
    expect_stopped(*w);
    EXPECT_TRUE(idle(*w));
    // Play then goes on with what follows: the queue first.
    w->play_or_resume();
    EXPECT_EQ(w->current_index(), 1);
}

TEST(TrackEnd, OnceNothingIsLoadedTheBarShowsNoTimeAndNoFormat)
{
    // Each way in which playback ends with nothing loaded, after the bar
    // showed a track's time and format.
    struct Way {
        const char *name;
        std::function<void(MediaWindow &)> end;
        int slider_maximum;
    };
    const Way ways[] = {
        {"the sleep timer stops at the end of the track",
         [](MediaWindow &w) {
             w.set_sleep_end_of_track();
             player::set_prop(w.player, "pause", false);
             EXPECT_TRUE(status_becomes(w, "Sleep timer: stopped at the end of the track. Press Play for the next one."));
         },
         0},
        {"the list ends",
         [](MediaWindow &w) {
             player::set_prop(w.player, "pause", false);
             EXPECT_TRUE(status_becomes(w, END_OF_LIST));
         },
         0},
        {"a file that cannot be played stops playback after the last retry",
         [](MediaWindow &w) {
             w.store.extend({media_file("broken.mp4")});
             w._error_streak = 5;  // the retries are spent
             w.play_index(1);
             EXPECT_TRUE(status_becomes(w, "Could not play: broken.mp4"));
             EXPECT_FALSE(w._error_retry_timer->isActive());
         },
         0},
        {"Clear", [](MediaWindow &w) { w.clear_playlist(); }, 0},
        {"the playing row is removed", [](MediaWindow &w) { w.remove_from_playlist(); }, 1},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        auto w = window();
        ASSERT_NE(w->player, nullptr);
        const QString tone = media_file("tone.wav");  // two seconds
        fill(*w, {tone});
        w->settings.time_display = QLatin1String(logic::TIME_REMAINING);
        w->play_index(0);
        // Held at its start until the bar shows it: its length and its format.
        player::set_prop(w->player, "pause", true);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return w->time_label->text().endsWith(" / 00:02") && !w->format_label->isHidden(); }, WAIT_MS))
            << w->time_label->text().toStdString();
        EXPECT_EQ(w->format_label->text(), "WAV - 16-bit / 44.1 kHz");
        EXPECT_EQ(w->progress_slider->maximum(), 2);

        way.end(*w);
        EXPECT_TRUE(idle(*w));
        EXPECT_EQ(w->time_label->text(), "00:00 / 00:00");
        EXPECT_TRUE(w->format_label->isHidden());
        EXPECT_EQ(w->progress_slider->value(), 0);
        EXPECT_EQ(w->progress_slider->maximum(), way.slider_maximum);
        EXPECT_FALSE(w->track_timer->isActive());
    }
}

TEST(TrackEnd, ALongFileThatPlayedToItsEndStartsFromTheBeginningNextTime)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QString file = media_file("long.flac");
    fill(*w, {file});
    w->settings.resume_long_files = true;
    logic::update_resume_table(w->_positions, w->_resume_key(file), 600.0, 1300.0);
    settings::save_positions(w->_positions);
    ASSERT_TRUE(logic::resume_start_for(settings::load_positions(), w->_resume_key(file)));
    w->play_index(0, false, 1298.0);  // near the end, not from the stored place
    ASSERT_TRUE(plays(*w, file));
    ASSERT_TRUE(status_becomes(*w, END_OF_LIST));
    EXPECT_FALSE(logic::resume_start_for(w->_positions, w->_resume_key(file)));
    EXPECT_FALSE(logic::resume_start_for(settings::load_positions(), w->_resume_key(file))) << "the table file";
    w->settings.resume_long_files = false;
}

// ---- The gapless plan ----------------------------------------------------------------------

TEST(Gapless, ThePlanFollowsTheEndOfTrackRulesWithoutChangingThem)
{
    const QStringList rows = {"/music/a.mp3", "/music/b.mp3", "/music/c.mp3"};
    const QSet<QString> all(rows.begin(), rows.end());
    const struct {
        const char *name;
        int count;  // rows in the list
        int current;
        const char *loop;
        bool shuffle = false;
        QSet<QString> played = {};
        QStringList queue = {};
        bool sleep_end = false;
        std::optional<QString> expect = std::nullopt;  // "any": a shuffle pick
    } cases[] = {
        {"empty list", 0, -1, logic::LOOP_OFF},
        {"the next row", 3, 0, logic::LOOP_OFF, false, {}, {}, false, rows[1]},
        {"no current row: the first", 3, -1, logic::LOOP_OFF, false, {}, {}, false, rows[0]},
        {"Loop One: the playing file again", 3, 1, logic::LOOP_ONE, false, {}, {}, false, rows[1]},
        {"Loop One before the queue and shuffle", 3, 1, logic::LOOP_ONE, true, {}, {rows[2]}, false, rows[1]},
        {"Loop One without a current row", 3, -1, logic::LOOP_ONE},
        {"Loop One, sleep stop at the end of the track", 3, 0, logic::LOOP_ONE, false, {}, {}, true},
        {"sleep stop at the end of the track", 3, 0, logic::LOOP_OFF, false, {}, {}, true},
        {"last row, Loop Off", 3, 2, logic::LOOP_OFF},
        {"last row, Loop All", 3, 2, logic::LOOP_ALL, false, {}, {}, false, rows[0]},
        {"one row, Loop All", 1, 0, logic::LOOP_ALL},
        {"queued paths first, those that left skipped", 3, 0, logic::LOOP_OFF, false, {}, {"/gone.mp3", rows[2]}, false,
         rows[2]},
        {"queued path before a shuffle pick", 3, 0, logic::LOOP_OFF, true, {}, {rows[1]}, false, rows[1]},
        {"shuffle, every row played, Loop Off", 3, 0, logic::LOOP_OFF, true, all},
        {"shuffle, every row played, Loop All", 3, 0, logic::LOOP_ALL, true, all, {}, false, "any"},
        {"shuffle, one row not played", 3, 0, logic::LOOP_OFF, true, {rows[0], rows[2]}, {}, false, rows[1]},
        {"shuffle, one row", 1, 0, logic::LOOP_ALL, true},
    };
    for (const auto &c : cases) {
        auto w = window_without_engine();
        fill(*w, rows.mid(0, c.count));
        w->set_current_index(c.current);
        w->_loop_mode = QLatin1String(c.loop);
        w->shuffle_enabled = c.shuffle;
        w->_played_paths = c.played;
        w->queue = c.queue;
        w->_sleep_end_of_track = c.sleep_end;
        const std::optional<QString> planned = w->_planned_next_path();
        if (c.expect == QLatin1String("any")) {
            ASSERT_TRUE(planned) << c.name;
            EXPECT_NE(*planned, rows[c.current]) << c.name;
        } else {
            EXPECT_EQ(planned, c.expect) << c.name;
        }
        EXPECT_EQ(w->_played_paths, c.played) << c.name << ": planning changes no played set";
        EXPECT_EQ(w->queue, c.queue) << c.name << ": nor the queue";
        const bool one = QLatin1String(c.loop) == QLatin1String(logic::LOOP_ONE);
        const bool picked = c.shuffle && c.queue.isEmpty() && planned && !one;
        EXPECT_EQ(w->_planned_shuffle, picked ? planned : std::nullopt) << c.name;
    }
}

TEST(Gapless, TheEnginesPlaylistHoldsThePlayingFileAndAtMostOneMore)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QStringList files = media_files({"long.flac", "four-minutes.flac", "tone.wav"});
    fill(*w, files);

    // Gapless off: the engine's playlist is not touched, and nothing is planned.
    w->shuffle_enabled = true;
    w->play_index(0);
    ASSERT_TRUE(plays(*w, files[0]));
    EXPECT_EQ(engine_playlist(*w), QStringList({files[0]}));
    EXPECT_FALSE(w->_gapless_next);
    EXPECT_FALSE(w->_planned_shuffle) << "Next draws its pick when pressed";
    w->shuffle_enabled = false;

    // Switched on while a file plays: its follower is appended.
    w->set_gapless(true);
    EXPECT_EQ(player::get_text(w->player, "options/gapless-audio").value, "yes");
    EXPECT_EQ(player::get_text(w->player, "options/prefetch-playlist").value, "yes");
    EXPECT_EQ(engine_playlist(*w), QStringList({files[0], files[1]}));
    EXPECT_EQ(w->_gapless_next, files[1]);
    // A new plan replaces the appended file; Loop One hands the playing file ahead again.
    w->set_current_index(1);
    w->_prefetch_next();
    EXPECT_EQ(engine_playlist(*w), QStringList({files[0], files[2]}));
    w->set_current_index(0);
    w->_loop_mode = QLatin1String(logic::LOOP_ONE);
    w->_prefetch_next();
    EXPECT_EQ(engine_playlist(*w), QStringList({files[0], files[0]}));
    EXPECT_EQ(w->_gapless_next, files[0]);
    w->_loop_mode = QLatin1String(logic::LOOP_OFF);

    // A file with a stored place is never given ahead; a shuffle pick is kept for Next.
    w->settings.resume_long_files = true;
    logic::update_resume_table(w->_positions, w->_resume_key(files[1]), 125.0, 1300.0);
    w->_prefetch_next();
    EXPECT_EQ(engine_playlist(*w), QStringList({files[0]}));
    w->shuffle_enabled = true;
    w->_played_paths = {files[0], files[2]};
    w->_prefetch_next();
    EXPECT_EQ(w->_planned_shuffle, files[1]);
    EXPECT_FALSE(w->_gapless_next);
    w->_drop_prefetch();  // nothing appended: no command, the pick forgotten
    EXPECT_FALSE(w->_planned_shuffle);
    w->settings.resume_long_files = false;
    w->_positions = logic::ResumeTable{};
    w->shuffle_enabled = false;

    // Switched off: the appended file goes.
    w->_prefetch_next();
    ASSERT_EQ(engine_playlist(*w).size(), 2);
    w->set_gapless(false);
    EXPECT_EQ(engine_playlist(*w), QStringList({files[0]}));
    EXPECT_FALSE(w->_gapless_next);
    EXPECT_EQ(player::get_text(w->player, "options/gapless-audio").value, "weak");

    // Switched on while nothing is loaded: nothing is queued.
    ASSERT_TRUE(player::command(w->player, {"stop"}).ok());
    ASSERT_TRUE(idle(*w));
    w->set_gapless(true);
    EXPECT_TRUE(engine_playlist(*w).isEmpty());
    EXPECT_FALSE(w->_gapless_next);

    // An engine that refuses commands: nothing is appended.
    mpv_handle *const real = w->player;
    mpv_handle *const refusing = player::mpv()->create();
    ASSERT_NE(refusing, nullptr);
    w->player = refusing;
    w->_prefetch_next();
    EXPECT_FALSE(w->_gapless_next);
    w->player = real;
    player::mpv()->terminate_destroy(refusing);
    w->set_gapless(false);
}

// Loop One hands the engine the playing file again, so that it goes on into
// it without closing its sound output; the other switches keep their say.
TEST(Gapless, LoopOneHandsThePlayingFileAheadAlsoWithoutGapless)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QStringList files = media_files({"long.flac", "tone.wav"});
    fill(*w, files);
    ASSERT_FALSE(w->settings.gapless);
    w->play_index(0);
    ASSERT_TRUE(plays(*w, files[0]));
    EXPECT_EQ(engine_playlist(*w), QStringList({files[0]}));

    w->set_loop_mode(QLatin1String(logic::LOOP_ONE));
    EXPECT_EQ(engine_playlist(*w), QStringList({files[0], files[0]}));
    EXPECT_EQ(w->_gapless_next, files[0]);
    EXPECT_EQ(player::get_text(w->player, "options/prefetch-playlist").value, "no") << "gapless stays off";
    // The queue waits behind the repeat.
    w->queue_next(files[1]);
    EXPECT_EQ(engine_playlist(*w), QStringList({files[0], files[0]}));
    w->_unqueue(files[1]);
    // A stop at the end of the track takes the repeat back, until it is called off.
    w->set_sleep_end_of_track();
    EXPECT_EQ(engine_playlist(*w), QStringList({files[0]}));
    EXPECT_FALSE(w->_gapless_next);
    w->set_sleep_timer(0);
    EXPECT_EQ(engine_playlist(*w), QStringList({files[0], files[0]}));
    // Gapless switched on and off again keeps it.
    w->set_gapless(true);
    w->set_gapless(false);
    EXPECT_EQ(engine_playlist(*w), QStringList({files[0], files[0]}));
    EXPECT_EQ(w->_gapless_next, files[0]);

    // Next still moves on, and the new file is the one that repeats.
    w->next_track();
    ASSERT_TRUE(plays(*w, files[1]));
    EXPECT_EQ(w->current_index(), 1);
    EXPECT_EQ(engine_playlist(*w), QStringList({files[1], files[1]}));
    // Loop One left: without gapless playback nothing stays handed ahead.
    w->set_loop_mode(QLatin1String(logic::LOOP_ALL));
    EXPECT_EQ(engine_playlist(*w), QStringList({files[1]}));
    EXPECT_FALSE(w->_gapless_next);
}

// A long file that started from its stored place repeats from its beginning,
// gone on into by the engine like every other repeat.
TEST(Gapless, ALoopOneRepeatOfAResumedFileStartsFromTheBeginning)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QString file = media_file("long.flac");  // 1,300 s
    fill(*w, {file});
    w->settings.resume_long_files = true;
    logic::update_resume_table(w->_positions, w->_resume_key(file), 600.0, 1300.0);
    w->set_loop_mode(QLatin1String(logic::LOOP_ONE));
    Starts starts(*w);
    w->play_index(0);
    ASSERT_TRUE(plays(*w, file, 599.0));
    EXPECT_EQ(w->_gapless_next, file);
    // The user goes on to the end.
    ASSERT_TRUE(player::command(w->player, {"seek", "1298", "absolute", "exact"}).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return starts.rows.size() == 2; }, WAIT_MS));
    EXPECT_EQ(w->_loadfile_count, 1) << "the engine went on into the repeat by itself";
    ASSERT_TRUE(plays(*w, file));
    EXPECT_LT(player::get_double(w->player, "time-pos").value.value_or(-1.0), 60.0);
    EXPECT_FALSE(logic::resume_start_for(w->_positions, w->_resume_key(file)));
    EXPECT_EQ(w->_gapless_next, file);
    w->settings.resume_long_files = false;
    w->_positions = logic::ResumeTable{};
}

TEST(Gapless, TwoFilesPlayBackToBackAndTheDecisionStillHoldsSway)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QStringList files = media_files({"half-1.wav", "half-2.wav", "long.flac"});
    fill(*w, files);
    w->set_gapless(true);
    Starts starts(*w);
    w->play_index(0);
    EXPECT_EQ(engine_playlist(*w), QStringList({files[0], files[1]}));

    // The engine goes on into the second half by itself: nothing is loaded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->current_index() == 1; }, WAIT_MS));
    EXPECT_EQ(w->_loadfile_count, 1);
    EXPECT_EQ(player::get_text(w->player, "path").value, files[1]);
    EXPECT_EQ(status(*w), "Playing: half-2.wav");
    EXPECT_TRUE(w->track_timer->isActive());
    EXPECT_EQ(engine_playlist(*w), QStringList({files[1], files[2]})) << "the next plan";

    // A queued path chosen after the plan: it loads in place of the appended file.
    w->queue = {files[0]};
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->current_index() == 0; }, WAIT_MS));
    EXPECT_EQ(w->_loadfile_count, 2);
    EXPECT_TRUE(plays(*w, files[0]));
    ASSERT_EQ(w->_gapless_next, files[1]);

    // A decision that plays nothing (the sleep stop) stops the file the engine
    // went on into, here a long one.
    w->queue = {files[2]};
    w->_prefetch_next();
    ASSERT_EQ(w->_gapless_next, files[2]);
    w->_sleep_end_of_track = true;
    ASSERT_TRUE(status_becomes(*w, "Sleep timer: stopped at the end of the track. Press Play for the next one."));
    EXPECT_TRUE(idle(*w));
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_EQ(starts.rows, (QList<int>{0, 1, 0}));
    EXPECT_EQ(w->_loadfile_count, 2);
    w->set_gapless(false);
}

TEST(Gapless, AfterAnErrorNothingPlaysUntilTheRetry)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QStringList files = media_files({"broken.mp4", "long.flac"});
    fill(*w, files);
    w->set_gapless(true);
    w->play_index(0);
    ASSERT_EQ(w->_gapless_next, files[1]);
    // The engine would go on into the appended file by itself.
    ASSERT_TRUE(status_becomes(*w, "Could not play: broken.mp4"));
    EXPECT_TRUE(w->_error_retry_timer->isActive());
    EXPECT_FALSE(w->_gapless_next);
    EXPECT_TRUE(idle(*w));
    EXPECT_TRUE(w->_error_retry_timer->isActive()) << "idle before the retry";
    // The retry loads the next row itself.
    EXPECT_TRUE(plays(*w, files[1]));
    EXPECT_EQ(w->current_index(), 1);
    EXPECT_EQ(w->_loadfile_count, 2);
    w->set_gapless(false);
}

// ---- Gapless against the reference player ----------------------------------------------------

namespace {

// Holds the engine before it opens `path` until let go, through a client of
// its own that answers the engine's "on_load" hook at once for every other
// file. Into a plain file the engine writes sound as fast as it decodes, so
// unheld it could play `path` to its end before the window has handled the
// end of the file before; held, it has gone on into `path`, answers every call
// of the window meanwhile and gets no further, however fast or slow the
// machine. (Output held back in a pipe would stop the engine's output thread,
// and with it every call of the window.)
class LoadHold
{
public:
    LoadHold(mpv_handle *engine, const QString &path) : _path(path.toUtf8())
    {
        // The functions of the engine library the window loaded.
        Dl_info info{};
        if (!engine || !dladdr(reinterpret_cast<void *>(player::mpv()->create), &info) || !info.dli_fname)
            return;
        _lib = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        if (!_lib)
            return;
        const auto create_client = reinterpret_cast<mpv_handle *(*)(mpv_handle *, const char *)>(
            dlsym(_lib, "mpv_create_client"));
        const auto hook_add =
            reinterpret_cast<int (*)(mpv_handle *, uint64_t, const char *, int)>(dlsym(_lib, "mpv_hook_add"));
        _hook_continue = reinterpret_cast<int (*)(mpv_handle *, uint64_t)>(dlsym(_lib, "mpv_hook_continue"));
        _destroy = reinterpret_cast<void (*)(mpv_handle *)>(dlsym(_lib, "mpv_destroy"));
        if (!create_client || !hook_add || !_hook_continue || !_destroy)
            return;
        _client = create_client(engine, "load-hold");
        if (!_client || hook_add(_client, 0, "on_load", 0) < 0)
            return;
        _thread = std::thread([this] { run(); });
    }
    ~LoadHold()
    {
        _let_go = true;
        _stop = true;
        if (_thread.joinable()) {
            player::mpv()->wakeup(_client);
            _thread.join();
        }
        if (_client)
            _destroy(_client);
        if (_lib)
            dlclose(_lib);
    }
    LoadHold(const LoadHold &) = delete;
    LoadHold &operator=(const LoadHold &) = delete;

    bool ok() const { return _thread.joinable(); }
    bool holding() const { return _holding; }
    void let_go() { _let_go = true; }

private:
    void run()
    {
        const player::MpvLibrary *lib = player::mpv();
        while (!_stop) {
            const mpv_event *event = lib->wait_event(_client, -1);
            if (event->event_id == MPV_EVENT_SHUTDOWN)
                return;
            if (event->event_id != MPV_EVENT_HOOK)
                continue;
            const uint64_t id = static_cast<const mpv_event_hook *>(event->data)->id;
            char *opened = lib->get_property_string(_client, "stream-open-filename");
            const bool held = opened && _path == opened;
            lib->free(opened);
            if (held) {
                _holding = true;
                while (!_let_go)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                _holding = false;
            }
            _hook_continue(_client, id);
        }
    }

    const QByteArray _path;
    void *_lib = nullptr;
    int (*_hook_continue)(mpv_handle *, uint64_t) = nullptr;
    void (*_destroy)(mpv_handle *) = nullptr;
    mpv_handle *_client = nullptr;
    std::thread _thread;
    std::atomic<bool> _holding{false};
    std::atomic<bool> _let_go{false};
    std::atomic<bool> _stop{false};
};

}  // namespace

TEST(GaplessRender, OursAddsNoSilenceThatTheReferencePlayerDoesNot)
{
    if (!testsupport::have_tool("mpv") || !testsupport::have_tool("python3"))
        GTEST_SKIP() << "needs the mpv player and python3";
    QTemporaryDir dir;
    const QStringList halves = media_files({"half-1.wav", "half-2.wav"});

    // The reference: the mpv player's own gapless playback of the two files.
    const QString reference = dir.filePath("reference.wav");
    const testsupport::ProgramRun ref = testsupport::run_program(
        "mpv", {"--no-config", "--really-quiet", "--vo=null", "--gapless-audio=yes", "--ao=pcm",
                "--ao-pcm-file=" + reference, halves[0], halves[1]});
    ASSERT_EQ(ref.exit_code, 0) << ref.err_text().toStdString();

    // Ours: the window's own road from the first file into the second. The
    // engine is held before it opens the second file until the window has
    // taken its step into it.
    const QString ours_path = dir.filePath("ours.wav");
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    w->volume_slider->setValue(100);
    ASSERT_TRUE(player::set_prop(w->player, "ao-pcm-file", ours_path));
    ASSERT_TRUE(player::set_prop(w->player, "ao", "pcm"));
    fill(*w, halves);
    w->set_gapless(true);
    {
        LoadHold hold(w->player, halves[1]);
        ASSERT_TRUE(hold.ok());
        w->play_index(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->current_index() == 1; }, 60000)) << status(*w).toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold.holding(); }, 60000)) << "the engine was not held";
        hold.let_go();
        ASSERT_TRUE(status_becomes(*w, END_OF_LIST, 60000)) << status(*w).toStdString();
    }
    EXPECT_EQ(w->_loadfile_count, 1) << "the second half came from the engine's playlist";
    w->set_gapless(false);
    w.reset();  // the output is closed with the engine

    const testsupport::ProgramRun cmp = testsupport::run_program(
        "python3", {testsupport::source_dir() + "/tests/ui/compare_boundary.py", reference, ours_path, "44100"});
    EXPECT_EQ(cmp.exit_code, 0) << cmp.out_text().toStdString() << cmp.err_text().toStdString();
    std::cout << cmp.out_text().toStdString();
}
