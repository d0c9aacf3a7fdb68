// The window's search box, type buttons and count pill (offscreen, without an
// engine: what is tested here is which rows the list shows and which plays).
#include "ui/mainwindow.h"

#include "core/store.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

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

using windowsupport::fill;

// A window whose engine failed to start: rows play without files behind them.
std::unique_ptr<MediaWindow> window()
{
    return windowsupport::window_without_engine();
}

QStringList numbered(const QString &pattern, int count)
{
    QStringList paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i)
        paths << pattern.arg(i);
    return paths;
}

// The files of a small mixed list: music and video in two folders.
const QStringList MIXED = {
    "/music/Blue Train/01 Blue Train.flac", "/music/Blue Train/02 Moments Notice.flac",
    "/films/Blue Planet.mkv",               "/music/Kind of Blue/01 So What.mp3",
    "/films/Red Line.mp4",                  "/music/Red/Starless.ogg",
};

QString pill(const MediaWindow &w)
{
    return w.playlist_count_label->text();
}

// The files the list shows, top to bottom.
QStringList shown(const MediaWindow &w)
{
    QStringList paths;
    for (int row = 0; row < w.model->rowCount(); ++row)
        paths << w.model->path_at_view(row).value_or(QString());
    return paths;
}

// Whether the list shows the whole row of the source row `source`.
bool in_view(const MediaWindow &w, int source)
{
    const int row = w.model->view_row(source);
    return row >= 0 && w.playlist->viewport()->rect().contains(w.playlist->visualRect(w.model->index(row, 0)));
}

}  // namespace

// ---- The count pill ---------------------------------------------------------------

