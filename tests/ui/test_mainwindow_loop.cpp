// The loop button, the Shuffle and "Remove played" boxes, and the "Play next"
// queue in the window (offscreen).
#include "ui/mainwindow.h"

#include "core/logic.h"
#include "core/settings.h"
#include "core/store.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <ostream>

// Readable QStrings in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

using windowsupport::status;
using windowsupport::fill;

// A window whose engine failed to start: rows play without files behind them.
std::unique_ptr<MediaWindow> window()
{
    settings::save_settings(json::Object());
    auto w = windowsupport::window_without_engine();
    w->shuffle_enabled = true;  // as the ticked Shuffle box says
    return w;
}

// The colour of the fully opaque pixels of a 16-pixel icon, when they all share one.
QString icon_colour(const QIcon &icon)
{
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    QString colour;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 255)
                continue;
            if (!colour.isEmpty() && pixel.name() != colour)
                return QStringLiteral("mixed");
            colour = pixel.name();
        }
    }
    return colour;
}

// The row a view row's name is drawn with.
QString row_text(const MediaWindow &w, int view_row)
{
    return w.model->data(w.model->index(view_row, 0), Qt::DisplayRole).toString();
}

// Whether the model told the view to repaint every row since the spy began.
bool repainted_all(const QSignalSpy &spy, int rows)
{
    for (const QList<QVariant> &args : spy) {
        if (args.at(0).toModelIndex().row() == 0 && args.at(1).toModelIndex().row() == rows - 1)
            return true;
    }
    return false;
}

}  // namespace

// ---- Loop mode ---------------------------------------------------------------------

TEST(LoopMode, LCyclesOffOneAllOffWithButtonAndStatus)
{
    auto w = window();
    ASSERT_EQ(w->_loop_mode, "off");
    const struct {
        const char *mode;
        const char *label;
        const char *status;
        bool accent;
    } steps[] = {
        {"one", "Loop: One", "Loop One: the track that is playing will repeat.", true},
        {"all", "Loop: All",
         "Loop All: the list starts again after the last track (\"Remove played\" is off).", true},
        {"off", "Loop: Off", "Loop is off.", false},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.mode);
        w->_quick_end_streak = 5;
        w->cycle_loop_mode();  // what the key L and a click run
        EXPECT_EQ(w->_loop_mode, s.mode);
        EXPECT_EQ(w->_quick_end_streak, 0) << "quick ends before the change no longer count";
        EXPECT_EQ(status(*w), s.status);
        EXPECT_EQ(w->loop_button->text(), s.label);
        EXPECT_EQ(w->loop_button->accessibleName(), s.label);
        EXPECT_EQ(w->loop_button->toolTip(), logic::mode_text(logic::LOOP_TIPS, QString::fromLatin1(s.mode)));
        EXPECT_EQ(icon_colour(w->loop_button->icon()),
                  s.accent ? theme::accent(false) : theme::icon_color(false));
    }
    // The button runs the same step.
    w->loop_button->click();
    EXPECT_EQ(w->_loop_mode, "one");

    // A mode that is not one is Off.
    w->set_loop_mode(QStringLiteral("sometimes"));
    EXPECT_EQ(w->_loop_mode, "off");
    EXPECT_EQ(status(*w), "Loop is off.");
    EXPECT_EQ(w->loop_button->text(), "Loop: Off");
    w->_loop_mode = QStringLiteral("garbled");
    w->cycle_loop_mode();
    EXPECT_EQ(w->_loop_mode, "one");

    // High contrast colours.
    w->_high_contrast = true;
    w->set_loop_mode(QStringLiteral("all"));
    EXPECT_EQ(icon_colour(w->loop_button->icon()), theme::accent(true));
}

