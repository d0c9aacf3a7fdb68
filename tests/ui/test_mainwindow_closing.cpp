// Saving at close, the closing sequence and folder scans at close, and the
// window's show and resize hooks (offscreen; a real engine without sound).
#include "ui/mainwindow.h"

#include "core/json.h"
#include "core/settings.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <vector>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);


void write_settings_file(const QByteArray &bytes)
{
    QFile file(settings::settings_path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// settings.json as it is on disk now.
json::Object settings_file()
{
    QFile file(settings::settings_path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::optional<json::Value> value = json::parse(file.readAll());
    return value && value->is_object() ? value->as_object() : json::Object();
}

QStringList names_of(const json::Object &object)
{
    QStringList names;
    for (const json::Member &member : object.members())
        names << member.first;
    return names;
}

std::unique_ptr<MediaWindow> window()
{
    settings::forget_positions();
    return windowsupport::window();
}

// The system media controls as the window sees them, recording what it asks.
class RecordingControls : public MediaControls
{
public:
    using MediaControls::MediaControls;
    std::function<void()> on_stop;
    int stops = 0;
    bool start(quintptr) override { return true; }
    void stop() override
    {
        ++stops;
        if (on_stop)
            on_stop();
    }
    void set_status(const QString &) override {}
    void set_track(const media_controls::Track &) override {}
    void clear_track() override {}
    bool active() const override { return stops == 0; }
};

// A folder walk that runs until asked to stop and then lingers `linger_ms`
// before it ends; with `deaf` it hears no stop and ends when `release` is
// given. It notes when it heard the request and when it ended.
struct Walk {
    int linger_ms = 0;
    bool deaf = false;
    QSemaphore running;
    QSemaphore release;
    std::atomic<qint64> heard_at{-1};
    std::atomic<qint64> ended_at{-1};
};

QElapsedTimer &clock()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer;
}

class WalkScanner : public scanner::FolderScanner
{
public:
    explicit WalkScanner(std::shared_ptr<Walk> walk) : FolderScanner({QStringLiteral("/slow")}), _walk(std::move(walk))
    {
    }

protected:
    qint64 scan(const scanner::EmitFn &, const scanner::StopFn &should_stop) override
    {
        _walk->running.release();
        if (_walk->deaf) {
            _walk->release.acquire();
        } else {
            while (!should_stop())
                QThread::msleep(5);
            _walk->heard_at = clock().elapsed();
            QThread::msleep(_walk->linger_ms);
        }
        _walk->ended_at = clock().elapsed();
        return 0;
    }

private:
    std::shared_ptr<Walk> _walk;
};

// Starts a walk as the window's current scanner; the one before becomes an
// old scanner, as a new scan job does.
void start_walk(MediaWindow &w, const std::shared_ptr<Walk> &walk)
{
    if (w.scanner)
        w._old_scanners << w.scanner;
    w.scanner = new WalkScanner(walk);
    w.scanner->start();
    ASSERT_TRUE(walk->running.tryAcquire(1, 10000));
}

// The close's wait for walks that hear no stop: one wait of `wait_ms` for
// all, no longer, after which `left` walks are named and left running.
void expect_one_bounded_wait(MediaWindow &w, int wait_ms, int left)
{
    testsupport::LogCapture log;
    QElapsedTimer took;
    took.start();
    w.stop_background_work(wait_ms);
    EXPECT_GE(took.elapsed(), wait_ms - 10);
    EXPECT_LT(took.elapsed(), 2 * wait_ms);
    EXPECT_EQ(log.text().count("WARNING Folder scan was still running when ORVO closed"), left)
        << log.text().toStdString();
    EXPECT_TRUE(w.any_scan_running());
}

}  // namespace

TEST(Closing, TheThreeControlValuesAreMergedIntoTheFileAsItIsAtClose)
{
    write_settings_file(R"({"volume": 80, "remember_playlist": true, "from_a_later_version": [1, 2],)"
                        R"( "video_size": "fit", "log_mode": "keep"})");
    auto w = window();
    ASSERT_EQ(w->volume_slider->value(), 80);
    // A setter saved its key during the run; Loop All holds the user's own
    // "Remove played" choice while the box shows it off.
    w->set_video_size(QStringLiteral("fill"), true, false);
    w->volume_slider->setValue(35);
    w->shuffle_checkbox->setChecked(false);
    w->_loop_mode = QStringLiteral("all");
    w->_remove_played_saved = true;
    w->remove_played_checkbox->setChecked(false);
    w->remove_played_checkbox->setEnabled(false);

    w->close();
    const json::Object saved = settings_file();
    EXPECT_EQ(names_of(saved), QStringList({"volume", "from_a_later_version", "video_size", "log_mode", "shuffle",
                                            "remove_played"}));
    ASSERT_TRUE(saved.find(u"volume")->is_int());
    EXPECT_EQ(saved.find(u"volume")->as_int(), 35);
    EXPECT_EQ(*saved.find(u"shuffle"), json::Value(false));
    EXPECT_EQ(*saved.find(u"remove_played"), json::Value(true));
    EXPECT_EQ(*saved.find(u"video_size"), json::Value(QStringLiteral("fill")));
    EXPECT_EQ(saved.find(u"from_a_later_version")->as_array().size(), 2u);
}

TEST(Closing, MutedIsSavedAsNoughtAndADamagedFileGivesWayToTheThreeValues)
{
    write_settings_file("{ this is not JSON");
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    w->_toggle_mute();
    ASSERT_EQ(w->volume_slider->value(), 0);
    w->remove_played_checkbox->setChecked(true);
    w->close();
    const json::Object saved = settings_file();
    EXPECT_EQ(names_of(saved), QStringList({"volume", "shuffle", "remove_played"}));
    EXPECT_EQ(saved.find(u"volume")->as_int(), 0);
    EXPECT_EQ(*saved.find(u"shuffle"), json::Value(true));
    EXPECT_EQ(*saved.find(u"remove_played"), json::Value(true));
}

TEST(Closing, WithVolumeBoostALevelAboveAHundredIsSavedAsItIs)
{
    write_settings_file(R"({"volume_boost": true, "volume": 120})");
    auto w = window();
    ASSERT_EQ(w->volume_slider->maximum(), 150);
    ASSERT_EQ(w->volume_slider->value(), 120);
    w->volume_slider->setValue(130);
    w->close();
    const json::Object saved = settings_file();
    ASSERT_TRUE(saved.find(u"volume") && saved.find(u"volume")->is_int());
    EXPECT_EQ(saved.find(u"volume")->as_int(), 130);
    EXPECT_EQ(*saved.find(u"volume_boost"), json::Value(true));
}

TEST(Closing, EverythingStopsInOrderAndTheEngineGoesLast)
{
    write_settings_file("{}");
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    auto *controls = new RecordingControls(w.get());
    w->media_controls = controls;
    QTemporaryDir dir;
    const QString art = dir.filePath("orvo-cover-1-2.png");
    QFile(art).open(QIODevice::WriteOnly);
    w->_mpris_art_file = art;
    for (QTimer *timer : {w->track_timer, w->hide_timer, w->_sleep_timer, w->_sleep_tip_timer, w->_fade_timer})
        timer->start(60000);
    w->_hide_cursor();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    w->volume_slider->setValue(45);
    const auto walk = std::make_shared<Walk>();
    start_walk(*w, walk);

    // When the media controls stop: saved, closing, timers still, the scan
    // ended, the engine still there.
    bool seen = false;
    controls->on_stop = [&] {
        seen = true;
        const json::Object saved = settings_file();
        EXPECT_TRUE(saved.find(u"volume") && saved.find(u"volume")->as_int() == 45);
        EXPECT_TRUE(w->_closing);
        for (QTimer *timer : {w->track_timer, w->hide_timer, w->_sleep_timer, w->_sleep_tip_timer, w->_fade_timer})
            EXPECT_FALSE(timer->isActive());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_GE(walk->ended_at, 0);
        EXPECT_NE(w->player, nullptr);
        EXPECT_TRUE(QFile::exists(art));
    };
    testsupport::LogCapture log;
    ASSERT_TRUE(w->close());
    EXPECT_TRUE(seen);
    EXPECT_EQ(controls->stops, 1);
    EXPECT_FALSE(QFile::exists(art));
    EXPECT_EQ(w->player, nullptr);
    EXPECT_FALSE(w->isVisible());

    // Once closing, a second close does nothing again; a cover file already
    // gone and the missing engine pass without a word.
    w->volume_slider->setValue(10);
    ASSERT_TRUE(w->close());
    EXPECT_EQ(controls->stops, 1);
    EXPECT_EQ(settings_file().find(u"volume")->as_int(), 45);
    EXPECT_FALSE(log.text().contains(" ERROR ")) << log.text().toStdString();
    EXPECT_FALSE(log.text().contains(" WARNING ")) << log.text().toStdString();
}

TEST(Closing, EveryScanIsAskedBeforeTheFirstWaitAndAScanThatEndsInTimeLeavesNoWarning)
{
    auto w = window();
    EXPECT_FALSE(w->any_scan_running());
    const auto old_walk = std::make_shared<Walk>();
    const auto new_walk = std::make_shared<Walk>();
    old_walk->linger_ms = new_walk->linger_ms = 400;
    start_walk(*w, old_walk);
    start_walk(*w, new_walk);
    EXPECT_TRUE(w->any_scan_running());

    testsupport::LogCapture log;
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(w->close());
    EXPECT_LT(took.elapsed(), 4000);
    // Both heard the request before either had ended.
    EXPECT_LT(std::max(old_walk->heard_at.load(), new_walk->heard_at.load()),
              std::min(old_walk->ended_at.load(), new_walk->ended_at.load()));
    EXPECT_FALSE(w->any_scan_running());
    EXPECT_FALSE(log.text().contains("Folder scan was still running")) << log.text().toStdString();
}

TEST(Closing, ScansThatHearNoStopShareOneBoundedWaitAndAreLeftRunning)
{
    // Three stuck scans hold the close up no longer than one.
    constexpr int WAIT_MS = 1000;
    auto w = window();
    std::vector<std::shared_ptr<Walk>> walks;
    for (int i = 0; i < 3; ++i) {
        walks.push_back(std::make_shared<Walk>());
        walks.back()->deaf = true;
        start_walk(*w, walks.back());
    }

    expect_one_bounded_wait(*w, WAIT_MS, 3);

    for (const auto &walk : walks)
        walk->release.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->any_scan_running(); }, 10000));
}

