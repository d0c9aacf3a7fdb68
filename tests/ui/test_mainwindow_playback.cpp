// Starting a track, the transport, speed and cover art with a real engine
// (ao=null, vo=null) and generated media; the list is filled through the model.
#include "ui/mainwindow.h"

#include "core/logic.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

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

constexpr int WAIT_MS = 15000;

using windowsupport::fill;
using windowsupport::plays;
using windowsupport::window;
using windowsupport::window_without_engine;

bool idle(MediaWindow &w) { return windowsupport::engine_idle(w); }

// Whether the model repainted all its rows (the queue marks) since the spy began.
bool repainted_all(const QSignalSpy &spy, int rows)
{
    for (const QList<QVariant> &args : spy) {
        if (args.at(0).toModelIndex().row() == 0 && args.at(1).toModelIndex().row() == rows - 1)
            return true;
    }
    return false;
}

// The source rows the list's choice holds, ascending: what Delete and
// Shift+Delete act on.
std::vector<int> chosen(const MediaWindow &w)
{
    std::vector<int> rows = w._selected_source_rows();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A click on a row of the list, with these keys held.
void click_row(MediaWindow &w, int row, Qt::KeyboardModifiers keys = Qt::NoModifier)
{
    const QRect rect = w.playlist->visualRect(w.model->index(row, 0));
    QTest::mouseClick(w.playlist->viewport(), Qt::LeftButton, keys, rect.center());
}

// A shown window without an engine over `count` rows named 0.flac, 1.flac, ...
std::unique_ptr<MediaWindow> shown_list(int count, QStringList *files)
{
    auto w = window_without_engine();
    for (int i = 0; i < count; ++i)
        *files << QStringLiteral("/music/%1.flac").arg(i);
    fill(*w, *files);
    w->welcome_widget->hide();  // as adding files does
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
}

// Runs `once` at the first left-button release the watched object gets.
class AtFirstRelease : public QObject
{
public:
    explicit AtFirstRelease(std::function<void()> once) : _once(std::move(once)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && _once)
            std::exchange(_once, nullptr)();
        return false;
    }

private:
    std::function<void()> _once;
};

// The cover label's picture size in device-independent pixels.
QSize shown_picture(const MediaWindow &w)
{
    return w.audio_art_label->pixmap().deviceIndependentSize().toSize();
}

}  // namespace

// ---- Starting a track and the transport ------------------------------------------

TEST(Playing, ThreeFilesRowByRowWithNextPreviousAndWrap)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr) << status(*w).toStdString();
    const QStringList files = media_files({"tone.wav", "tagged.mp3", "clip.mp4"});
    fill(*w, files);

    const struct {
        void (MediaWindow::*step)();
        int row;
        const char *name;
        bool paused = false;  // the engine is paused before the step
    } steps[] = {
        {&MediaWindow::next_track, 0, "tone.wav"},       // no row current: the first
        {&MediaWindow::next_track, 1, "tagged.mp3", true},
        {&MediaWindow::next_track, 2, "clip.mp4"},
        {&MediaWindow::next_track, 0, "tone.wav", true},  // past the last: the first
        {&MediaWindow::previous_track, 2, "clip.mp4"},   // before the first: the last
        {&MediaWindow::previous_track, 1, "tagged.mp3", true},
    };
    int loads = 0;
    for (const auto &s : steps) {
        if (s.paused) {
            ASSERT_TRUE(player::set_property(w->player, "pause", true).ok());
        }
        (w.get()->*s.step)();
        ++loads;
        EXPECT_EQ(w->current_index(), s.row) << s.name;
        EXPECT_EQ(status(*w), QStringLiteral("Playing: ") + s.name);
        EXPECT_EQ(w->play_button->accessibleName(), "Pause");
        EXPECT_TRUE(w->track_timer->isActive());
        EXPECT_EQ(w->_loadfile_count, loads);
        EXPECT_EQ(w->playlist->currentIndex().row(), s.row) << "the list follows the playing row";
        EXPECT_EQ(w->audio_art_label->isHidden(), s.row == 2) << "a cover or the logo for music only";
        // The engine really plays it: its clock moves.
        EXPECT_TRUE(plays(*w, files.at(s.row), 0.2)) << s.name;
        EXPECT_EQ(player::get_flag(w->player, "pause").value, false);
    }

    // Without a current row, Previous goes to the last row.
    w->set_current_index(-1);
    w->previous_track();
    EXPECT_EQ(w->current_index(), 2);
}