TEST(LoopMode, LoopAllHoldsRemovePlayedAsideAndGivesItBack)
{
    auto w = window();
    QCheckBox *box = w->remove_played_checkbox;
    const auto state = [&] {
        return QStringLiteral("%1 %2 %3")
            .arg(box->isChecked() ? "ticked" : "unticked", box->isEnabled() ? "enabled" : "greyed",
                 w->_remove_played_saved ? (*w->_remove_played_saved ? "held:yes" : "held:no") : "free");
    };
    QSignalSpy toggles(box, &QCheckBox::toggled);

    // Ticked, then Loop All: unticked and greyed, the choice held; the box's
    // own change never reaches the setting.
    box->click();
    ASSERT_TRUE(w->settings.remove_played);
    toggles.clear();
    w->set_loop_mode("all");
    EXPECT_EQ(state(), "unticked greyed held:yes");
    EXPECT_EQ(box->toolTip(), logic::REMOVE_PLAYED_LOOP_ALL_TIP);
    EXPECT_TRUE(w->settings.remove_played);
    // Closing now saves the user's choice, not the override.
    w->_save_settings();
    const json::Object saved = settings::load_settings();
    ASSERT_NE(saved.find(u"remove_played"), nullptr);
    EXPECT_TRUE(saved.find(u"remove_played")->as_bool());
    // The settings window's copy of the box cannot change it meanwhile.
    w->_remove_played_toggled(false);
    EXPECT_TRUE(w->settings.remove_played);
    // Staying in Loop All keeps what is held.
    w->set_loop_mode("all");
    EXPECT_EQ(state(), "unticked greyed held:yes");
    // Leaving gives it back.
    w->set_loop_mode("off");
    EXPECT_EQ(state(), "ticked enabled free");
    EXPECT_EQ(box->toolTip(), logic::REMOVE_PLAYED_TIP);
    EXPECT_TRUE(w->settings.remove_played);

    // Unticked, All, Off: unticked and enabled.
    box->click();
    EXPECT_FALSE(w->settings.remove_played);
    w->set_loop_mode("all");
    w->set_loop_mode("off");
    EXPECT_EQ(state(), "unticked enabled free");

    // One, All, Off: given back only when All is left; Off to One changes nothing.
    box->click();
    w->set_loop_mode("one");
    EXPECT_EQ(state(), "ticked enabled free");
    w->set_loop_mode("all");
    EXPECT_EQ(state(), "unticked greyed held:yes");
    w->set_loop_mode("one");
    EXPECT_EQ(state(), "ticked enabled free");
    EXPECT_EQ(toggles.count(), 2) << "only the user's two clicks since were signalled";

    // Nothing was written to the file by these changes.
    w->remove_played_checkbox->click();
    EXPECT_FALSE(w->settings.remove_played);
    EXPECT_TRUE(settings::load_settings().find(u"remove_played")->as_bool());
}

// ---- Shuffle -----------------------------------------------------------------------

TEST(Shuffle, EverySwitchStartsANewRoundCountingThePlayingTrack)
{
    auto w = window();
    fill(*w, {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
    w->play_index(0);
    w->play_index(1);
    ASSERT_EQ(w->_history, QStringList({"/m/a.mp3"}));

    w->shuffle_checkbox->click();  // off
    EXPECT_FALSE(w->shuffle_enabled);
    EXPECT_TRUE(w->_played_paths.isEmpty());
    EXPECT_TRUE(w->_history.isEmpty());
    w->shuffle_checkbox->click();  // on again
    EXPECT_TRUE(w->shuffle_enabled);
    EXPECT_EQ(w->_played_paths, QSet<QString>({"/m/b.mp3"}));
    EXPECT_TRUE(w->_history.isEmpty());
    // Previous now restarts the playing track.
    w->previous_track();
    EXPECT_EQ(w->current_index(), 1);

    // Nothing playing: an empty round.
    w->set_current_index(-1);
    w->set_shuffle(true);
    EXPECT_TRUE(w->_played_paths.isEmpty());
    // Nothing is saved by a switch.
    EXPECT_EQ(settings::load_settings().find(u"shuffle"), nullptr);
}

// ---- The file handed ahead to the engine ------------------------------------------------

// The switches and the queue plan the gapless next file again only while one
// is planned (the queue, shuffle) or a file is loaded (the loop mode).
TEST(GaplessPlan, ReplannedOnlyWhenThereIsAPlan)
{
    settings::save_settings(json::Object());
    auto w = windowsupport::window();
    ASSERT_NE(w->player, nullptr);
    windowsupport::settle();
    const QString first = testsupport::media_file("long.flac");
    const QString second = testsupport::media_file("tone.wav");
    fill(*w, {first, second});
    w->settings.gapless = true;
    // Every new plan first forgets the shuffle pick of the last one.
    const QString unplanned = QStringLiteral("/not/planned.mp3");
    const auto replanned = [&](const std::function<void()> &act) {
        w->_planned_shuffle = unplanned;
        act();
        return w->_planned_shuffle != unplanned;
    };

    // A row is current but nothing is loaded: the loop mode leaves the engine alone.
    w->set_current_index(0);
    EXPECT_FALSE(replanned([&] { w->set_loop_mode("one"); }));
    // Loaded: the plan follows the new mode, unless gapless is off.
    w->play_index(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player::get_flag(w->player, "idle-active").value == false; }, 15000));
    EXPECT_TRUE(replanned([&] { w->set_loop_mode("all"); }));
    w->settings.gapless = false;
    EXPECT_FALSE(replanned([&] { w->cycle_loop_mode(); }));

    // Nothing handed ahead: the queue and shuffle plan nothing.
    w->_gapless_next.reset();
    EXPECT_FALSE(replanned([&] { w->queue_next(second); }));
    EXPECT_FALSE(replanned([&] { w->_unqueue(second); }));
    EXPECT_FALSE(replanned([&] { w->set_shuffle(false); }));
    // A file handed ahead: each of them plans again (gapless is off here, so
    // the new plan hands nothing ahead and each step sets the old one back).
    w->_gapless_next = second;
    EXPECT_TRUE(replanned([&] { w->queue_next(second); }));
    w->_gapless_next = second;
    EXPECT_TRUE(replanned([&] { w->_unqueue(second); }));
    w->_gapless_next = second;
    EXPECT_TRUE(replanned([&] { w->set_shuffle(true); }));
    // Taking out a path that is not queued touches nothing.
    w->_gapless_next = second;
    EXPECT_FALSE(replanned([&] { w->_unqueue(second); }));
}