TEST(CountPill, TotalsAndFilteredFormsWithGroupedDigits)
{
    auto w = window();
    const struct {
        int rows;
        const char *text;
    } totals[] = {{0, "0 items"}, {1, "1 item"}, {2, "2 items"}, {1204, "1,204 items"}};
    int have = 0;
    for (const auto &t : totals) {
        fill(*w, numbered("/m/%1.mp3", t.rows).mid(have));
        have = t.rows;
        w->_update_playlist_count();
        EXPECT_EQ(pill(*w), t.text);
    }
    // A type filter without a match among 1,204 rows.
    w->set_kind_filter(QStringLiteral("video"));
    EXPECT_EQ(pill(*w), "0 of 1,204");
    w->set_kind_filter(std::nullopt);
    EXPECT_EQ(pill(*w), "1,204 items");

    // A search matching every row still shows the filtered form.
    auto three = window();
    fill(*three, {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
    three->search_edit->setText("mp3");
    three->_apply_filter();
    EXPECT_EQ(pill(*three), "3 of 3");

    // Large counts on both sides.
    auto big = window();
    fill(*big, numbered("/big/%1.mp3", 250000));
    fill(*big, numbered("/big/%1.mkv", 12000));
    big->set_kind_filter(QStringLiteral("video"));
    EXPECT_EQ(pill(*big), "12,000 of 262,000");
}

TEST(CountPill, AHiddenPanelForOneFileComesBackWithTheSecondRow)
{
    auto w = window();
    ASSERT_TRUE(windowsupport::shown_active(w.get()));
    w->set_playlist_panel(false, true);  // opened with one file
    ASSERT_TRUE(w->_panel_auto_hidden);
    fill(*w, {"/m/only.mp3"});
    w->_update_playlist_count();
    EXPECT_FALSE(w->right_panel->isVisible()) << "one row: the panel stays hidden";
    EXPECT_TRUE(w->_panel_auto_hidden);
    fill(*w, {"/m/second.mp3"});
    w->_update_playlist_count();
    EXPECT_TRUE(w->right_panel->isVisible());
    EXPECT_FALSE(w->_panel_auto_hidden);
    EXPECT_EQ(pill(*w), "2 items");

    // A panel the user hid stays hidden whatever arrives.
    w->set_playlist_panel(false);
    fill(*w, {"/m/third.mp3"});
    w->_update_playlist_count();
    EXPECT_FALSE(w->right_panel->isVisible());
}

// ---- The search and its wait --------------------------------------------------------

TEST(Search, TypingFiltersOnceAfterTheWaitWhichGrowsWithTheList)
{
    const struct {
        int rows;
        int wait_ms;
        const char *pill;
    } sizes[] = {{10, 150, "1 of 10"}, {49999, 150, "1 of 49,999"}, {50000, 250, "1 of 50,000"}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(s.rows);
        auto w = window();
        fill(*w, numbered("/music/Track %1.flac", s.rows - 1) << "/music/Different.flac");
        QSignalSpy resets(w->model, &QAbstractItemModel::modelReset);
        QElapsedTimer since_last_key;
        QTest::keyClicks(w->search_edit, "dif");  // three keys, no pause between them
        since_last_key.start();
        EXPECT_TRUE(w->_filter_timer->isActive());
        EXPECT_EQ(w->_filter_timer->interval(), s.wait_ms);
        EXPECT_EQ(resets.count(), 0) << "nothing is filtered while typing";
        ASSERT_TRUE(QTest::qWaitFor([&] { return resets.count() > 0; }, 10000));
        EXPECT_GE(since_last_key.elapsed(), s.wait_ms * 94 / 100);  // a coarse timer fires up to 5 % early
        QTest::qWait(50);
        EXPECT_EQ(resets.count(), 1) << "one pass for the three keys";
        EXPECT_EQ(w->model->query_words(), QStringList({"dif"}));
        EXPECT_EQ(shown(*w), QStringList({"/music/Different.flac"}));
        EXPECT_EQ(pill(*w), s.pill);
    }
}

TEST(Search, SlowPassesAreLoggedWithTheListSize)
{
    auto w = window();
    fill(*w, MIXED);
    double now = 100.0;
    double step = 0.0;
    w->monotonic = [&] {
        now += step;
        return now;
    };
    testsupport::LogCapture log;
    step = 0.049;  // a pass of 49 ms is not worth a line
    w->search_edit->setText("blue");
    w->_apply_filter();
    w->set_kind_filter(QStringLiteral("audio"));
    step = 0.0625;  // 62.5 ms
    w->search_edit->setText("blue train");
    w->_apply_filter();
    w->set_kind_filter(QStringLiteral("video"));
    const QString text = log.text();
    EXPECT_EQ(text.count("Playlist search took"), 1) << text.toStdString();
    EXPECT_TRUE(text.contains("Playlist search took 62 ms for 6 items")) << text.toStdString();
    EXPECT_TRUE(text.contains("Playlist type filter took 62 ms for 6 items")) << text.toStdString();
}

TEST(Search, TheChosenRowFollowsThePlayingRowOrIsNone)
{
    auto w = window();
    fill(*w, MIXED);
    w->play_index(3);  // So What
    w->search_edit->setText("blue");
    w->_apply_filter();
    EXPECT_EQ(shown(*w), QStringList({MIXED[0], MIXED[1], MIXED[2], MIXED[3]}));
    EXPECT_EQ(w->playlist->currentIndex().row(), 3);

    // A search that hides the playing row leaves no row chosen.
    w->search_edit->setText("red");
    w->_apply_filter();
    EXPECT_EQ(w->model->rowCount(), 2);
    EXPECT_FALSE(w->playlist->currentIndex().isValid());

    // Nothing playing: no row chosen either.
    w->set_current_index(-1);
    w->search_edit->setText("blue");
    w->_apply_filter();
    EXPECT_FALSE(w->playlist->currentIndex().isValid());
}

TEST(Search, ThePlayingRowIsScrolledIntoViewWhenItStartsAndAfterAFilter)
{
    auto w = window();
    ASSERT_TRUE(windowsupport::shown_active(w.get()));
    fill(*w, numbered("/music/%1.mp3", 300) + numbered("/films/%1.mkv", 300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->playlist->verticalScrollBar()->maximum() > 0; }, 5000))
        << "the list is longer than the view";
    const int playing = 250;  // far down, and music

    w->play_index(playing);
    EXPECT_TRUE(in_view(*w, playing));
    // Scrolled away by the user, the same row starts again.
    w->playlist->scrollToTop();
    ASSERT_FALSE(in_view(*w, playing));
    w->play_index(playing);
    EXPECT_TRUE(in_view(*w, playing));

    // A search or a type filter that keeps the playing row, one that leaves
    // the rows as they were, and the whole list back again: each brings it
    // into view after the user scrolled away.
    const auto search = [&](const char *text) {
        w->search_edit->setText(QLatin1String(text));
        w->_apply_filter();
    };
    const struct {
        const char *what;
        std::function<void()> filter;
    } filters[] = {
        {"search", [&] { search("music"); }},
        {"the same search in capitals", [&] { search("MUSIC"); }},
        {"search emptied", [&] { search(""); }},
        {"type", [&] { w->set_kind_filter(QStringLiteral("audio")); }},
        {"the same type again", [&] { w->set_kind_filter(QStringLiteral("audio")); }},
        {"every type", [&] { w->set_kind_filter(std::nullopt); }},
    };
    for (const auto &f : filters) {
        w->playlist->scrollToTop();
        f.filter();
        EXPECT_TRUE(in_view(*w, playing)) << f.what;
    }
}

// ---- Type buttons ------------------------------------------------------------------

TEST(TypeButtons, ApplyAtOnceWithAWaitingSearchAndCheckTheirButton)
{
    auto w = window();
    fill(*w, MIXED);
    fill(*w, numbered("/more/%1.flac", 60000));  // a long list: the type still applies at once
    w->play_index(2);  // Blue Planet, a video
    QSignalSpy resets(w->model, &QAbstractItemModel::modelReset);
    w->search_edit->setText("blue");
    ASSERT_TRUE(w->_filter_timer->isActive());

    w->kind_buttons.at(QStringLiteral("video"))->click();
    EXPECT_FALSE(w->_filter_timer->isActive());
    EXPECT_EQ(resets.count(), 1) << "one pass with the text and the type";
    EXPECT_EQ(shown(*w), QStringList({"/films/Blue Planet.mkv"}));
    EXPECT_EQ(pill(*w), "1 of 60,006");
    EXPECT_EQ(w->playlist->currentIndex().row(), 0) << "the playing row is chosen again";
    QTest::qWait(300);
    EXPECT_EQ(resets.count(), 1) << "the waiting search does not run again";

    // Called directly (as the settings or a key would), the button follows.
    w->set_kind_filter(QStringLiteral("audio"));
    EXPECT_TRUE(w->kind_buttons.at(QStringLiteral("audio"))->isChecked());
    EXPECT_FALSE(w->kind_buttons.at(QStringLiteral("video"))->isChecked());
    EXPECT_EQ(shown(*w), QStringList({MIXED[0], MIXED[1], MIXED[3]}));
    EXPECT_FALSE(w->playlist->currentIndex().isValid()) << "the playing video is not shown";
    // A kind the model does not know is All.
    w->set_kind_filter(QStringLiteral("pictures"));
    EXPECT_TRUE(w->kind_buttons.at(std::nullopt)->isChecked());
    EXPECT_EQ(w->model->kind(), std::nullopt);
    EXPECT_EQ(w->model->rowCount(), 4);
}

// ---- Enter, finishing a search, Ctrl+F ---------------------------------------------------

TEST(Search, EnterRightAfterTypingPlaysTheFirstMatchAndShowsTheWholeList)
{
    auto w = window();
    ASSERT_TRUE(windowsupport::shown_active(w.get()));
    fill(*w, MIXED);
    w->search_edit->setFocus();

    // Nothing matches: nothing plays, the text stays.
    QTest::keyClicks(w->search_edit, "zzz");
    QTest::keyClick(w->search_edit, Qt::Key_Return);
    EXPECT_FALSE(w->_filter_timer->isActive());
    EXPECT_EQ(w->model->rowCount(), 0);
    EXPECT_EQ(w->current_index(), -1);
    EXPECT_EQ(w->search_edit->text(), "zzz");

    // Enter 50 ms after the last key: the typed words count.
    w->search_edit->clear();
    QTest::keyClicks(w->search_edit, "red");
    QTest::qWait(50);
    ASSERT_TRUE(w->_filter_timer->isActive());
    QSignalSpy resets(w->model, &QAbstractItemModel::modelReset);
    QTest::keyClick(w->search_edit, Qt::Key_Return);
    EXPECT_EQ(w->current_index(), 4) << "Red Line, the first match in list order";
    EXPECT_EQ(w->search_edit->text(), "");
    EXPECT_FALSE(w->_filter_timer->isActive()) << "emptying the box schedules nothing";
    EXPECT_EQ(resets.count(), 2) << "the typed words, then the whole list";
    EXPECT_EQ(w->model->rowCount(), 6);
    EXPECT_EQ(pill(*w), "6 items");
    EXPECT_EQ(w->playlist->currentIndex().row(), 4);
    EXPECT_EQ(QApplication::focusWidget(), w->video);
}

TEST(Search, PlayingFromASearchTakesTheClearButtonAwayWithTheWords)
{
    // The box is drawn as it was before anything was typed, also at its right
    // end, where the clear button stood while it held the words.
    for (const bool by_menu : {false, true}) {
        SCOPED_TRACE(by_menu ? "Play in the list's menu" : "Enter in the box");
        auto w = window();
        ASSERT_TRUE(windowsupport::shown_active(w.get()));
        fill(*w, MIXED);
        const auto drawn = [&] {
            w->video->setFocus();  // where the focus is after Enter: no text cursor in the box
            return w->search_edit->grab().toImage();
        };
        const QImage untouched = drawn();
        w->search_edit->setFocus();
        QTest::keyClicks(w->search_edit, "red");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->_filter_timer->isActive(); }, 5000));
        ASSERT_EQ(w->model->rowCount(), 2);
        const QRect right_end(w->search_edit->width() - w->search_edit->height(), 0, w->search_edit->height(),
                              w->search_edit->height());
        ASSERT_TRUE(QTest::qWaitFor([&] { return drawn().copy(right_end) != untouched.copy(right_end); }, 5000))
            << "the clear button never showed";
        if (by_menu) {
            const QRect cell = w->playlist->visualRect(w->model->index(1, 0));
            emit w->playlist->customContextMenuRequested(cell.center());
            QMenu *menu = nullptr;
            for (QMenu *open : w->findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
                menu = open->isVisible() ? open : menu;
            ASSERT_NE(menu, nullptr);
            QAction *play = menu->actions().value(0);
            ASSERT_NE(play, nullptr);
            ASSERT_EQ(play->text(), "Play");
            play->trigger();
            menu->close();
        } else {
            w->search_edit->setFocus();
            QTest::keyClick(w->search_edit, Qt::Key_Return);
        }
        ASSERT_NE(w->current_index(), -1);
        EXPECT_EQ(w->search_edit->text(), "");
        EXPECT_FALSE(w->_filter_timer->isActive()) << "emptying the box schedules nothing";
        EXPECT_EQ(w->model->rowCount(), 6);
        // The button fades out.
        EXPECT_TRUE(QTest::qWaitFor([&] { return drawn() == untouched; }, 5000));
        QDir().mkpath(QStringLiteral(ORVO_BINARY_DIR "/test-artefacts"));
        drawn().save(QStringLiteral(ORVO_BINARY_DIR "/test-artefacts/search-after-play-%1.png")
                         .arg(by_menu ? QStringLiteral("menu") : QStringLiteral("enter")));
    }
}