TEST(Playing, PlayPauseAndWhatPlayStartsWhenNothingIsLoaded)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QStringList files = media_files({"long.flac", "tone.wav", "tagged.mp3"});
    fill(*w, files);
    w->settings.resume_long_files = true;

    // Nothing played yet: row 0.
    w->play_or_resume();
    EXPECT_EQ(w->current_index(), 0);
    ASSERT_TRUE(plays(*w, files[0]));
    // Pausing stores where a long file stands; resuming plays on.
    w->play_index(0, false, 300.4);
    ASSERT_TRUE(plays(*w, files[0], 300.0));
    w->play_or_resume();
    EXPECT_EQ(player::get_flag(w->player, "pause").value, true);
    EXPECT_EQ(w->play_button->accessibleName(), "Play");
    // The word shows in the wide bar only (the window's bar chose its layout by now).
    EXPECT_EQ(w->play_button->text(), w->_bar_mode.value_or("wide") == "wide" ? "Play" : "");
    const std::optional<qint64> stored = logic::resume_start_for(w->_positions, w->_resume_key(files[0]));
    EXPECT_TRUE(stored && *stored >= 300 && *stored < 310) << stored.value_or(-1);
    w->play_or_resume();
    EXPECT_EQ(player::get_flag(w->player, "pause").value, false);
    EXPECT_EQ(w->play_button->accessibleName(), "Pause");
    w->settings.resume_long_files = false;

    const auto stop = [&] {
        player::command(w->player, {"stop"});
        return idle(*w);
    };
    // After the end of the list: a new round from row 0.
    w->play_index(1);
    ASSERT_TRUE(stop());
    w->_playlist_ended = true;
    w->_played_paths = {files[0], files[1], files[2]};
    w->play_or_resume();
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_EQ(w->_played_paths, QSet<QString>({files[0]}));
    EXPECT_FALSE(w->_playlist_ended);
    // ... with shuffle, a row of the whole list, which counts as unplayed.
    ASSERT_TRUE(stop());
    w->shuffle_enabled = true;
    w->_playlist_ended = true;
    w->_played_paths = {files[0], files[1], files[2]};
    w->play_or_resume();
    EXPECT_GE(w->current_index(), 0);
    EXPECT_EQ(w->_played_paths.size(), 1);
    w->shuffle_enabled = false;

    // After the sleep timer stopped at a track's end: what Next plays, the queue first.
    ASSERT_TRUE(stop());
    w->set_current_index(0);
    w->_stopped_by_sleep = true;
    w->queue = {files[2]};
    w->play_or_resume();
    EXPECT_EQ(w->current_index(), 2);
    EXPECT_TRUE(w->queue.isEmpty());
    EXPECT_FALSE(w->_stopped_by_sleep);
    ASSERT_TRUE(stop());
    w->_stopped_by_sleep = true;
    w->play_or_resume();
    EXPECT_EQ(w->current_index(), 0) << "the row after the last wraps to the first";

    // Any other stop: the current row again.
    ASSERT_TRUE(stop());
    w->set_current_index(1);
    w->play_or_resume();
    EXPECT_EQ(w->current_index(), 1);
    EXPECT_TRUE(plays(*w, files[1]));
}

TEST(Playing, StartPositionsAndResumedPlaces)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QString file = media_file("long.flac");
    fill(*w, {file, media_file("tone.wav")});
    w->settings.resume_long_files = true;
    logic::update_resume_table(w->_positions, w->_resume_key(file), 125.0, 1300.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    const struct {
        std::optional<double> start;
        double from;  // where playback starts
        const char *option;
        const char *status;
    } cases[] = {
        {std::nullopt, 125, "125", "Playing: long.flac  (continuing at 02:05)"},
        {90.7, 90, "90", "Playing: long.flac"},  // the caller's place, truncated; the table is not asked
        {1.0, 125, "125", "Playing: long.flac  (continuing at 02:05)"},
        {0.5, 125, "125", "Playing: long.flac  (continuing at 02:05)"},
        {nan, 125, "125", "Playing: long.flac  (continuing at 02:05)"},  // not a number above 1
        {inf, 0, "none", "Playing: long.flac"},  // above 1, but no whole second: no start at all
    };
    for (const auto &c : cases) {
        // From another file, so the place read is the new load's.
        w->play_index(1);
        ASSERT_TRUE(plays(*w, media_file("tone.wav")));
        logic::update_resume_table(w->_positions, w->_resume_key(file), 125.0, 1300.0);
        w->play_index(0, false, c.start);
        EXPECT_EQ(status(*w).toStdString(), c.status) << c.start.value_or(-1);
        ASSERT_TRUE(plays(*w, file)) << c.start.value_or(-1);
        const double pos = player::get_double(w->player, "time-pos").value.value_or(-1);
        EXPECT_GE(pos, c.from - 0.5) << c.start.value_or(-1);
        EXPECT_LT(pos, c.from + 5) << c.start.value_or(-1);
        // The file's own start option, while it plays.
        EXPECT_EQ(player::get_text(w->player, "options/start").value, c.option) << c.start.value_or(-1);
    }
}