TEST(Closing, AStartUpWalkHeldUpInTheFileSystemSharesTheOneBoundedWait)
{
    // The walk of the start-up paths reads a sheet on a share that went away.
    // Whether a scan took it over or not yet, the close waits for it no longer
    // than for a scan, and leaves it running.
    constexpr int WAIT_MS = 1000;
    for (const bool taken_over : {false, true}) {
        SCOPED_TRACE(taken_over ? "taken over" : "not taken over");
        QTemporaryDir dir;
        QFile(dir.filePath("album.flac")).open(QIODevice::WriteOnly);
        testsupport::StuckFile sheet(dir.filePath("album.cue"));
        ASSERT_TRUE(sheet.made());
        auto w = window();
        auto early = std::make_unique<scanner::EarlyScan>(QStringList{dir.path()});
        ASSERT_TRUE(sheet.wait_for_reader(30000));
        w->adopt_early_scan(std::move(early));
        if (taken_over) {
            w->open_external({dir.path()}, 0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return w->scanner != nullptr; }, 10000));
            EXPECT_EQ(w->_early_scan, nullptr);
        }
        EXPECT_TRUE(w->any_scan_running());

        expect_one_bounded_wait(*w, WAIT_MS, 1);

        sheet.release();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->any_scan_running(); }, 10000));
    }
}