TEST(Search, FinishingKeepsTheTypeAndNeverReappliesIt)
{
    auto w = window();
    fill(*w, MIXED);
    w->set_kind_filter(QStringLiteral("audio"));
    w->search_edit->setText("blue");
    w->_apply_filter();
    ASSERT_EQ(w->model->rowCount(), 3);
    w->playlist->setCurrentIndex(w->model->index(2, 0));
    w->play_selected_item();  // So What, from the search result
    EXPECT_EQ(w->current_index(), 3);
    EXPECT_EQ(w->search_edit->text(), "");
    EXPECT_EQ(shown(*w), QStringList({MIXED[0], MIXED[1], MIXED[3], MIXED[5]}));
    EXPECT_EQ(pill(*w), "4 of 6");
    EXPECT_EQ(w->playlist->currentIndex().row(), 2);

    // An empty box: nothing runs again, and the row the user chose stays chosen.
    QSignalSpy resets(w->model, &QAbstractItemModel::modelReset);
    w->playlist->setCurrentIndex(w->model->index(0, 0));
    w->_finish_search();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(w->playlist->currentIndex().row(), 0);
    // A waiting search is dropped when a search is finished.
    w->search_edit->setText("starless");
    ASSERT_TRUE(w->_filter_timer->isActive());
    w->_finish_search();
    EXPECT_FALSE(w->_filter_timer->isActive());
    EXPECT_EQ(w->search_edit->text(), "");
    QTest::qWait(200);
    EXPECT_EQ(resets.count(), 0) << "the list already showed every row of the type";
    EXPECT_EQ(w->model->rowCount(), 4);
}