TEST(Playing, GaplessHandOffKeepsTheEnginesFile)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QStringList files = media_files({"long.flac", "tone.wav"});
    fill(*w, files);
    w->play_index(0);
    ASSERT_TRUE(plays(*w, files[0]));
    // The engine went on into the next file by itself.
    ASSERT_TRUE(player::command(w->player, {"loadfile", files[1]}).ok());
    ASSERT_TRUE(plays(*w, files[1]));
    player::set_property(w->player, "pause", true);

    // Inside the end-of-track decision, the file the engine already went on into.
    w->_in_end_handler = true;
    w->_gapless_next = files[1];
    const int loads = w->_loadfile_count;
    w->play_index(1);
    EXPECT_EQ(w->_loadfile_count, loads) << "nothing loaded";
    EXPECT_EQ(player::get_text(w->player, "path").value, files[1]);
    EXPECT_EQ(player::get_flag(w->player, "pause").value, false);
    EXPECT_EQ(status(*w), "Playing: tone.wav");
    EXPECT_TRUE(w->track_timer->isActive());
    EXPECT_EQ(w->_gapless_next, std::nullopt);

    // A start position always loads.
    w->_gapless_next = files[0];
    w->play_index(0, false, 200.0);
    EXPECT_EQ(w->_loadfile_count, loads + 1);
    EXPECT_TRUE(plays(*w, files[0], 199.0));
    // The planned file when the engine has finished it already and gone idle
    // (a short file) loads.
    ASSERT_TRUE(player::command(w->player, {"stop"}).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player::get_flag(w->player, "idle-active").value == true; }, WAIT_MS));
    w->_gapless_next = files[1];
    w->play_index(1);
    EXPECT_EQ(w->_loadfile_count, loads + 2);
    EXPECT_TRUE(plays(*w, files[1]));
    // Outside the end-of-track decision a planned path loads as any other.
    w->_in_end_handler = false;
    w->_gapless_next = files[1];
    w->play_index(1);
    EXPECT_EQ(w->_loadfile_count, loads + 3);
    EXPECT_TRUE(plays(*w, files[1]));
}

TEST(Playing, ALoadTheEngineRefusesShowsCouldNotPlay)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QStringList files = media_files({"tone.wav"});
    fill(*w, files);
    // An engine handle that was never initialised refuses every command.
    mpv_handle *const real = w->player;
    mpv_handle *const refusing = player::mpv()->create();
    ASSERT_NE(refusing, nullptr);
    w->player = refusing;
    w->_gapless_next = files[0];
    w->play_index(0);
    w->player = real;
    player::mpv()->terminate_destroy(refusing);

    EXPECT_EQ(status(*w), "Could not play: tone.wav");
    EXPECT_EQ(w->play_button->accessibleName(), "Play");
    EXPECT_FALSE(w->track_timer->isActive());
    EXPECT_EQ(w->_loadfile_count, 0);
    // The per-track steps before the engine stay done.
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_EQ(w->_gapless_next, std::nullopt);
    EXPECT_FALSE(w->audio_art_label->isHidden());
}

TEST(Playing, AMissingFileEndsWithAnErrorFromTheEngine)
{
    // The engine loads in the background: a missing file starts like any
    // other and then ends with "ERROR", which the end of a track handles.
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    QTemporaryDir dir;
    const QString missing = dir.filePath("gone.flac");
    fill(*w, {missing});
    QSignalSpy ends(w->_bridge, &Bridge::end_file);
    w->play_index(0);
    EXPECT_EQ(status(*w), "Playing: gone.flac");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ends.isEmpty(); }, WAIT_MS));
    EXPECT_EQ(ends.last().at(0).toString(), "ERROR");
}