TEST(Closing, ThePlayingPlaceOfALongFileIsKeptAndNothingLoadedKeepsNone)
{
    write_settings_file(R"({"resume_long_files": true})");
    {
        auto w = window();
        w->close();
        EXPECT_TRUE(settings::load_positions().empty());
    }
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QString path = testsupport::media_file("long.flac");
    w->model->append_entries({store::make_entry(path)});
    w->set_current_index(0);
    ASSERT_TRUE(player::command_named(w->player, "loadfile",
                                      {{"url", path}, {"options", QVariantMap{{"start", "300"}, {"pause", "yes"}}}})
                    .ok());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player::get_double(w->player, "time-pos").value.value_or(0) >= 299; }, 15000));
    w->close();
    const std::optional<qint64> kept = logic::resume_start_for(settings::load_positions(), w->_resume_key(path));
    ASSERT_TRUE(kept.has_value());
    EXPECT_NEAR(double(*kept), 300.0, 2.0);
}

TEST(ShowAndResize, EveryShowMeasuresTheBarAgainAndEveryResizeLaysOutOnTheNextTurn)
{
    auto w = window();
    windowsupport::settle();
    for (int show = 0; show < 2; ++show) {
        w->_bar_widths = std::map<QString, int>{{"wide", 1}, {"compact", 1}};
        w->show();
        EXPECT_FALSE(w->_bar_widths.has_value()) << show;
        // The layout choice comes on a later turn of the event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->_bar_widths.has_value(); }, 5000));
        w->hide();
    }

    w->show();
    QTest::qWait(50);
    // Three resizes in one go: what each schedules runs later, on the size of
    // the time it runs.
    for (const int width : {900, 1000, 1100})
        w->resize(width, 600);
    QTest::qWait(50);
    EXPECT_EQ(w->welcome_widget->size(), w->video->size());
    EXPECT_EQ(w->width(), 1100);
}