TEST(Search, CtrlFPutsTheFocusInTheBoxAndOpensTheDrawerInFullscreen)
{
    auto w = window();
    ASSERT_TRUE(windowsupport::shown_active(w.get()));
    windowsupport::settle();
    w->search_edit->setText("blue");
    w->video->setFocus();

    // Outside fullscreen a hidden panel stays hidden.
    w->set_playlist_panel(false);
    w->_focus_search();
    EXPECT_FALSE(w->right_panel->isVisible());
    EXPECT_FALSE(w->_panel_wanted);
    w->set_playlist_panel(true);
    w->video->setFocus();
    w->_focus_search();
    EXPECT_EQ(QApplication::focusWidget(), w->search_edit);
    EXPECT_EQ(w->search_edit->selectedText(), "blue");

    // In fullscreen with the drawer open it stays open; closed, it is opened.
    w->_is_fullscreen = true;
    w->_enter_fullscreen_ui();
    w->_fs_drawer_wanted = true;
    w->search_edit->deselect();
    w->_focus_search();
    EXPECT_TRUE(w->_fs_drawer_wanted);
    EXPECT_EQ(w->search_edit->selectedText(), "blue");
    w->_fs_drawer_wanted = false;
    w->_focus_search();
    EXPECT_TRUE(w->_fs_drawer_wanted);
    EXPECT_TRUE(w->right_panel->isVisible()) << "the drawer opened";
    EXPECT_EQ(QApplication::focusWidget(), w->search_edit);
    EXPECT_EQ(w->search_edit->selectedText(), "blue");
    w->_is_fullscreen = false;
    w->_exit_fullscreen_ui();
}