TEST(Playing, EveryStartResetsWhatBelongedToTheFileBefore)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::copy(media_file("tone.wav"), elsewhere.filePath("tone.wav")));
    const QStringList files = {media_file("clip.mp4"), media_file("tagged.mp3"), elsewhere.filePath("tone.wav")};
    fill(*w, files);
    w->settings.replaygain = "auto";

    const auto decided = [&] {
        w->_last_tick_key = std::pair<qint64, qint64>{3, 10};
        w->_deband_blocked = true;
        w->_deband_for = files[0];
        w->_deband_watch = player::DropWatch{1.0, 2, true};
        w->_enhance_for = files[0];
        w->_enhance_watch = player::DropWatch{1.0, 2, true};
        w->_start_stuck_since = 5.0;
        w->_chapters_for = files[0];
        w->_chapter_times = {10.0, 20.0};
        w->progress_slider->set_marks({0.25, 0.5});
        w->_format_path = files[0];
        w->_tag_format = TagFormat{8, 8000};
        // The output watch stands 3.75 s on one place: "stuck" at the next sample.
        for (int i = 0; i <= 15; ++i)
            EXPECT_EQ(w->_output_watch.feed(i * 0.25, 10.0), std::nullopt);
    };

    for (int row : {0, 1, 2}) {
        decided();
        w->play_index(row);
        EXPECT_EQ(w->_last_tick_key, std::nullopt);
        EXPECT_FALSE(w->_deband_blocked);
        EXPECT_EQ(w->_deband_for, std::nullopt);
        EXPECT_EQ(w->_deband_watch, std::nullopt);
        EXPECT_EQ(w->_start_stuck_since, std::nullopt);
        EXPECT_EQ(w->_chapters_for, std::nullopt);
        EXPECT_TRUE(w->_chapter_times.empty());
        EXPECT_TRUE(w->progress_slider->marks().empty());
        EXPECT_EQ(w->_format_path, std::nullopt);
        EXPECT_EQ(w->_output_watch.feed(4.0, 10.0), std::nullopt) << "the watch starts afresh";
        // Sharpening is decided again for a video; music leaves it as it was.
        const bool music = row != 0;
        EXPECT_EQ(w->_enhance_for.has_value(), music) << row;
        EXPECT_EQ(w->_enhance_watch.has_value(), music) << row;
    }
    // ReplayGain from the row's place: its neighbours in its folder or not.
    w->play_index(1);
    EXPECT_EQ(player::get_text(w->player, "options/replaygain").value, "album");
    w->play_index(2);
    EXPECT_EQ(player::get_text(w->player, "options/replaygain").value, "track");
}

// ---- Shuffle history, queue, selection (no engine needed) ----------------------------

TEST(PlayingRows, ShuffleHistoryGrowsByTheRulesAndTrimsPast500)
{
    auto w = window_without_engine();
    ASSERT_EQ(w->player, nullptr);
    fill(*w, {"/music/a.flac", "/music/b.flac", "/music/c.flac"});

    w->shuffle_enabled = true;
    w->play_index(0);
    EXPECT_TRUE(w->_history.isEmpty()) << "nothing played before";
    w->play_index(1);
    EXPECT_EQ(w->_history, QStringList({"/music/a.flac"}));
    w->play_index(1);
    EXPECT_EQ(w->_history.size(), 1) << "the same path again";
    w->play_index(2, true);
    EXPECT_EQ(w->_history.size(), 1) << "started from Previous";
    w->shuffle_enabled = false;
    w->play_index(0);
    EXPECT_EQ(w->_history.size(), 1) << "shuffle off";

    // 500 entries stay whole; the 501st drops the oldest 100.
    w->shuffle_enabled = true;
    w->_history.clear();
    for (int i = 0; i < 499; ++i)
        w->_history << QStringLiteral("/old/%1.flac").arg(i);
    w->play_index(1);
    ASSERT_EQ(w->_history.size(), 500);
    EXPECT_EQ(w->_history.first(), "/old/0.flac");
    w->play_index(2);
    ASSERT_EQ(w->_history.size(), 401);
    EXPECT_EQ(w->_history.first(), "/old/100.flac");
    EXPECT_EQ(w->_history.last(), "/music/b.flac");
    EXPECT_EQ(w->_played_paths, QSet<QString>({"/music/a.flac", "/music/b.flac", "/music/c.flac"}));
}

TEST(PlayingRows, PreviousWalksBackThroughTheShuffleHistory)
{
    auto w = window_without_engine();
    fill(*w, {"/music/a.flac", "/music/b.flac", "/music/c.flac", "/music/d.flac"});
    w->shuffle_enabled = true;
    w->play_index(0);  // a
    w->play_index(1);  // b
    w->play_index(2);  // c: history a, b
    ASSERT_EQ(w->_history, QStringList({"/music/a.flac", "/music/b.flac"}));
    w->model->remove_source(1);  // b leaves the list; c is row 1 now
    w->previous_track();
    EXPECT_EQ(w->current_path(), "/music/a.flac") << "b was dropped";
    EXPECT_TRUE(w->_history.isEmpty());
    w->previous_track();
    EXPECT_EQ(w->current_path(), "/music/a.flac") << "the history ran out: a again";
    EXPECT_TRUE(w->_history.isEmpty());

    // Shuffle off: the row above, whatever the history holds.
    w->shuffle_enabled = false;
    w->_history = {"/music/d.flac"};
    w->set_current_index(2);
    w->previous_track();
    EXPECT_EQ(w->current_index(), 1);
}

