// The window as it stands after construction (offscreen): its widget tree,
// object names, starting states, timers, focus rules and first size, and which
// window method each control reaches.
#include "ui/mainwindow.h"

#include "core/orvo.h"
#include "core/settings.h"
#include "support/filedialogs.h"
#include "support/modals.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

// The initialiser registers the environment before main() starts, so it is in place before the
// first test runs. GoogleTest takes ownership of the object, hence the new without a delete. The
// pointer exists only to carry that call, and the attribute keeps the compiler quiet about it.
[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);


using windowsupport::object_of;
using windowsupport::settle;
using windowsupport::shown_active;

// The last file dialog cancel_next_dialog closed.
testsupport::DialogSeen &last_dialog()
{
    // A function-local static lives to the end of the program. The address handed to
    // answer_file_dialog therefore stays valid although the dialog comes up after
    // cancel_next_dialog has returned. All tests share this one record.
    static testsupport::DialogSeen seen;
    return seen;
}

// Closes the next file dialog without a choice once it is up.
void cancel_next_dialog(QObject *context)
{
    // Emptied before each use, or the caption of an earlier dialog could satisfy the next check:
    // "Select Media Files" is expected several times over. Callers arm this first and open the
    // dialog afterwards.
    last_dialog() = {};
    testsupport::answer_file_dialog(context, std::nullopt, &last_dialog());
}

// A window made with these settings in settings.json (the rest default).
std::unique_ptr<MediaWindow> window_with(const std::vector<json::Member> &saved = {})
{
    // Both calls come before the constructor, which is where the window picks up its settings and
    // stored places. Places left behind by an earlier test would otherwise turn up in _positions,
    // which StartingStatesAndTexts expects to be empty.
    settings::save_settings(object_of(saved));
    settings::forget_positions();
    auto window = std::make_unique<MediaWindow>();
    // A window can stand without an engine, so player may be null; the tests check it before they
    // ask the engine anything. The "null" audio output plays to no sound device but still keeps
    // time, so clocks and seeks work on a machine without sound.
    if (window->player)
        player::set_prop(window->player, "ao", "null");
    return window;
}

}  // namespace

// Checks the object names one by one against a table. Several widgets may share a name, as the
// previous and next buttons do with "transportButton", so such a name marks a group and cannot be
// used to find one particular widget.
TEST(WindowBuild, EveryStyledWidgetCarriesItsObjectName)
{
    auto w = window_with();
    // The pairs hold QObject pointers so that panels, labels, buttons and the list view fit into
    // one table.
    const std::vector<std::pair<QObject *, const char *>> named = {
        {w->left_panel, "leftPanel"},         {w->video, "videoSurface"},
        {w->audio_art_label, "audioArt"},     {w->control_panel_widget, "controlBar"},
        {w->status_label, "statusLabel"},     {w->format_label, "dimLabel"},
        {w->time_label, "timeLabel"},         {w->volume_value_label, "volumeValue"},
        {w->previous_button, "transportButton"}, {w->play_button, "playButton"},
        {w->next_button, "transportButton"},  {w->fs_close_button, "closeButton"},
        {w->right_panel, "rightPanel"},       {w->playlist_count_label, "countPill"},
        {w->remove_from_list_button, "removeButton"}, {w->playlist, "playlistView"},
    };
    for (const auto &[object, name] : named) {
        // ASSERT ends the test before the next line would read through a null pointer, and the
        // streamed name tells which entry was missing.
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->objectName(), name);
    }
    for (const auto &[kind, button] : w->kind_buttons)
        EXPECT_EQ(button->objectName(), "kindButton");
    // The title label of the panel is the one "playlistTitle".
    const QList<QLabel *> titles = w->right_panel->findChildren<QLabel *>(QStringLiteral("playlistTitle"));
    // The count is asserted before first() is called, which must not be used on an empty list. It
    // also rules out a second label of the same name.
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles.first()->text(), "Playlist");
    // Factory buttons carry no object name, so only the general button rules style them.
    for (QPushButton *button : {w->tracks_button, w->sleep_button, w->contrast_button, w->settings_button,
                                w->playlist_toggle_button, w->fullscreen_button})
        EXPECT_TRUE(button->objectName().isEmpty()) << button->accessibleName().toStdString();
}