// ---- The "Play next" queue ------------------------------------------------------------

TEST(PlayNext, PlacesStatusesAndMarks)
{
    auto w = window();
    fill(*w, {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3", "/m/d.mp3"});
    QSignalSpy changed(w->model, &QAbstractItemModel::dataChanged);

    const struct {
        const char *path;
        const char *status;
        QStringList marks;
        bool others_moved;
    } steps[] = {
        {"/m/a.mp3", "Plays next: a.mp3", {"[next]  a.mp3", "b.mp3", "c.mp3", "d.mp3"}, false},
        {"/m/b.mp3", "Plays after 1 other(s): b.mp3", {"[next]  a.mp3", "[next 2]  b.mp3", "c.mp3", "d.mp3"}, false},
        {"/m/c.mp3", "Plays after 2 other(s): c.mp3",
         {"[next]  a.mp3", "[next 2]  b.mp3", "[next 3]  c.mp3", "d.mp3"}, false},
        // Again: a moves to the end and every other mark moves up.
        {"/m/a.mp3", "Plays after 2 other(s): a.mp3",
         {"[next 3]  a.mp3", "[next]  b.mp3", "[next 2]  c.mp3", "d.mp3"}, true},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.path);
        changed.clear();
        w->queue_next(QString::fromLatin1(s.path));
        EXPECT_EQ(status(*w), s.status);
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(row_text(*w, row), s.marks[row]) << row;
        if (s.others_moved) {
            EXPECT_TRUE(repainted_all(changed, 4)) << "the other rows' marks moved";
        } else {
            // A new path at the end: only its own row.
            ASSERT_EQ(changed.count(), 1);
            const int row = w->store.index_of(QString::fromLatin1(s.path));
            EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), row);
            EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), row);
        }
    }
    EXPECT_EQ(w->queue, QStringList({"/m/b.mp3", "/m/c.mp3", "/m/a.mp3"}));

    // Taking b out: c moves up at once.
    changed.clear();
    w->_unqueue("/m/b.mp3");
    EXPECT_EQ(w->queue, QStringList({"/m/c.mp3", "/m/a.mp3"}));
    EXPECT_EQ(status(*w), "Removed from \"Play next\": b.mp3");
    EXPECT_TRUE(repainted_all(changed, 4));
    EXPECT_EQ(row_text(*w, 2), "[next]  c.mp3");
    EXPECT_EQ(row_text(*w, 1), "b.mp3");

    // A path no longer queued: nothing, not even a text.
    changed.clear();
    w->_status("before");
    w->_unqueue("/m/b.mp3");
    EXPECT_EQ(status(*w), "before");
    EXPECT_EQ(changed.count(), 0);
    // No path: nothing.
    w->queue_next(std::nullopt);
    w->queue_next(QString());
    EXPECT_EQ(status(*w), "before");
    EXPECT_EQ(w->queue.size(), 2);

    // The queue survives a search.
    w->model->set_filter(QStringLiteral("a"));
    EXPECT_EQ(row_text(*w, 0), "[next 2]  a.mp3");
    EXPECT_EQ(w->queue.size(), 2);
}

TEST(PlayNext, AFullQueueDropsTheOldestAndRepaintsEveryMark)
{
    auto w = window();
    QStringList paths;
    for (int i = 0; i < 1001; ++i)
        paths << QStringLiteral("/q/%1.mp3").arg(i, 4, 10, QLatin1Char('0'));
    fill(*w, paths);
    for (int i = 0; i < 1000; ++i)
        w->queue_next(paths[i]);
    ASSERT_EQ(w->queue.size(), 1000);
    EXPECT_EQ(row_text(*w, 999), "[next 1000]  0999.mp3");
    EXPECT_EQ(row_text(*w, 0), "[next]  0000.mp3");

    QSignalSpy changed(w->model, &QAbstractItemModel::dataChanged);
    w->queue_next(paths[1000]);
    EXPECT_EQ(w->queue.size(), 1000);
    EXPECT_EQ(w->queue.first(), paths[1]);
    EXPECT_EQ(w->queue.last(), paths[1000]);
    EXPECT_EQ(status(*w), "Plays after 999 other(s): 1000.mp3");
    EXPECT_TRUE(repainted_all(changed, 1001)) << "every queued row's place moved";
    EXPECT_EQ(row_text(*w, 0), "0000.mp3");
    EXPECT_EQ(row_text(*w, 1), "[next]  0001.mp3");
    EXPECT_EQ(row_text(*w, 1000), "[next 1000]  1000.mp3");
}