TEST(PlayingRows, NextWithShuffleUsesThePlannedPickOnce)
{
    auto w = window_without_engine();
    fill(*w, {"/music/a.flac", "/music/b.flac", "/music/c.flac"});
    w->shuffle_enabled = true;
    w->play_index(0);

    // The pick the gapless plan handed on, while it is still unplayed.
    w->_planned_shuffle = "/music/c.flac";
    w->next_track();
    EXPECT_EQ(w->current_index(), 2);
    EXPECT_EQ(w->_planned_shuffle, std::nullopt);

    // A planned pick that already played: a new pick among the unplayed.
    w->_played_paths = {"/music/a.flac", "/music/c.flac"};
    w->_planned_shuffle = "/music/a.flac";
    w->next_track();
    EXPECT_EQ(w->current_index(), 1);
    // The planned pick is the current row: a new pick, never the current one.
    w->_played_paths.clear();
    w->_planned_shuffle = "/music/b.flac";
    w->next_track();
    EXPECT_NE(w->current_index(), 1);

    // One row: Next plays it again.
    auto one = window_without_engine();
    fill(*one, {"/music/only.flac"});
    one->shuffle_enabled = true;
    one->next_track();
    one->next_track();
    EXPECT_EQ(one->current_index(), 0);
    EXPECT_EQ(one->current_path(), "/music/only.flac");
}

TEST(PlayingRows, TheQueueGoesFirstAndAStartedPathLeavesIt)
{
    auto w = window_without_engine();
    fill(*w, {"/music/a.flac", "/music/b.flac", "/music/c.flac"});
    w->shuffle_enabled = true;
    w->play_index(0);
    QSignalSpy repaints(w->model, &QAbstractItemModel::dataChanged);

    // A queued path that left the list is dropped, the next one plays.
    w->queue = {"/music/gone.flac", "/music/c.flac"};
    w->next_track();
    EXPECT_EQ(w->current_path(), "/music/c.flac");
    EXPECT_TRUE(w->queue.isEmpty());
    EXPECT_TRUE(repainted_all(repaints, 3)) << "the queue marks are repainted";

    // A queued path started by any road leaves the queue.
    w->queue = {"/music/a.flac", "/music/b.flac"};
    repaints.clear();
    w->playlist->setCurrentIndex(w->model->index(1, 0));
    w->play_selected_item();
    EXPECT_EQ(w->current_index(), 1);
    EXPECT_EQ(w->queue, QStringList({"/music/a.flac"}));
    EXPECT_EQ(w->_queue_position("/music/a.flac"), 1);
    EXPECT_TRUE(repainted_all(repaints, 3));

    // Nothing chosen in the list: source row 0.
    w->playlist->setCurrentIndex(QModelIndex());
    w->playlist->clearSelection();
    w->play_selected_item();
    EXPECT_EQ(w->current_index(), 0);
}

TEST(PlayingRows, OutOfRangeRowsChangeNothingAndHiddenRowsKeepTheSelection)
{
    auto w = window_without_engine();
    fill(*w, {"/music/tone.flac", "/video/clip.mp4", "/music/song.flac"});
    w->play_index(2);
    for (int row : {-1, 3}) {
        w->play_index(row);
        EXPECT_EQ(w->current_index(), 2) << row;
    }
    auto empty = window_without_engine();
    empty->play_index(0);
    EXPECT_EQ(empty->current_index(), -1);

    // The search shows the first row only; the hidden third row plays.
    ASSERT_EQ(w->model->set_filter("tone"), 1);
    w->playlist->setCurrentIndex(w->model->index(0, 0));
    w->play_index(2);
    EXPECT_EQ(w->current_index(), 2);
    EXPECT_EQ(w->playlist->currentIndex().row(), 0) << "the selection stays";

    // The chosen row of a filtered list is its row in the whole list.
    ASSERT_EQ(w->model->set_filter("song"), 1);
    w->playlist->setCurrentIndex(w->model->index(0, 0));
    w->set_current_index(0);
    w->play_selected_item();
    EXPECT_EQ(w->current_index(), 2);
}