// Looks at the tree without showing the window, so nothing here may depend on real sizes or on
// isVisible(). Positions are read from the layouts and from the parent and child lists instead.
TEST(WindowBuild, TheTreeStandsAsLaidOut)
{
    auto w = window_with();
    EXPECT_EQ(w->windowTitle(), "Orvo Media Player 8.6.2");
    EXPECT_TRUE(w->acceptDrops());
    EXPECT_EQ(w->focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(w->centralWidget(), w->central_widget);
    EXPECT_EQ(w->splitter->orientation(), Qt::Horizontal);
    // With collapsing off, dragging the splitter handle cannot shrink either side to nothing; each
    // stops at its minimum width.
    EXPECT_FALSE(w->splitter->childrenCollapsible());
    // Asserted because widget(1) gives null when there are fewer children.
    ASSERT_EQ(w->splitter->count(), 2);
    EXPECT_EQ(w->splitter->widget(0), w->left_panel);
    EXPECT_EQ(w->splitter->widget(1), w->right_panel);
    EXPECT_EQ(w->left_layout->indexOf(w->video), 0);
    EXPECT_EQ(w->left_layout->indexOf(w->control_panel_widget), 1);
    // The welcome screen lies above the cover label on the video.
    EXPECT_EQ(w->audio_art_label->parentWidget(), w->video);
    EXPECT_EQ(w->welcome_widget->parentWidget(), w->video);
    // Qt paints siblings in the order of the child list, later ones on top. A higher index
    // therefore means the welcome screen covers the cover label where they overlap.
    EXPECT_GT(w->video->children().indexOf(w->welcome_widget), w->video->children().indexOf(w->audio_art_label));
    // The control row in its order: volume, stretch, transport, tools, stretch, right group.
    QHBoxLayout *row = w->controls_layout;
    // Stretches count as layout items too: six widgets and two stretches make eight. Inserting
    // anything into the row shifts the indexes below, and itemAt() returns null past the end, so
    // the count is asserted first.
    ASSERT_EQ(row->count(), 8);
    EXPECT_EQ(row->itemAt(0)->widget(), w->volume_box);
    // A stretch is held as a spacer item; for a widget's entry spacerItem() returns null. The two
    // stretches, at 1 and 6, take up the free space on both sides of the middle group.
    EXPECT_NE(row->itemAt(1)->spacerItem(), nullptr);
    EXPECT_EQ(row->itemAt(2)->widget(), w->previous_button);
    EXPECT_EQ(row->itemAt(3)->widget(), w->play_button);
    EXPECT_EQ(row->itemAt(4)->widget(), w->next_button);
    EXPECT_EQ(row->itemAt(5)->widget(), w->tools_box);
    EXPECT_NE(row->itemAt(6)->spacerItem(), nullptr);
    EXPECT_EQ(row->itemAt(7)->widget(), w->right_box);
    EXPECT_EQ(w->tools_row_layout->count(), 2);  // two stretches, waiting for the narrow layout
    // With the Ignored policy the size hint of the content has no say in the width, so the
    // explicit 240 px is the floor that remains for the control row. The same policy on the status
    // label keeps a long file name from forcing the window wider.
    EXPECT_EQ(w->controls_host->minimumWidth(), 240);
    EXPECT_EQ(w->controls_host->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    EXPECT_EQ(w->status_label->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    // In a right-to-left button the icon stands after the text. Next thus shows its icon on the
    // right and Prev on the left, mirrored around the play button.
    EXPECT_EQ(w->next_button->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(w->previous_button->layoutDirection(), Qt::LeftToRight);
    // The options grid: Shuffle and Loop on row 0, "Remove played" across row 1.
    EXPECT_EQ(w->options_layout_2->itemAtPosition(0, 0)->widget(), w->shuffle_checkbox);
    EXPECT_EQ(w->options_layout_2->itemAtPosition(0, 1)->widget(), w->loop_button);
    // Asked at column 1 on purpose: a box that sat in column 0 alone would not be found there, so
    // this covers the span across the row.
    EXPECT_EQ(w->options_layout_2->itemAtPosition(1, 1)->widget(), w->remove_played_checkbox);
    // The panel is wide enough for its button row, and never under 250 px.
    const QMargins m = w->right_layout->contentsMargins();
    // Worked through: a button row hint of 280 with margins of 12 on each side gives max(250, 304)
    // = 304, while a hint of 200 gives max(250, 224) = 250. The hint depends on font and style, so
    // the test computes it instead of using a fixed number.
    EXPECT_EQ(w->right_panel->minimumWidth(),
              std::max(250, w->options_widget_1->minimumSizeHint().width() + m.left() + m.right()));
    for (QPushButton *button : {w->add_media_button, w->clear_playlist_button, w->remove_from_list_button})
        EXPECT_EQ(button->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    // The title pill belongs to the window, hidden, in the window's look.
    EXPECT_EQ(w->fullscreen_title_label->parentWidget(), w.get());
    // isVisible() is false for every child of a window that was not shown. isVisibleTo() asks
    // whether the widget would be visible if the window were, which is what a starting state means
    // here.
    EXPECT_FALSE(w->fullscreen_title_label->isVisibleTo(w.get()));
    EXPECT_EQ(w->fullscreen_title_label->high_contrast, w->_high_contrast);
    EXPECT_EQ(w->playlist->model(), w->model);
}

// Compares a fresh window with the defaults. No event loop turn is run, so the values are those
// the constructor leaves, before deferred calls and timers have had a chance to change them.
TEST(WindowBuild, StartingStatesAndTexts)
{
    auto w = window_with();
    const QWidget *top = w.get();
    // "Nothing" is reported in three ways: -1 for the current row, an empty optional for the
    // current path, and 0 for the queue position of a path that is not queued. Callers must not
    // mix them up.
    EXPECT_EQ(w->current_index(), -1);
    EXPECT_EQ(w->current_path(), std::nullopt);
    EXPECT_EQ(w->_queue_position("/any.mp3"), 0);
    EXPECT_TRUE(w->welcome_widget->isVisibleTo(top));
    // The casts are needed because a braced list in a range-for must have one element type, and
    // the members are pointers to different widget classes. The class name in the message tells
    // which one failed.
    for (QWidget *hidden : {static_cast<QWidget *>(w->audio_art_label), static_cast<QWidget *>(w->scan_cancel_button),
                            static_cast<QWidget *>(w->format_label), w->tools_row,
                            static_cast<QWidget *>(w->fs_close_button), static_cast<QWidget *>(w->startup_checkbox)})
        EXPECT_FALSE(hidden->isVisibleTo(top)) << hidden->metaObject()->className();
    EXPECT_TRUE(w->right_panel->isVisibleTo(top));
    // Minimum and maximum are both 0 while no length is known, so the slider has no range to move
    // in.
    EXPECT_EQ(w->progress_slider->minimum(), 0);
    EXPECT_EQ(w->progress_slider->maximum(), 0);
    EXPECT_EQ(w->time_label->text(), "00:00 / 00:00");
    EXPECT_EQ(w->time_label->cursor().shape(), Qt::PointingHandCursor);
    // 100 is the top while volume_boost is off; SavedSettingsReachTheWidgetsAtStart sees 150 with
    // it on.
    EXPECT_EQ(w->volume_slider->maximum(), 100);
    EXPECT_EQ(w->volume_slider->value(), 100);
    EXPECT_EQ(w->volume_value_label->text(), "100%");
    QStringList speeds;
    for (int i = 0; i < w->speed_combo->count(); ++i)
        speeds << w->speed_combo->itemText(i);
    EXPECT_EQ(speeds, QStringList({"0.5x", "0.75x", "1.0x", "1.25x", "1.5x", "2.0x"}));
    EXPECT_EQ(w->speed_combo->currentText(), "1.0x");
    EXPECT_EQ(w->status_label->text(), "Media player engine ready.");
    EXPECT_EQ(w->playlist_count_label->text(), "0 items");
    EXPECT_EQ(w->search_edit->placeholderText(), "Search playlist...   (Ctrl+F)");
    EXPECT_TRUE(w->search_edit->isClearButtonEnabled());
    EXPECT_TRUE(w->search_edit->actions().contains(w->search_action));
    // Shuffle starts switched on. Tests that need the rows in order must turn it off first, as
    // EachControlReachesItsMethod does.
    EXPECT_TRUE(w->shuffle_checkbox->isChecked());
    EXPECT_FALSE(w->remove_played_checkbox->isChecked());
    EXPECT_EQ(w->remove_played_checkbox->toolTip(), "Take each track off the list after it has played to the end.");
    EXPECT_FALSE(w->startup_checkbox->isChecked());  // no autostart entry yet
    EXPECT_EQ(w->loop_button->text(), "Loop: Off");
    // The accessible name repeats the text, mode included, so a screen reader hears the state as
    // well as the function.
    EXPECT_EQ(w->loop_button->accessibleName(), "Loop: Off");
    EXPECT_EQ(w->loop_button->iconSize(), QSize(16, 16));
    EXPECT_EQ(w->_loop_mode, "off");

    // Transport buttons: texts, names and icons from the play state.
    EXPECT_EQ(w->play_button->text(), "Play");
    EXPECT_EQ(w->play_button->accessibleName(), "Play");
    EXPECT_EQ(w->previous_button->text(), "Prev");
    EXPECT_EQ(w->next_button->text(), "Next");
    for (QPushButton *button : {w->previous_button, w->play_button, w->next_button}) {
        EXPECT_FALSE(button->icon().isNull()) << button->text().toStdString();
        EXPECT_EQ(button->iconSize(), QSize(18, 18));
    }
    // The contrast and fullscreen buttons show their state texts.
    EXPECT_EQ(w->contrast_button->toolTip(), "High contrast theme (on/off)\nNow: Off");
    EXPECT_EQ(w->contrast_button->accessibleName(), "High contrast theme, off");
    EXPECT_EQ(w->fullscreen_button->toolTip(), "Fullscreen  (F)");
    EXPECT_EQ(w->fullscreen_button->accessibleName(), "Fullscreen");

    // Exactly one kind button is checked: All.
    ASSERT_EQ(w->kind_buttons.size(), 3u);
    // The map is keyed by an optional kind, and the empty optional stands for All. at() throws for
    // a missing key instead of quietly adding a null button as operator[] would.
    EXPECT_TRUE(w->kind_buttons.at(std::nullopt)->isChecked());
    EXPECT_EQ(w->kind_group->checkedButton(), w->kind_buttons.at(std::nullopt));
    EXPECT_EQ(w->kind_group->buttons().size(), 3);
    EXPECT_TRUE(w->kind_group->exclusive());
    EXPECT_EQ(w->kind_buttons.at(std::nullopt)->accessibleName(), "Show all files");
    EXPECT_EQ(w->kind_buttons.at(QStringLiteral("video"))->accessibleName(), "Show video files");
    EXPECT_EQ(w->kind_buttons.at(QStringLiteral("audio"))->accessibleName(), "Show audio files");
    EXPECT_EQ(w->kind_buttons.at(QStringLiteral("video"))->toolTip(),
              "Show only video files (by file type)\nWorks together with the search box.");

    // Per-file state at its start values.
    EXPECT_EQ(w->_video_size, "fit");
    EXPECT_TRUE(w->_positions.empty());
    // The whole map is compared, so a key too many fails just as a wrong value does.
    EXPECT_EQ(w->_picture, (std::map<QString, int>{{"brightness", 0}, {"contrast", 0}, {"gamma", 0}}));
    EXPECT_EQ(w->_sync, (std::map<QString, double>{{"audio", 0.0}, {"subtitle", 0.0}}));
    EXPECT_EQ(w->_sleep_action, "pause");
    EXPECT_TRUE(w->_autoplay_pending);
    EXPECT_TRUE(w->_panel_wanted);
    // The bar layout is chosen in a deferred call, so it is still unset here. Running events
    // earlier in this test would fill it in; DeferredCallsComeInTheirOrder waits for that moment.
    EXPECT_EQ(w->_bar_mode, std::nullopt);
    // Both names point to one object. Its parent is the window, which deletes it, so neither
    // pointer may be deleted separately.
    EXPECT_EQ(w->player_events, w->_bridge);
    EXPECT_EQ(w->_bridge->parent(), w.get());
}

TEST(WindowBuild, FileNamesShowAsTheirNames)
{
    auto w = window_with();
    // A file named like markup is shown as it is named, never rendered.
    for (QLabel *label : {w->status_label, w->format_label, w->time_label, w->volume_value_label,
                          w->playlist_count_label})
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    w->_status("<b>Loud</b> &amp; <i>clear</i>.mp3");
    // text() returns the string that was set whatever the format is. This line shows that _status
    // passes the name on unescaped; the format check above is what covers how it is drawn.
    EXPECT_EQ(w->status_label->text(), "<b>Loud</b> &amp; <i>clear</i>.mp3");
}

// Checks the icon buttons twice: first their size limits before the window is shown, then the size
// they really get once the style sheet and the layout have worked on them.
TEST(WindowBuild, IconButtonsAreSquareIconsWithoutText)
{
    auto w = window_with();
    const std::vector<std::pair<QPushButton *, QString>> buttons = {
        {w->tracks_button, "Audio tracks and subtitles"}, {w->sleep_button, "Sleep timer"},
        {w->contrast_button, "High contrast theme (on/off)\nNow: Off"},
        {w->settings_button, "Settings  (Ctrl+,)"},       {w->playlist_toggle_button, "Show / hide playlist  (P)"},
        {w->fullscreen_button, "Fullscreen  (F)"},        {w->fs_close_button, "Close ORVO"},
    };
    for (const auto &[button, tip] : buttons) {
        EXPECT_TRUE(button->text().isEmpty());
        // Equal minimum and maximum sizes are what fix a button's size. If only one of them were
        // changed, the layout could stretch or squeeze the button.
        EXPECT_EQ(button->minimumSize(), QSize(44, 40)) << tip.toStdString();
        EXPECT_EQ(button->maximumSize(), QSize(44, 40)) << tip.toStdString();
        EXPECT_EQ(button->iconSize(), QSize(18, 18));
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_EQ(button->toolTip(), tip);
    }
    // The sheet's push-button padding does not change the fixed size.
    w->setStyleSheet(theme::stylesheet(false));
    w->show();
    QCoreApplication::processEvents();
    for (const auto &[button, tip] : buttons) {
        // The close button belongs to fullscreen and stays hidden in a normal window. A hidden
        // widget gets no place from its layout, so its size would say nothing.
        if (button->isVisible()) {
            EXPECT_EQ(button->size(), QSize(44, 40)) << tip.toStdString();
        }
    }
    // Another size when asked.
    QPushButton *big = w->_icon_btn("help", "Help", "Help", [] {}, QSize(60, 50));
    EXPECT_EQ(big->minimumSize(), QSize(60, 50));
    // The extra button is in no layout and has no further use. Deleting a child widget also takes
    // it off its parent's list, so the window does not delete it again.
    delete big;
}

// Runs in two passes over one table. The first checks the resting state of all timers; the second
// starts them one by one and waits for the effect of the slot. The passes cannot be merged, since
// a slot may start other timers and start(0) overwrites the interval.
TEST(WindowBuild, TimersWaitStoppedWithTheirIntervalsAndSlots)
{
    auto w = window_with();
    // Each slot is seen by its effect.
    const struct {
        // The slot name serves only the failure messages. std::function lets lambdas of different
        // types share one column; they capture the window by reference and are evaluated again and
        // again while the second pass waits.
        QTimer *timer;
        int interval;
        bool single_shot;
        const char *slot;
        std::function<bool()> effect;
    } timers[] = {
        // The poll paints the idle engine's missing length as one second.
        {w->track_timer, 250, false, "_poll_player_metrics",
         [&] { return !w->player || w->time_label->text() == QLatin1String("00:00 / 00:01"); }},
        // In fullscreen with nothing to keep them, the overlays and the pointer hide.
        {w->hide_timer, 3000, false, "_hide_fullscreen_overlays",
         [&] { return w->_is_cursor_hidden && !w->hide_timer->isActive(); }},
        // Outside fullscreen the poll stops itself and forgets the pointer.
        {w->_fs_cursor_timer, 200, false, "_poll_fs_cursor",
         [&] { return !w->_fs_cursor_last && !w->_fs_cursor_timer->isActive(); }},
        {w->_sleep_tip_timer, 20000, false, "_update_sleep_button",
         [&] { return w->sleep_button->accessibleName() == "Sleep timer, off"; }},
        // Without a countdown the fade step stops its own timer.
        {w->_fade_timer, 1000, false, "_apply_sleep_fade", [&] { return !w->_fade_timer->isActive(); }},
        {w->_sleep_timer, -1, true, "_sleep_timer_fired",
         [&] { return w->status_label->text() == "Sleep timer: playback paused."; }},
        {w->_filter_timer, 180, true, "_apply_filter",
         [&] { return w->model->query_words() == QStringList({"zz"}) && w->playlist_count_label->text() == "0 of 0"; }},
        // A pump turn with nothing waiting ends the load of an empty list.
        {w->_chunk_timer, 0, true, "_add_next_chunk", [&] {
             return w->status_label->text() == "No playable files were found there. Add files or a folder.";
         }},
        // The retry after a file that failed plays the next row (a row is
        // added once the list's own timers have run).
        {w->_error_retry_timer, 700, true, "_retry_after_error", [&] { return w->current_index() == 0; }},
    };
    settle();
    {
        // If textChanged got through, typing would start the filter timer. The first pass would
        // then find it running, and with the 150 ms the search box sets instead of the 180 ms
        // expected here.
        const QSignalBlocker quiet(w->search_edit);  // the search runs only from its timer
        w->search_edit->setText("zz");
    }
    for (const auto &t : timers) {
        ASSERT_NE(t.timer, nullptr);
        EXPECT_EQ(t.timer->parent(), w.get());
        EXPECT_FALSE(t.timer->isActive()) << t.slot;
        EXPECT_EQ(t.timer->isSingleShot(), t.single_shot) << t.slot;
        // The -1 in the table means that no interval is compared. It is used for the sleep timer,
        // which the test does not hold to a starting value.
        if (t.interval >= 0) {
            EXPECT_EQ(t.timer->interval(), t.interval) << t.slot;
        }
    }
    // Each reaches its one slot.
    for (const auto &t : timers) {
        // The row is added only for the last timer. Earlier entries count on an empty list: the
        // filter's "0 of 0" and the message that no playable files were found would both come out
        // differently with a file in it.
        if (t.timer == w->_error_retry_timer)
            w->model->append_entries({store::make_entry(testsupport::media_file("tone.wav"))});
        // True for hide_timer alone, so each other slot runs as in a normal window. The pointer
        // poll depends on that, because it stops itself only outside fullscreen.
        w->_is_fullscreen = t.timer == w->hide_timer;  // the only state in which it runs
        // A value is planted so that the check for an empty _fs_cursor_last can succeed only if
        // the slot has cleared it.
        w->_fs_cursor_last = QPoint(1, 1);
        // start(0) replaces the interval and fires on the next event loop turn, so the 20 second
        // timer need not be waited out. A repeating timer then fires on every turn until it is
        // stopped.
        t.timer->start(0);
        EXPECT_TRUE(QTest::qWaitFor(t.effect, 5000)) << t.slot;
        t.timer->stop();
        // A slot that starts playback also starts the metrics poll. Left running, it would go on
        // repainting while the next timer is being watched.
        w->track_timer->stop();
    }
    w->_is_fullscreen = false;
}

// Checks the focus policies first and then tries them with real clicks. Shortcuts and typing go to
// the focused widget, so a button that took the focus on a click would draw keys away from the
// list or the search box.
TEST(WindowBuild, ButtonsTakeTheFocusByTabOnly)
{
    auto w = window_with();
    // findChildren searches the whole tree, so a button added anywhere in the window must have the
    // Tab policy too, or this loop fails.
    for (QPushButton *button : w->findChildren<QPushButton *>())
        EXPECT_EQ(button->focusPolicy(), Qt::TabFocus) << button->text().toStdString();
    for (QCheckBox *box : w->findChildren<QCheckBox *>())
        EXPECT_EQ(box->focusPolicy(), Qt::TabFocus) << box->text().toStdString();
    EXPECT_EQ(w->speed_combo->focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(w->progress_slider->focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(w->volume_slider->focusPolicy(), Qt::TabFocus);
    // StrongFocus accepts both Tab and clicks. The video surface can thus be clicked to bring the
    // focus back to it, unlike the buttons.
    EXPECT_EQ(w->video->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(w->welcome_widget->btn_files->focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(w->video->nextInFocusChain(), w->previous_button);

    // A click on a button leaves the focus where it was.
    ASSERT_TRUE(shown_active(w.get()));
    w->search_edit->setFocus();
    // setFocus() takes full effect only in an active window. The assert confirms the starting
    // point, without which the check after the clicks would prove nothing.
    ASSERT_EQ(QApplication::focusWidget(), w->search_edit);
    // A simulated mouse press is needed here. Calling click() on the button would emit its signals
    // without going through Qt's focus handling for the mouse.
    QTest::mouseClick(w->previous_button, Qt::LeftButton);
    QTest::mouseClick(w->shuffle_checkbox, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), w->search_edit)
        << QApplication::focusWidget()->metaObject()->className();
}

// Works through a table of controls on a single window. Each row acts and is checked before the
// next, and many rows start from what earlier ones left: the playing row, the paused engine, the
// filter, the emptied list. Moving or removing a row can therefore break later ones.
TEST(WindowBuild, EachControlReachesItsMethod)
{
    auto w = window_with();
    settle();

    // Three files for the transport; shuffle off, so the rows follow in order.
    std::vector<store::PlaylistEntry> entries;
    for (const char *name : {"tone.wav", "tagged.mp3", "clip.mp4"})
        entries.push_back(store::make_entry(testsupport::media_file(name)));
    w->model->append_entries(entries);
    // Sets the field alone and leaves the checkbox ticked. The shuffle row further down depends on
    // this mismatch and sets the field back before it clicks.
    w->shuffle_enabled = false;
    const auto playing_row = [&](int row) {
        return [&w, row] {
            // The poll stays quiet here: it would report itself into later rows.
            const bool poll = !w->player || w->track_timer->isActive();
            // The poll running is taken as the sign that playback was started, so it is read
            // before this line stops it. A second call without a new start in between would return
            // false when there is an engine.
            w->track_timer->stop();
            return w->current_index() == row && poll;
        };
    };
    const auto chosen = [&](int row) { w->playlist->setCurrentIndex(w->model->index(row, 0)); };
    // The clock of a paused engine stands a little before the spot, by the
    // sound it has buffered.
    const auto clock_near = [&](double seconds) {
        // The margin of 0.4 s keeps the two tested spots apart: for 1.0 a clock between 0.6 and
        // 1.4 passes, for 0.0 one below 0.4. While the engine has no position the optional is
        // empty and the wait goes on.
        return !w->player || QTest::qWaitFor([&] {
            const std::optional<double> pos = player::get_double(w->player, "time-pos").value;
            return pos && std::abs(*pos - seconds) < 0.4;
        }, 5000);
    };

    // The menu a control opened: a direct child of the window, shown.
    const auto open_menu = [&]() -> QMenu * {
        // Searching direct children only leaves submenus out, since those belong to their menu.
        // The visibility test skips menus that were closed but still exist.
        for (QMenu *menu : w->findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
            if (menu->isVisible())
                return menu;
        }
        return nullptr;
    };
    // Reading the texts also closes the menu, so a second call finds none and returns an empty
    // list. An effect that needs two texts must keep the result in a variable, as the tracks and
    // sleep rows do.
    const auto menu_texts = [&] {
        QStringList texts;
        if (QMenu *menu = open_menu()) {
            for (const QAction *action : menu->actions())
                texts << action->text();
            menu->close();
        }
        return texts;
    };
    // value(0) gives an empty string when no menu is open, so the check fails cleanly instead of
    // reading past the end of the list.
    const auto video_menu_open = [&] { return menu_texts().value(0).endsWith(" (Space)"); };
    QString asked;  // the title of the question a control opened
    QString warning;  // the title and text of a message box answered
    // A control reaches its method, which shows its `effect`.
    const struct {
        // Here too the method name only labels a failure. The act and the effect are kept apart so
        // that an effect can wait for the engine after the control has returned.
        std::function<void()> act;
        const char *method;
        std::function<bool()> effect;
    } controls[] = {
        {[&] { w->play_button->click(); },
         "play_or_resume",
         [&] {
             const bool pause_shown = w->play_button->accessibleName() == QLatin1String("Pause");
             return !w->player || (playing_row(0)() && pause_shown);
         }},
        {[&] { w->next_button->click(); }, "next_track", playing_row(1)},
        {[&] { w->previous_button->click(); }, "previous_track", playing_row(0)},
        {[&] {
             // The tracks need a loaded file; without an engine the button says so.
             if (w->player) {
                 // The file counts as loaded once the engine no longer reports itself idle. A
                 // failed read gives an empty optional, which does not equal false, so it keeps
                 // the wait going instead of ending it.
                 EXPECT_TRUE(QTest::qWaitFor(
                     [&] { return player::get_flag(w->player, "idle-active").value == false; }, 10000));
             }
             w->tracks_button->click();
         },
         "show_context_menu",
         [&] {
             if (!w->player)
                 return w->status_label->text().startsWith("Start playing something first");
             const QStringList texts = menu_texts();
             // last() must not be called on an empty list, so the isEmpty() test has to stand
             // first.
             return !texts.isEmpty() && texts.last() == "Fullscreen (F)";
         }},
        {[&] { w->sleep_button->click(); }, "show_sleep_menu",
         [&] {
             const QStringList texts = menu_texts();
             return texts.value(0) == "Off" && texts.contains("2 hours");
         }},
        {[&] { w->contrast_button->click(); }, "_toggle_high_contrast",
         [&] { return w->_high_contrast && w->status_label->text() == "High contrast theme is on."; }},
        {[&] { w->playlist_toggle_button->click(); }, "_toggle_fs_playlist",
         [&] { return !w->_panel_wanted && w->right_panel->isHidden(); }},
        {[&] { w->playlist_toggle_button->click(); }, "_toggle_fs_playlist",
         [&] { return w->_panel_wanted && !w->right_panel->isHidden(); }},
        {[&] { w->fullscreen_button->click(); }, "_toggle_fullscreen",
         [&] { return w->_is_fullscreen && w->control_panel_widget->parentWidget() == w.get(); }},
        {[&] {
             w->fullscreen_button->click();
             // The re-layouts the window's show and resizes defer run in these turns.
             for (int turn = 0; turn < 10; ++turn)
                 QCoreApplication::processEvents();
         },
         "_toggle_fullscreen",
         [&] { return !w->_is_fullscreen && w->control_panel_widget->parentWidget() == w->left_panel; }},
        {[&] { w->scan_cancel_button->click(); }, "cancel_scan", [&] { return w->_scan_job == 1; }},
        {[&] { w->speed_combo->setCurrentText("1.5x"); },
         "change_speed",
         [&] { return !w->player || player::get_double(w->player, "speed").value == 1.5; }},
        // Paused, the engine's clock moves only by the seeks.
        {[&] {
             // A seek needs a file that has started.
             EXPECT_TRUE(QTest::qWaitFor([&] { return !w->player || player::get_double(w->player, "time-pos").value; }, 5000));
             player::set_property(w->player, "pause", true);
             // The slider's signals are emitted directly, which reaches the connected slots
             // without having to aim a mouse at the handle. The three scrubbing rows belong
             // together: press, move to 1, release at 0.
             emit w->progress_slider->sliderPressed();
         },
         "_start_scrubbing", [&] { return w->_is_scrubbing; }},
        {[&] { emit w->progress_slider->sliderMoved(1); }, "slider_user_scrubbed", [&] { return clock_near(1.0); }},
        {[&] {
             // The poll is stopped in these rows, so the range is set by hand. The move before
             // left the clock near 1.0; only a seek on release brings it back to 0.0.
             w->progress_slider->setRange(0, 2);
             w->progress_slider->setValue(0);
             emit w->progress_slider->sliderReleased();
         },
         "_stop_scrubbing", [&] { return !w->_is_scrubbing && clock_near(0.0); }},
        {[&] { emit w->video->customContextMenuRequested({5, 5}); }, "show_video_menu", video_menu_open},
        {[&] { emit w->audio_art_label->customContextMenuRequested({5, 5}); }, "show_video_menu", video_menu_open},
        {[&] {
             // Armed before the signal goes out, because the slot opens the file dialog inside the
             // emit and something must already be waiting to close it.
             cancel_next_dialog(w.get());
             emit w->welcome_widget->add_files_requested();
         },
         "choose_files", [&] { return last_dialog().caption == "Select Media Files"; }},
        {[&] {
             cancel_next_dialog(w.get());
             emit w->welcome_widget->add_folder_requested();
         },
         "choose_folder", [&] { return last_dialog().caption == "Select media folder"; }},
        {[&] { w->search_edit->setText("abc"); }, "_schedule_filter",
         [&] { return w->_filter_timer->isActive() && w->_filter_timer->interval() == 150; }},
        // No match: the search runs at once and row 0 plays on.
        {[&] { emit w->search_edit->returnPressed(); }, "_play_first_visible",
         [&] {
             return !w->_filter_timer->isActive() && w->model->query_words() == QStringList({"abc"})
                 && w->search_edit->text() == "abc" && w->current_index() == 0;
         }},
        {[&] { w->kind_buttons.at(QStringLiteral("audio"))->click(); }, "set_kind_filter",
         [&] { return w->model->kind() == "audio" && w->playlist_count_label->text() == "0 of 3"; }},
        {[&] { w->kind_buttons.at(QStringLiteral("audio"))->click(); }, "set_kind_filter",  // again, still checked
         [&] { return w->model->kind() == "audio" && w->kind_buttons.at(QStringLiteral("audio"))->isChecked(); }},
        {[&] {
             // No event loop turn lies between the clicks and the check. The emptied search text
             // must therefore count as soon as All is clicked, without the filter timer having
             // run.
             w->search_edit->clear();
             w->kind_buttons.at(std::nullopt)->click();
         },
         "set_kind_filter", [&] { return !w->model->filtered() && w->playlist_count_label->text() == "3 items"; }},
        {[&] {
             chosen(2);
             emit w->playlist->doubleClicked(w->model->index(2, 0));
         },
         "play_selected_item", playing_row(2)},
        {[&] {
             chosen(1);
             emit w->playlist->play_requested();
         },
         "play_selected_item", playing_row(1)},
        // The playing row goes: the row after it plays in its place.
        {[&] { emit w->playlist->remove_requested(); }, "remove_from_playlist",
         [&] {
             // Traced through: row 1 of three is playing and is removed, so the store shrinks to
             // 2. The file from row 2 moves up to row 1 and plays there; the index stays the same
             // while the path changes.
             return w->store.size() == 2 && w->store.path(1) == testsupport::media_file("clip.mp4")
                 && playing_row(1)();
         }},
        {[&] {
             // Answered No: the test's media stay where they are.
             w->system_calls.recycle_bin_available = [](const QString &) { return true; };
             // The answer is arranged before the signal, since the question is modal and the emit
             // does not return until it is closed. Rejecting it is the No, and the title kept in
             // asked shows that the question really came up.
             testsupport::answer_next_modal<CustomConfirmDialog>([&asked](CustomConfirmDialog *dialog) {
                 asked = dialog->windowTitle();
                 dialog->reject();
             });
             emit w->playlist->delete_requested();
         },
         "delete_selected_file",
         [&] { return asked == "Delete File" && QFileInfo::exists(testsupport::media_file("tagged.mp3")); }},
        {[&] { emit w->playlist->customContextMenuRequested({1, 1}); }, "show_playlist_menu",
         [&] { return menu_texts().contains("Sort the playlist"); }},
        {[&] { w->add_media_button->click(); }, "show_add_media_menu",
         [&] { return menu_texts().value(0) == "Add files...  (Ctrl+O)"; }},
        {[&] { w->clear_playlist_button->click(); },
         "clear_playlist",
         [&] {
             return w->store.empty()
                 && w->status_label->text() == "Playlist cleared. Drag & drop files to start again.";
         }},
        // Nothing to remove: the warning.
        {[&] {
             // Title and text are joined into one string so that the effect can compare both at
             // once. The message box is modal as well, so its answer is armed before the click.
             testsupport::answer_next_modal<QMessageBox>([&](QMessageBox *box) {
                 warning = box->windowTitle() + ": " + box->text();
                 box->accept();
             });
             w->remove_from_list_button->click();
         },
         "remove_from_playlist", [&] { return warning == "Remove from List: Please select a file to remove."; }},
        {[&] {
             // Brings the field back in line with the box, which is still ticked. One click then
             // switches shuffle off, and the planted path shows that the play history is cleared
             // along with it.
             w->shuffle_enabled = true;
             w->_history = QStringList({"/m/x.mp3"});
             w->shuffle_checkbox->click();
         },
         "set_shuffle", [&] { return !w->shuffle_enabled && w->_history.isEmpty(); }},
        {[&] { w->loop_button->click(); }, "cycle_loop_mode",
         [&] { return w->_loop_mode == "one" && w->loop_button->text() == "Loop: One"; }},
        {[&] { w->remove_played_checkbox->click(); }, "_remove_played_toggled",
         [&] { return w->settings.remove_played; }},
        {[&] { w->startup_checkbox->click(); },
         "toggle_startup",
         [&] {
             return QFileInfo::exists(ui::LINUX_DESKTOP_FILE()) &&
                    w->status_label->text() == QLatin1String("ORVO will now start when you sign in.");
         }},
        {[&] { emit w->_bridge->startup_done(true, "x"); },
         "_on_startup_result",
         [&] {
             // Emitting the bridge signal by hand runs the slot at once in this thread. Its
             // wording ends in "to Windows", unlike the text of the row before, so a status left
             // over from there cannot pass.
             return w->startup_checkbox->isChecked() && w->startup_checkbox->isEnabled() &&
                    w->status_label->text() == QLatin1String("ORVO will now start when you sign in to Windows.");
         }},
        {[&] { emit w->_bridge->sorted_ready(QList<int>{0}, 1, "name"); }, "_on_sorted_ready",
         [&] {
             // The result names one row, but the list was emptied by the clear row above. It no
             // longer fits and has to be refused; applying an outdated order would address rows
             // that are gone.
             return !w->_sort_busy
                    && w->status_label->text() == "The playlist changed while sorting - please sort again.";
         }},
        {[&] { emit w->_bridge->rows_sorted(std::make_shared<store::ReorderedRows>(), "name"); }, "_on_rows_sorted",
         [&] {
             return !w->_sort_busy
                    && w->status_label->text() == "The playlist changed while sorting - please sort again.";
         }},
        {[&] {
             w->_sleep_timer->start(0);
             // A single-shot timer turns inactive as it fires and calls its slot in the same
             // event. Once the wait returns, the slot has therefore already run.
             EXPECT_TRUE(QTest::qWaitFor([&] { return !w->_sleep_timer->isActive(); }, 5000));
         },
         "_sleep_timer_fired", [&] { return w->status_label->text() == "Sleep timer: playback paused."; }},
    };
    for (const auto &c : controls) {
        c.act();
        EXPECT_TRUE(c.effect()) << c.method;
    }
    EXPECT_TRUE(w->kind_buttons.at(std::nullopt)->isChecked());

    // The gear button opens the settings window, once.
    w->settings_button->click();
    // The pointer is asserted because the next line reads through it.
    ASSERT_FALSE(w->_settings_dialog.isNull());
    EXPECT_TRUE(w->_settings_dialog->isVisible());
    w->settings_button->click();
    // Counting the children shows that the second click used the open window again. A check of the
    // pointer alone would miss a second dialog that had replaced the first.
    EXPECT_EQ(w->findChildren<SettingsDialog *>().size(), 1);
    w->_settings_dialog->close();

    // The volume slider reaches the engine at once.
    w->volume_slider->setValue(35);
    EXPECT_EQ(w->volume_value_label->text(), "35%");
    // Read back without a wait: the slider's slot has to set the engine's volume before setValue()
    // returns.
    if (w->player) {
        EXPECT_EQ(player::get_double(w->player, "volume").value, 35.0);
    }
}

// Triggers the menu entries by their text. For each one a fresh menu is opened, the entry is
// looked up and triggered, the effect is checked, and the menu and queue are cleared for the next.
TEST(WindowBuild, MenuEntriesReachTheirMethods)
{
    auto w = window_with();
    settle();

    const auto playlist_menu = [&](std::vector<int> selected) {
        return [&w, selected = std::move(selected)] {
            // Entries that remove rows leave one or none, and the two-row list is then rebuilt.
            // The paths lead to no real files, which is why the delete entries answer that the
            // files no longer exist.
            if (w->store.size() != 2) {  // again after a removal
                w->model->clear();
                w->model->append_entries({store::make_entry("/m/a.mp3"), store::make_entry("/m/b.mp3")});
            }
            w->playlist->setCurrentIndex(w->model->index(0, 0));
            // The Select flag adds a row to the selection without clearing the rest. {0, 1} thus
            // selects both rows and gives the "2 items" wording, while {} leaves the menu to the
            // current row.
            for (const int row : selected)
                w->playlist->selectionModel()->select(w->model->index(row, 0), QItemSelectionModel::Select);
            w->show_playlist_menu(QPoint(-1, -1));  // on no row: the current row's menu
        };
    };
    const auto one_row = playlist_menu({});
    const auto two_rows = playlist_menu({0, 1});
    const auto queued_row = [&] {
        // The queue is filled before the menu is built, because the entry that takes a file out of
        // "Play next" is looked for in the menu of a queued file.
        w->queue = QStringList{"/m/a.mp3"};
        one_row();
    };
    const auto add_menu = [&] { w->add_media_button->click(); };
    // The modal window an entry runs is closed as soon as it shows.
    QString modal_seen;
    const auto add_menu_then_modal = [&] {
        add_menu();
        // Armed between opening the menu and triggering the entry. The entry's window is modal, so
        // trigger() would not come back without something to close it.
        testsupport::answer_next_modal<QDialog>(
            [&](QDialog *dialog) {
                modal_seen = QString::fromLatin1(dialog->metaObject()->className());
                dialog->reject();
            },
            w.get());
    };
    const auto ran_modal = [&](const char *class_name) {
        // std::exchange empties the name as it is read. Otherwise "HelpDialog" would still be
        // there for the next check if the About window failed to appear.
        return [&modal_seen, class_name] { return std::exchange(modal_seen, QString()) == QLatin1String(class_name); };
    };
    const auto settings_opened = [&] {
        const bool open = !w->_settings_dialog.isNull() && w->_settings_dialog->isVisible();
        // Closes the window as part of the check, so that it is not in the way of the entries that
        // follow.
        if (open)
            w->_settings_dialog->close();
        return open;
    };
    const auto plays_first_row = [&] { return w->current_index() == 0; };
    // A file picker comes up and is closed again without a choice.
    const auto picker_then = [](std::function<void()> open) {
        return [open] {
            // The application object is the context here, because this helper captures nothing and
            // so has no window at hand.
            cancel_next_dialog(QApplication::instance());
            open();
        };
    };
    const auto picked_in = [](const char *caption) {
        // Capturing the bare pointer is sound because the callers pass string literals, which live
        // as long as the program.
        return [caption] { return last_dialog().caption == QLatin1String(caption); };
    };
    const auto status_is = [&](const char *text) {
        return [&w, text] { return w->status_label->text() == QString::fromUtf8(text); };
    };
    const auto cleared = [&] {
        return w->store.empty()
            && w->status_label->text() == "Playlist cleared. Drag & drop files to start again.";
    };
    // An entry reaches its method, which shows its `effect`.
    const struct {
        std::function<void()> open;
        const char *entry;
        const char *method;
        std::function<bool()> effect;
    } entries[] = {
        {one_row, "Play", "play_selected_item", plays_first_row},
        {one_row, "Play next", "queue_next",
         [&] { return w->queue == QStringList({"/m/a.mp3"}) && status_is("Plays next: a.mp3")(); }},
        {one_row, "Remove from list (Delete)", "remove_from_playlist",
         [&] { return w->store.size() == 1 && status_is("Removed from list: a.mp3")(); }},
        {one_row, "Delete file... (Shift+Delete)", "delete_selected_file",
         [&] { return w->status_label->text() == "File no longer exists."; }},
        {picker_then(one_row), "Add files...", "choose_files", picked_in("Select Media Files")},
        {picker_then(one_row), "Add folder...", "choose_folder", picked_in("Select media folder")},
        {queued_row, "Remove from \"Play next\"", "_unqueue",
         [&] { return w->queue.isEmpty() && status_is("Removed from \"Play next\": a.mp3")(); }},
        {two_rows, "Play", "play_selected_item", plays_first_row},
        {two_rows, "Remove 2 items from list (Delete)", "remove_from_playlist",
         [&] { return w->store.empty() && status_is("Removed 2 items from the list (the files are kept)")(); }},
        {two_rows, "Delete 2 files... (Shift+Delete)", "delete_selected_file",
         [&] { return w->status_label->text() == "These files no longer exist."; }},
        {picker_then(add_menu), "Add files...  (Ctrl+O)", "choose_files", picked_in("Select Media Files")},
        {picker_then(add_menu), "Add folder...  (Ctrl+Shift+O)", "choose_folder", picked_in("Select media folder")},
        {add_menu, "High contrast theme", "set_high_contrast",
         [&] { return w->_high_contrast && w->status_label->text() == "High contrast theme is on."; }},
        {add_menu, "Settings...  (Ctrl+,)", "show_settings", settings_opened},
        {add_menu_then_modal, "Help  (F1)", "show_help", ran_modal("HelpDialog")},
        {add_menu_then_modal, "About ORVO", "show_about", ran_modal("AboutDialog")},
        {one_row, "Clear the playlist", "clear_playlist", cleared},  // last: the list is gone afterwards
    };
    for (const auto &e : entries) {
        e.open();
        QMenu *menu = nullptr;
        for (QMenu *child : w->findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible())
                menu = child;
        }
        ASSERT_TRUE(menu) << e.entry;
        QAction *action = nullptr;
        for (QAction *a : menu->actions()) {
            // The texts are compared whole, so "Play" does not pick "Play next". This also ties
            // each row to the right menu, since "Add files..." and "Add files...  (Ctrl+O)" differ
            // only in their endings.
            if (a->text() == QString::fromUtf8(e.entry))
                action = a;
        }
        ASSERT_TRUE(action) << e.entry;
        // Reset for every entry, so that a play check finds row 0 current only if this entry put
        // it there and not an earlier one.
        w->set_current_index(-1);
        action->trigger();
        EXPECT_TRUE(e.effect()) << e.entry << " (" << e.method << ")";
        // trigger() runs the action without the click that would normally dismiss the menu. Left
        // open, it would be a second visible menu when the next entry looks for its own.
        menu->close();
        // "Play next" leaves a.mp3 in the queue, which would give the next plain menu the wording
        // of a queued file.
        w->queue.clear();
    }
}

// Follows the work that construction puts off to later event loop turns: the overlay sizes, then
// the bar layout, then the media controls. Code that moves one of these calls must keep that
// order.
TEST(WindowBuild, DeferredCallsComeInTheirOrder)
{
    auto w = window_with();
    // The overlays are sized on the first turn, before the bar layout.
    w->video->resize(640, 360);
    // The window is not shown, and Qt holds back resize events for hidden widgets. The new size of
    // the video reaches the overlays through the deferred call that runs during this wait.
    QTest::qWait(1);
    EXPECT_EQ(w->welcome_widget->geometry(), QRect(0, 0, 640, 360));
    EXPECT_EQ(w->audio_art_label->geometry(), QRect(0, 0, 640, 360));
    // The media controls start last, after the bar layout: their note is
    // still empty once the bar's turn has come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_bar_mode.has_value(); }, 5000));
    EXPECT_TRUE(w->_media_controls_note.isEmpty());
    // The note is filled once the start has been tried, also when it failed, so the test can wait
    // for it instead of for an object that stays null here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->_media_controls_note.isEmpty(); }, 5000));
    // No session bus here: the desktop's controls cannot start.
    EXPECT_EQ(w->media_controls, nullptr);
    EXPECT_EQ(w->media_controls_status_text(),
              "Not available on this PC: media keys work while ORVO is the active window (details in orvo.log).");
}

// Uses values that differ from the defaults, so each check fails if its setting was not carried
// over: volume 60 instead of 100, shuffle off, remove played on, size "fill" instead of "fit".
TEST(WindowBuild, SavedSettingsReachTheWidgetsAtStart)
{
    auto w = window_with({{"volume", 60}, {"volume_boost", true}, {"shuffle", false},
                          {"remove_played", true}, {"video_size", QStringLiteral("fill")}});
    // A volume of 60 would fit under either limit, so the maximum is what shows that the boost
    // setting arrived.
    EXPECT_EQ(w->volume_slider->maximum(), 150);
    EXPECT_EQ(w->volume_slider->value(), 60);
    EXPECT_EQ(w->volume_value_label->text(), "60%");
    if (w->player) {
        EXPECT_EQ(player::get_double(w->player, "volume").value, 60.0);
        // The property is read as text, in which the engine writes a full panscan of 1 with six
        // decimals.
        EXPECT_EQ(player::get_text(w->player, "panscan").value, "1.000000");
    }
    EXPECT_FALSE(w->shuffle_checkbox->isChecked());
    EXPECT_TRUE(w->remove_played_checkbox->isChecked());
    EXPECT_EQ(w->_video_size, "fill");
    // The applying step runs the boxes' slots, as any change would.
    EXPECT_FALSE(w->shuffle_enabled);
    EXPECT_TRUE(w->settings.remove_played);
    EXPECT_EQ(w->status_label->text(), "Media player engine ready.");  // the size is applied without a word
}

// Builds three windows in turn, each in its own block, so that one is destroyed before the
// settings for the next are written.
TEST(WindowBuild, ResumeTableAndContrastFromTheSettings)
{
    const QString positions = settings::positions_path();
    {
        auto w = window_with({{"resume_long_files", true}, {"high_contrast", true}});
        EXPECT_TRUE(w->_high_contrast);
        EXPECT_TRUE(w->fullscreen_title_label->high_contrast);
        EXPECT_TRUE(w->welcome_widget->high_contrast());
        EXPECT_EQ(w->contrast_button->accessibleName(), "High contrast theme, on");
    }
    // With the option on, stored places are read and the file stays.
    settings::save_settings(object_of({{"resume_long_files", true}}));
    QFile file(positions);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"/music/long.flac": [600, 1.5]})");
    // Closing flushes the buffered text to disk; the window made next reads the file by its path.
    file.close();
    {
        // Built directly and not through window_with, because that helper forgets the stored
        // places and the file just written would be lost before the window could read it.
        auto w = std::make_unique<MediaWindow>();
        EXPECT_FALSE(w->_positions.empty());
        EXPECT_TRUE(QFile::exists(positions));
    }
    // With it off, they are forgotten and the file goes.
    settings::save_settings(json::Object());
    {
        auto w = std::make_unique<MediaWindow>();
        // Forgetting happens while the window is built, since no event loop turn has run. Contrast
        // is off again as well: the empty object left nothing of the earlier settings in force.
        EXPECT_TRUE(w->_positions.empty());
        EXPECT_FALSE(QFile::exists(positions));
        EXPECT_FALSE(w->_high_contrast);
    }
}

TEST(WindowBuild, FirstSizeFitsTheScreenAndSplitsThreeToOne)
{
    auto w = window_with();
    // The expected place comes from the same function and from the window's own screen, so the
    // test holds whatever screen size the platform offers.
    const ui::FirstPlacement place = ui::first_placement(w->screen()->availableGeometry());
    EXPECT_EQ(w->size(), place.geometry.size());
    EXPECT_EQ(w->pos(), place.geometry.topLeft());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // Splitter sizes mean something only after the layout has run, hence the wait for the window
    // to be exposed before they are taken as the starting point.
    const QList<int> sizes = w->splitter->sizes();
    ASSERT_EQ(sizes.size(), 2);
    // Widening gives the video side three quarters of the extra width.
    const int before_video = sizes.at(0);
    const int before_list = sizes.at(1);
    w->resize(w->width() + 400, w->height());
    QCoreApplication::processEvents();
    // Of the 400 px added, 3/4 is 300 and 1/4 is 100. The margin of 3 px allows for rounding. Only
    // the growth follows this ratio; the starting widths also depend on the panels' minimum sizes.
    EXPECT_NEAR(w->splitter->sizes().at(0) - before_video, 300, 3);
    EXPECT_NEAR(w->splitter->sizes().at(1) - before_list, 100, 3);
}

// Takes the panel through hiding and showing, and then checks that asking for a panel that is
// already open leaves its width alone.
TEST(WindowBuild, ThePanelHidesForOneFileAndComesBackWide)
{
    auto w = window_with();
    ASSERT_TRUE(shown_active(w.get()));
    w->search_edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w->search_edit);
    // The second argument marks the hiding as automatic, which sets _panel_auto_hidden. Showing
    // the panel again has to clear that mark.
    w->set_playlist_panel(false, true);
    EXPECT_FALSE(w->right_panel->isVisible());
    EXPECT_TRUE(w->_panel_auto_hidden);
    EXPECT_FALSE(w->_panel_wanted);
    EXPECT_EQ(QApplication::focusWidget(), w->video);  // the focus left the hidden panel
    w->set_playlist_panel(true);
    EXPECT_TRUE(w->right_panel->isVisible());
    EXPECT_FALSE(w->_panel_auto_hidden);
    // A panel the user made wider keeps its width (the window wide enough
    // for the bar's smallest layout beside it).
    w->resize(1200, 700);
    QTest::qWait(20);
    const int total = w->splitter->sizes().at(0) + w->splitter->sizes().at(1);
    // The two sizes add up to the old total, so only the handle moves and the splitter has nothing
    // to redistribute. A total of 1194, for example, becomes 874 and 320.
    w->splitter->setSizes({total - 320, 320});
    w->set_playlist_panel(true);
    EXPECT_EQ(w->splitter->sizes().at(1), 320);
}