TEST(PlayingRows, ATrackChangeLeavesTheRowsTheUserChose)
{
    QStringList files;
    auto w = shown_list(8, &files);

    // Nothing chosen: the list follows the playing row.
    w->play_index(0);
    w->next_track();  // as a media key, or the end of the track
    EXPECT_EQ(chosen(*w), std::vector<int>{1});
    EXPECT_EQ(w->playlist->currentIndex().row(), 1);

    // Two rows chosen: they stay chosen and the last one clicked stays current.
    click_row(*w, 3);
    click_row(*w, 5, Qt::ControlModifier);
    w->next_track();
    EXPECT_EQ(w->current_index(), 2);
    EXPECT_EQ(chosen(*w), (std::vector<int>{3, 5}));
    EXPECT_EQ(w->playlist->currentIndex().row(), 5);

    // One row chosen away from the playing one: Enter plays it after the
    // track has moved on, and the list follows the playing row from there.
    click_row(*w, 6);
    w->next_track();
    EXPECT_EQ(w->current_index(), 3);
    EXPECT_EQ(chosen(*w), std::vector<int>{6});
    QTest::keyClick(w->playlist, Qt::Key_Return);
    EXPECT_EQ(w->current_index(), 6);
    w->next_track();
    EXPECT_EQ(chosen(*w), std::vector<int>{7});

    // Delete removes the rows chosen, not the one that plays meanwhile.
    click_row(*w, 2);
    click_row(*w, 4, Qt::ControlModifier);
    w->next_track();  // round to the first row
    ASSERT_EQ(w->current_index(), 0);
    w->remove_from_playlist();
    EXPECT_EQ(w->store.size(), 6);
    EXPECT_EQ(w->store.index_of(files[2]), -1);
    EXPECT_EQ(w->store.index_of(files[4]), -1);
    EXPECT_EQ(w->current_path(), files[0]);

    // The playing row taken off after it played: the list follows the next.
    click_row(*w, 0);
    w->_remove_current_and_advance();
    EXPECT_EQ(w->current_path(), files[1]);
    EXPECT_EQ(chosen(*w), std::vector<int>{0});
}

TEST(PlayingRows, ADoubleClickPlaysTheRowClickedWhateverTheTrackDidMeanwhile)
{
    QStringList files;
    auto w = shown_list(4, &files);
    w->play_index(0);
    ASSERT_EQ(chosen(*w), std::vector<int>{0});

    // The playing row double-clicked just as its track ends: between the two
    // clicks the next row starts and the list follows it.
    AtFirstRelease track_ends([&] { w->next_track(); });
    w->playlist->viewport()->installEventFilter(&track_ends);
    const QRect first = w->playlist->visualRect(w->model->index(0, 0));
    QTest::mouseDClick(w->playlist->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    w->playlist->viewport()->removeEventFilter(&track_ends);
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_EQ(w->current_path(), files[0]);

    // The row the double-click names, wherever the list's current row is.
    w->playlist->setCurrentIndex(w->model->index(1, 0));
    emit w->playlist->doubleClicked(w->model->index(3, 0));
    EXPECT_EQ(w->current_index(), 3);
    // Under a search the row shown is played from the whole list.
    w->search_edit->setText(QStringLiteral("2.flac"));
    w->_apply_filter();
    ASSERT_EQ(w->model->rowCount(), 1);
    emit w->playlist->doubleClicked(w->model->index(0, 0));
    EXPECT_EQ(w->current_path(), files[2]);
    EXPECT_FALSE(w->model->filtered()) << "playing from the search ends it";
}

TEST(PlayingRows, WithoutAnEngineTheRowAndTheCoverStillFollow)
{
    auto w = window_without_engine();
    ASSERT_EQ(w->player, nullptr);
    const QString before = status(*w);
    fill(*w, media_files({"covers-back-front.mp3", "clip.mp4"}));
    w->play_index(0);
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_FALSE(w->audio_art_label->isHidden());
    EXPECT_FALSE(shown_picture(*w).isEmpty());
    EXPECT_EQ(w->_tag_format, (TagFormat{std::nullopt, 44100}));
    EXPECT_EQ(status(*w), before) << "no Playing text";
    EXPECT_FALSE(w->track_timer->isActive());

    // Play/Pause and the speed need the engine; the volume label does not.
    w->set_current_index(1);
    w->play_or_resume();
    EXPECT_EQ(w->current_index(), 1);
    w->speed_combo->setCurrentText("2.0x");
    EXPECT_EQ(w->speed_combo->currentText(), "2.0x");
    w->volume_slider->setValue(42);
    EXPECT_EQ(w->volume_value_label->text(), "42%");
}

// ---- Cover, logo and fullscreen --------------------------------------------------------

TEST(PlayingRows, CoverOrLogoSizedToTheVideoArea)
{
    auto w = window_without_engine();
    fill(*w, media_files({"tone.wav", "covers-back-front.mp3", "clip.mp4"}));
    const struct {
        QSize area;
        int row;
        QSize picture;
    } cases[] = {
        {{1920, 1080}, 0, {360, 360}},   // the logo: a third of the smaller side
        {{1280, 720}, 0, {240, 240}},
        {{400, 300}, 0, {160, 160}},     // but at least 160
        {{1920, 1080}, 1, {1440, 1080}},  // the 32x24 front cover, its aspect kept
        {{400, 600}, 1, {400, 300}},
    };
    for (const auto &c : cases) {
        w->video->resize(c.area);
        w->play_index(c.row);
        EXPECT_FALSE(w->audio_art_label->isHidden());
        EXPECT_EQ(shown_picture(*w), c.picture) << c.area.width() << "x" << c.area.height();
        EXPECT_EQ(w->audio_art_label->size(), w->video->size()) << "the label covers the video";
    }
    w->play_index(2);
    EXPECT_TRUE(w->audio_art_label->isHidden()) << "a video shows itself";
}

TEST(PlayingRows, ACueSheetShowsItsAlbumFilesCover)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(media_file("two-pictures.flac"), dir.filePath("album.flac")));
    QFile cue(dir.filePath("album.cue"));
    ASSERT_TRUE(cue.open(QIODevice::WriteOnly));
    cue.write("FILE \"album.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    cue.close();

    auto w = window_without_engine();
    fill(*w, {cue.fileName()});
    w->video->resize(400, 400);
    w->play_index(0);
    EXPECT_EQ(shown_picture(*w), QSize(400, 400)) << "the album file's first (square) picture";
    EXPECT_EQ(w->_tag_format, (TagFormat{16, 48000}));
}

TEST(PlayingRows, FullscreenOverlaysAndPlayingVideosFullscreen)
{
    auto w = window_without_engine();
    fill(*w, {"/music/a.flac", "/video/b.mp4"});

    // Overlays showing: they stay another full period.
    w->_is_fullscreen = true;
    w->hide_timer->start(3000);
    QTest::qWait(400);
    w->play_index(1);
    EXPECT_GT(w->hide_timer->remainingTime(), 2700);
    EXPECT_EQ(w->_fs_title_full, "b.mp4");
    EXPECT_FALSE(w->control_panel_widget->isHidden());
    // Overlays hidden: they stay hidden and so does the pointer.
    w->hide_timer->stop();
    w->play_index(0);
    EXPECT_TRUE(w->_is_cursor_hidden);
    EXPECT_TRUE(w->control_panel_widget->isHidden());
    EXPECT_FALSE(w->hide_timer->isActive());
    w->_show_cursor();
    w->control_panel_widget->show();
    w->_is_fullscreen = false;

    // "Play videos fullscreen": a video in a shown window, not music, not before showing.
    w->settings.play_fullscreen = true;
    w->play_index(1);
    EXPECT_FALSE(w->_is_fullscreen) << "the window is not shown yet";
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->play_index(0);
    EXPECT_FALSE(w->_is_fullscreen) << "music";
    w->play_index(1);
    EXPECT_TRUE(w->_is_fullscreen);
    EXPECT_TRUE(w->isFullScreen());
    EXPECT_EQ(w->_fs_title_full, "b.mp4");
}

// ---- Volume, speed, cover reading, format label ----------------------------------------

TEST(PlayingControls, SpeedTextsAndTheSpeedForTheNextTrack)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const struct {
        const char *text;
        double speed;
    } texts[] = {
        {"1.25x", 1.25}, {"2.0x", 2.0}, {" 0.5X ", 0.5}, {"0.75x", 0.75},
        {"fast", 1.0},   {"5x", 1.0},   {"0.1x", 1.0},   {"1.5x", 1.5},
    };
    for (const auto &t : texts) {
        player::set_property(w->player, "speed", 3.0);
        w->change_speed(t.text);
        EXPECT_EQ(player::get_double(w->player, "speed").value, t.speed) << t.text;
    }

    const QStringList files = media_files({"tone.wav", "tagged.mp3"});
    fill(*w, files);
    w->speed_combo->setCurrentText("1.5x");
    w->play_index(0);
    EXPECT_EQ(w->speed_combo->currentText(), "1.5x") << "kept for the next track";
    EXPECT_EQ(player::get_double(w->player, "speed").value, 1.5);
    w->settings.keep_speed = false;
    w->play_index(1);
    EXPECT_EQ(w->speed_combo->currentText(), "1.0x");
    EXPECT_EQ(player::get_double(w->player, "speed").value, 1.0);
}

TEST(PlayingControls, VolumeLabelAndEngineFollowTheSlider)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    for (int value : {0, 85, 100}) {
        w->volume_slider->setValue(value);
        EXPECT_EQ(w->volume_value_label->text(), QStringLiteral("%1%").arg(value));
        EXPECT_EQ(player::get_double(w->player, "volume").value, double(value));
    }
    w->set_volume_boost(true);
    w->volume_slider->setValue(150);
    EXPECT_EQ(w->volume_value_label->text(), "150%");
    EXPECT_EQ(player::get_double(w->player, "volume").value, 150.0);
    w->volume_slider->setValue(130);
    w->set_volume_boost(false);
    EXPECT_EQ(w->volume_slider->value(), 100);
    EXPECT_EQ(w->volume_value_label->text(), "100%");
    EXPECT_EQ(player::get_double(w->player, "volume").value, 100.0);
}

TEST(PlayingControls, CoverSourcesOfGeneratedFiles)
{
    const struct {
        const char *file;
        QSize cover;  // empty: none
        std::optional<TagFormat> format;
    } cases[] = {
        {"covers-back-front.mp3", {32, 24}, TagFormat{std::nullopt, 44100}},  // the front cover, second
        {"cover-back-only.mp3", {16, 16}, TagFormat{std::nullopt, 44100}},
        {"two-pictures.flac", {16, 16}, TagFormat{16, 48000}},                // the first picture
        {"cover.m4a", {32, 24}, TagFormat{std::nullopt, 44100}},             // AAC: no depth
        {"alac-24.m4a", {}, TagFormat{24, 48000}},
        {"tagged.flac", {64, 64}, TagFormat{24, 96000}},
        {"picture-not-image.mp3", {}, TagFormat{std::nullopt, 44100}},       // no picture, the format still
        {"tone.wav", {}, TagFormat{16, 44100}},
        {"not-audio.mp3", {}, std::nullopt},
        {"no-such-file.mp3", {}, std::nullopt},
    };
    for (const auto &c : cases) {
        const AudioFileInfo info = MediaWindow::_read_audio_file(media_file(c.file));
        EXPECT_EQ(info.cover ? info.cover->size() : QSize(), c.cover) << c.file;
        EXPECT_EQ(info.format, c.format) << c.file;
        const std::optional<QPixmap> art = MediaWindow::_load_album_art(media_file(c.file));
        EXPECT_EQ(art ? art->size() : QSize(), c.cover) << c.file;
    }
}

TEST(PlayingControls, FormatLabelTakesTheHeadersDepth)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QStringList files = media_files({"tagged.flac", "tagged.mp3", "clip.mp4", "cover.m4a", "alac-24.m4a"});
    fill(*w, files);
    const struct {
        int row;
        const char *label;  // empty: hidden
    } cases[] = {
        {0, "FLAC - 24-bit / 96 kHz"},  // the decoder says s32; the header says 24
        {1, "MP3 - 44.1 kHz"},
        {3, "AAC - 44.1 kHz"},  // the box's sample size is no depth for AAC
        {4, "ALAC - 24-bit / 48 kHz"},
        {2, ""},
    };
    for (const auto &c : cases) {
        w->play_index(c.row);
        EXPECT_TRUE(w->format_label->isHidden()) << "hidden at the start of each track";
        EXPECT_EQ(w->_format_path, std::nullopt);
        // What the poll does on each tick until the decision is made.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                w->_update_format_label();
                return w->_format_path == files.at(c.row);
            },
            WAIT_MS))
            << c.label;
        EXPECT_EQ(w->format_label->isHidden(), QString(c.label).isEmpty()) << c.label;
        if (*c.label) {
            EXPECT_EQ(w->format_label->text().toStdString(), c.label);
        }
    }

    // While the engine still plays the file before, its stream decides nothing.
    w->play_index(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            w->_update_format_label();
            return w->_format_path == files[0];
        },
        WAIT_MS));
    w->set_current_index(1);  // as between the load command and the engine's switch
    w->_format_path.reset();
    w->_update_format_label();
    EXPECT_EQ(w->_format_path, std::nullopt);
    EXPECT_EQ(w->format_label->text().toStdString(), "FLAC - 24-bit / 96 kHz") << "unchanged";
}
