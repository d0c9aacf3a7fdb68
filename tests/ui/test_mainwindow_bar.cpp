// The control bar's three layouts on a shown window (offscreen): the sizes,
// texts and places each layout gives, the choice for the width the bar gets,
// and switching the high-contrast look with the follow switch.
#include "ui/mainwindow.h"

#include "core/settings.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);


constexpr int WAIT_MS = 10000;

// A shown window with the given settings saved, its playlist panel hidden
// so that the control bar takes the whole width; its first bar layout done.
std::unique_ptr<MediaWindow> shown_window(const std::vector<json::Member> &saved = {})
{
    json::Object object;
    for (const auto &[name, value] : saved)
        object.set(name, value);
    settings::save_settings(object);
    auto w = std::make_unique<MediaWindow>();
    w->system_high_contrast = [] { return false; };
    w->set_playlist_panel(false);
    w->resize(1100, 600);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->_bar_mode.has_value(); }, WAIT_MS));
    return w;
}

// Resizes the window until the bar's host is `px` wide.
void set_host_width(MediaWindow &w, int px)
{
    for (int tries = 0; tries < 5 && w.controls_host->width() != px; ++tries) {
        w.resize(w.width() + px - w.controls_host->width(), w.height());
        QApplication::processEvents();
        QTest::qWait(10);
    }
    ASSERT_EQ(w.controls_host->width(), px);
    QApplication::processEvents();  // the zero-delay decision after the resize
}

// Whether the tools box stands right after the Next button in the control row.
bool tools_after_next(const MediaWindow &w)
{
    const int next = w.controls_layout->indexOf(w.next_button);
    return next >= 0 && w.controls_layout->indexOf(w.tools_box) == next + 1;
}

// The wide and compact needs the window measured.
std::pair<int, int> needs(const MediaWindow &w)
{
    return {w._bar_widths->at("wide"), w._bar_widths->at("compact")};
}

QString saved_text(const char *key)
{
    const json::Object file = settings::load_settings();
    const json::Value *value = file.find(QString::fromLatin1(key));
    if (!value)
        return QStringLiteral("missing");
    return value->as_bool() ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

// ---- The layouts -------------------------------------------------------------------

TEST(BarLayouts, EachLayoutSetsItsSizesTextsAndPlaces)
{
    auto w = shown_window();
    const struct {
        const char *mode;
        bool fullscreen;
        double k;
        int volume, right, prev, play, next;
        bool texts, tools_in_row2;
    } cases[] = {
        {"wide", false, 1.0, 175, 175, 104, 140, 104, true, false},
        {"compact", false, 1.0, 130, 130, 48, 64, 48, false, false},
        {"narrow", false, 1.0, 150, 148, 48, 64, 48, false, true},
        // Floating over fullscreen video the right box keeps room for its three buttons.
        {"wide", true, 1.0, 175, 175, 104, 140, 104, true, false},
        {"compact", true, 1.0, 130, 148, 48, 64, 48, false, false},
        {"narrow", true, 1.0, 150, 148, 48, 64, 48, false, true},
        // A TV scale of 1.5: 175 x 1.5 = 262.5 goes to the even 262.
        {"wide", false, 1.5, 262, 262, 156, 210, 156, true, false},
        {"compact", true, 1.5, 195, 222, 72, 96, 72, false, false},
        {"narrow", false, 1.5, 225, 222, 72, 96, 72, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.fullscreen ? " fullscreen" : "") + " k=" + std::to_string(c.k));
        w->_is_fullscreen = c.fullscreen;
        w->_fs_scale = c.k;
        w->_apply_bar_mode(c.mode);
        EXPECT_EQ(w->_bar_mode, c.mode);
        EXPECT_EQ(w->volume_box->minimumWidth(), c.volume);
        EXPECT_EQ(w->volume_box->maximumWidth(), c.volume);
        EXPECT_EQ(w->right_box->minimumWidth(), c.right);
        EXPECT_EQ(w->right_box->maximumWidth(), c.right);
        EXPECT_EQ(w->previous_button->minimumWidth(), c.prev);
        EXPECT_EQ(w->play_button->minimumWidth(), c.play);
        EXPECT_EQ(w->next_button->minimumWidth(), c.next);
        EXPECT_EQ(w->previous_button->text(), c.texts ? "Prev" : "");
        EXPECT_EQ(w->play_button->text(), c.texts ? "Play" : "");
        EXPECT_EQ(w->next_button->text(), c.texts ? "Next" : "");
        EXPECT_EQ(w->play_button->accessibleName(), "Play");
        EXPECT_EQ(w->tools_row_layout->indexOf(w->tools_box) == 1, c.tools_in_row2);
        EXPECT_EQ(tools_after_next(*w), !c.tools_in_row2);
        EXPECT_EQ(w->tools_row->isVisibleTo(w.get()), c.tools_in_row2);
    }
    w->_is_fullscreen = false;
    w->_fs_scale = 1.0;

    // The play button keeps its state through a change of layout: "Pause"
    // in the wide layout, the icon alone in the others.
    w->_set_play_ui(true);
    w->_apply_bar_mode("compact");
    EXPECT_EQ(w->play_button->text(), "");
    EXPECT_EQ(w->play_button->accessibleName(), "Pause");
    w->_apply_bar_mode("wide");
    EXPECT_EQ(w->play_button->text(), "Pause");
}

TEST(BarLayouts, TheToolsBoxMovesOnceAndComesBackAfterNext)
{
    auto w = shown_window();
    w->_apply_bar_mode("wide");
    const int row_items = w->controls_layout->count();
    w->_apply_bar_mode("narrow");
    w->_apply_bar_mode("narrow");
    EXPECT_EQ(w->tools_row_layout->count(), 3);  // stretch, tools box, stretch
    EXPECT_EQ(w->tools_row_layout->indexOf(w->tools_box), 1);
    EXPECT_EQ(w->controls_layout->count(), row_items - 1);
    EXPECT_EQ(w->controls_layout->indexOf(w->tools_box), -1);

    w->_apply_bar_mode("compact");
    EXPECT_TRUE(tools_after_next(*w));
    EXPECT_EQ(w->controls_layout->count(), row_items);
    EXPECT_EQ(w->tools_row_layout->count(), 2);
    w->_apply_bar_mode("wide");
    w->_apply_bar_mode("compact");
    EXPECT_TRUE(tools_after_next(*w));
    EXPECT_EQ(w->controls_layout->count(), row_items);
    // Shown again once the layout has taken it back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->tools_box->isVisible(); }, WAIT_MS));
}

TEST(BarLayouts, TheNeedsGrowWithTheTvScale)
{
    auto w = shown_window();
    w->_apply_bar_mode("wide");
    w->_bar_widths.reset();
    w->_measure_bar();
    const auto [wide1, compact1] = needs(*w);
    // The measured parts: the three transport buttons with text, without, and the tools.
    const int s = w->controls_layout->spacing();
    EXPECT_EQ(s, 8);
    const int tools = w->tools_box->sizeHint().width();
    EXPECT_GT(wide1, 494 + tools + 8 * s);
    EXPECT_GT(compact1, 320 + tools + 8 * s);
    EXPECT_GT(wide1 - 494, compact1 - 320);  // the texts need room
    // The need is made of the row's fixed parts and what the buttons ask
    // for with their widest texts ("Pause" for Play) and with none.
    const QStringList texts = {"Prev", "Pause", "Next"};
    QPushButton *const transport[] = {w->previous_button, w->play_button, w->next_button};
    int with_text = 0;
    int icons_only = 0;
    for (int i = 0; i < 3; ++i) {
        transport[i]->setText(texts.at(i));
        with_text += std::max(transport[i]->minimumSizeHint().width(), transport[i]->sizeHint().width());
        transport[i]->setText(QString());
        icons_only += transport[i]->sizeHint().width();
    }
    w->_apply_bar_mode("wide");
    EXPECT_EQ(wide1, 494 + with_text + tools + 8 * s);
    EXPECT_EQ(compact1, 320 + icons_only + tools + 8 * s);
    // The borrowed texts are back.
    w->_measure_bar();
    EXPECT_EQ(w->previous_button->text(), "Prev");
    EXPECT_EQ(w->play_button->text(), "Play");
    EXPECT_EQ(w->next_button->text(), "Next");

    w->_fs_scale = 1.5;
    w->_measure_bar();
    const auto [wide15, compact15] = needs(*w);
    EXPECT_EQ(wide15 - wide1, 741 - 494);
    EXPECT_EQ(compact15 - compact1, 480 - 320);
    w->_fs_scale = 1.0;
}

TEST(BarLayouts, TheWidthChoosesTheLayoutWithHysteresis)
{
    auto w = shown_window();
    const auto [wide, compact] = needs(*w);
    ASSERT_GT(wide, compact);
    const struct {
        int width;
        const char *mode;
    } steps[] = {
        {wide + 16, "wide"},     {wide, "wide"},           {wide - 1, "compact"},     {wide + 15, "compact"},
        {wide + 16, "wide"},     {compact - 1, "narrow"},  {compact + 15, "narrow"},  {compact + 16, "compact"},
        {compact, "compact"},    {compact - 1, "narrow"},  {wide + 15, "compact"},    {compact - 1, "narrow"},
        {wide + 16, "wide"},
    };
    for (const auto &step : steps) {
        set_host_width(*w, step.width);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->_bar_mode == step.mode; }, 2000))
            << step.width << " gave " << w->_bar_mode.value_or("none").toStdString() << ", not " << step.mode;
    }

    // The first decision, and the first after a TV-scale change, uses no hysteresis.
    set_host_width(*w, compact + 5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->_bar_mode == "compact"; }, 2000));
    w->_bar_mode.reset();
    w->_update_bar_mode();
    EXPECT_EQ(w->_bar_mode, "compact");
    w->_bar_mode.reset();
    set_host_width(*w, wide);
    w->_bar_mode.reset();
    w->_update_bar_mode();
    EXPECT_EQ(w->_bar_mode, "wide");
}

TEST(BarLayouts, ANewDecisionTouchesTheWidgetsOnlyWhenTheLayoutChanges)
{
    auto w = shown_window();
    const auto [wide, compact] = needs(*w);
    set_host_width(*w, wide + 40);
    ASSERT_EQ(w->_bar_mode, "wide");
    // Marks that a new application of the layout would overwrite.
    w->previous_button->setText("marked");
    w->volume_box->setFixedWidth(99);
    w->_update_bar_mode();
    set_host_width(*w, wide + 20);
    EXPECT_EQ(w->previous_button->text(), "marked");
    EXPECT_EQ(w->volume_box->width(), 99);
    w->_apply_bar_mode("wide");
    EXPECT_EQ(w->previous_button->text(), "Prev");
}

TEST(BarLayouts, WhileClosingNothingChanges)
{
    auto w = shown_window();
    const auto [wide, compact] = needs(*w);
    set_host_width(*w, wide + 40);
    ASSERT_EQ(w->_bar_mode, "wide");
    w->_closing = true;
    w->_bar_widths.reset();
    set_host_width(*w, compact - 50);
    QTest::qWait(20);
    w->_update_bar_mode();
    EXPECT_EQ(w->_bar_mode, "wide");
    EXPECT_FALSE(w->_bar_widths.has_value());
    EXPECT_EQ(w->previous_button->text(), "Prev");
    w->_closing = false;
}

TEST(BarLayouts, AFloatingBarIsPlacedOnceMoreAfterEachLayout)
{
    auto w = shown_window();
    QTest::qWait(50);
    // The bar floats over the video as a child of the window itself.
    const QSize size = w->size();
    w->left_layout->removeWidget(w->control_panel_widget);
    w->control_panel_widget->setParent(w.get());
    w->control_panel_widget->show();
    QTest::qWait(20);
    ASSERT_EQ(w->size(), size);
    // Put aside by hand: the next layout puts it back at the bottom edge.
    w->control_panel_widget->setGeometry(5, 5, 320, 40);
    w->_apply_bar_mode("compact");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const int h = w->control_panel_widget->sizeHint().height();
            return w->control_panel_widget->geometry() == QRect(0, size.height() - h, size.width(), h);
        },
        5000));
}

TEST(BarLayouts, AWiderThemeCanNarrowTheBarWithoutAResize)
{
    auto w = shown_window();
    w->set_high_contrast(false);
    QTest::qWait(20);
    w->_bar_widths.reset();
    w->_measure_bar();
    const int wide = needs(*w).first;
    set_host_width(*w, wide);
    w->_bar_mode.reset();
    w->_update_bar_mode();
    ASSERT_EQ(w->_bar_mode, "wide");
    // The high-contrast buttons have thicker borders.
    w->set_high_contrast(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->_bar_mode == "compact"; }, 2000))
        << w->_bar_mode.value_or("none").toStdString();
    EXPECT_GT(needs(*w).first, wide);
    EXPECT_EQ(w->controls_host->width(), wide);
    w->set_high_contrast(false);
}

// ---- High contrast ------------------------------------------------------------------

TEST(HighContrast, SwitchingRenewsEveryPartOfTheLook)
{
    auto w = shown_window();
    w->set_high_contrast(true);
    EXPECT_TRUE(w->_high_contrast);
    EXPECT_EQ(saved_text("high_contrast"), "true");
    EXPECT_TRUE(w->settings.high_contrast);
    EXPECT_EQ(qApp->styleSheet(), theme::stylesheet(true));
    EXPECT_EQ(w->status_label->text(), "High contrast theme is on.");
    EXPECT_TRUE(w->welcome_widget->high_contrast());
    EXPECT_TRUE(w->fullscreen_title_label->high_contrast);
    w->model->append_entries({store::make_entry("/m/a.mp3")});
    w->set_current_index(0);
    EXPECT_EQ(w->model->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor("#ffff00"));
    EXPECT_EQ(w->contrast_button->icon().cacheKey(),
              theme::make_icon("contrast", "#ffff00", ui::ICON_PX).cacheKey());
    EXPECT_EQ(w->contrast_button->toolTip(), "High contrast theme (on/off)\nNow: On");
    EXPECT_EQ(w->contrast_button->accessibleName(), "High contrast theme, on");
    // Every icon in the high-contrast white.
    const QString white = theme::icon_color(true);
    const std::pair<QPushButton *, const char *> icons[] = {
        {w->previous_button, "prev"},     {w->next_button, "next"},         {w->tracks_button, "subtitles"},
        {w->settings_button, "settings"}, {w->playlist_toggle_button, "playlist"}, {w->fs_close_button, "close"},
        {w->sleep_button, "clock"},       {w->fullscreen_button, "fullscreen"},
    };
    for (const auto &[button, kind] : icons)
        EXPECT_EQ(button->icon().cacheKey(), theme::make_icon(kind, white, ui::ICON_PX).cacheKey()) << kind;
    EXPECT_EQ(w->play_button->icon().cacheKey(), theme::make_icon("play", "#000000", ui::ICON_PX).cacheKey());
    EXPECT_EQ(w->loop_button->icon().cacheKey(), theme::make_icon("loop", white, 16).cacheKey());
    EXPECT_EQ(w->volume_label->pixmap().toImage(),
              theme::make_icon("volume", white, ui::ICON_PX).pixmap(ui::ICON_PX, ui::ICON_PX).toImage());
    // The bar is measured again on the next turn.
    EXPECT_FALSE(w->_bar_widths.has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->_bar_widths.has_value(); }, WAIT_MS));

    // The same value again renews it all, the saved key and the status too.
    settings::update_settings({{"high_contrast", false}});
    w->status_label->clear();
    w->set_high_contrast(true);
    EXPECT_EQ(saved_text("high_contrast"), "true");
    EXPECT_EQ(w->status_label->text(), "High contrast theme is on.");

    // The contrast button flips it.
    w->contrast_button->click();
    EXPECT_FALSE(w->_high_contrast);
    EXPECT_EQ(saved_text("high_contrast"), "false");
    EXPECT_EQ(qApp->styleSheet(), theme::stylesheet(false));
    EXPECT_EQ(w->status_label->text(), "High contrast theme is off.");
    EXPECT_FALSE(w->welcome_widget->high_contrast());
    EXPECT_FALSE(w->fullscreen_title_label->high_contrast);
    EXPECT_EQ(w->model->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor("#19c8e6"));
    EXPECT_EQ(w->contrast_button->icon().cacheKey(),
              theme::make_icon("contrast", "#e6e6e6", ui::ICON_PX).cacheKey());
    EXPECT_EQ(w->contrast_button->accessibleName(), "High contrast theme, off");
    EXPECT_EQ(w->next_button->icon().cacheKey(), theme::make_icon("next", "#e6e6e6", ui::ICON_PX).cacheKey());
}

// Every one of "+ Add Media", "Clear" and "Remove" as wide as its whole text needs.
bool list_buttons_whole(const MediaWindow &w)
{
    for (const QPushButton *button : {w.add_media_button, w.clear_playlist_button, w.remove_from_list_button}) {
        if (button->width() < button->sizeHint().width())
            return false;
    }
    return true;
}

TEST(HighContrast, TheListButtonsStayWholeAtStartAndAfterASwitch)
{
    // The high-contrast buttons are semibold with thicker borders: the panel
    // must grow for them, in a window started so and after the switch.
    for (const bool at_start : {true, false}) {
        SCOPED_TRACE(at_start ? "started in high contrast" : "switched on");
        settings::save_settings(json::Object());
        settings::update_settings({{"high_contrast", at_start}});
        qApp->setStyleSheet(theme::stylesheet(at_start));  // as the start-up does
        auto w = std::make_unique<MediaWindow>();
        w->system_high_contrast = [] { return false; };
        w->show();  // at the size the window takes on its screen
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->_bar_mode.has_value(); }, WAIT_MS));
        if (!at_start)
            w->set_high_contrast(true);
        QTest::qWait(50);  // the deferred re-layout
        EXPECT_TRUE(QTest::qWaitFor([&] { return list_buttons_whole(*w); }, 2000))
            << w->add_media_button->width() << " of " << w->add_media_button->sizeHint().width();
        EXPECT_GE(w->right_panel->minimumWidth(), w->options_widget_1->minimumSizeHint().width() + 20);
        w->set_high_contrast(false);
    }
}

TEST(HighContrast, AStartInHighContrastGivesThePlayingRowItsAccent)
{
    settings::save_settings(json::Object());
    settings::update_settings({{"high_contrast", true}});
    auto w = std::make_unique<MediaWindow>();
    w->model->append_entries({store::make_entry("/m/a.mp3")});
    w->set_current_index(0);
    EXPECT_EQ(w->model->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor("#ffff00"));
    qApp->setStyleSheet(theme::stylesheet(false));
}

TEST(HighContrast, TheVolumeIconFollowsTheTvScale)
{
    auto w = shown_window();
    const struct {
        double k;
        int px;
    } cases[] = {{1.0, 18}, {1.5, 27}, {1.25, 22}};  // 22.5 goes to the even 22
    for (const auto &c : cases) {
        w->_fs_scale = c.k;
        w->_refresh_icons();
        EXPECT_EQ(w->volume_label->pixmap().deviceIndependentSize().toSize(), QSize(c.px, c.px)) << c.k;
    }
    w->_fs_scale = 1.0;
}

TEST(HighContrast, InFullscreenTheSwitchCountsAsActivity)
{
    auto w = shown_window();
    w->_is_fullscreen = true;
    w->hide_timer->stop();
    w->_toggle_high_contrast();
    EXPECT_TRUE(w->hide_timer->isActive());
    w->_is_fullscreen = false;
    w->set_high_contrast(false);
}

TEST(HighContrast, TheFollowSwitchNeverChangesTheUsersChoice)
{
    const struct {
        const char *name;
        bool system, user, follow_before, follow_after;
        bool look_after;    // the look in force afterwards
        bool status_shown;  // a status names the new look
    } cases[] = {
        // The system's contrast theme on, the user's own choice off.
        {"system on, follow turned on", true, false, false, true, true, true},
        {"system on, follow turned off", true, false, true, false, false, true},
        // The user's own choice on: nothing visible changes.
        {"user on, follow turned on", true, true, false, true, true, false},
        {"user on, follow turned off", true, true, true, false, true, false},
        // The system's theme off (and elsewhere than on Windows): only the key.
        {"system off, follow turned on", false, false, false, true, false, false},
        {"system off, follow turned off", false, false, true, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings::save_settings(json::Object());
        settings::update_settings({{"high_contrast", c.user}, {"follow_system_contrast", c.follow_before}});
        auto w = std::make_unique<MediaWindow>();
        w->system_high_contrast = [&c] { return c.system; };
        // The look as the start would have chosen it with this system state.
        w->_high_contrast = settings::wanted_high_contrast(w->settings, c.system);
        w->status_label->setText("before");
        w->set_follow_system_contrast(c.follow_after);
        EXPECT_EQ(w->_high_contrast, c.look_after);
        EXPECT_EQ(saved_text("follow_system_contrast"), c.follow_after ? "true" : "false");
        EXPECT_EQ(saved_text("high_contrast"), c.user ? "true" : "false");
        EXPECT_EQ(w->settings.high_contrast, c.user);
        EXPECT_EQ(w->settings.follow_system_contrast, c.follow_after);
        EXPECT_EQ(w->status_label->text(),
                  !c.status_shown      ? QStringLiteral("before")
                  : c.look_after       ? QStringLiteral("High contrast theme is on.")
                                       : QStringLiteral("High contrast theme is off."));
        if (c.status_shown) {
            EXPECT_EQ(qApp->styleSheet(), theme::stylesheet(c.look_after));
        }
    }
    qApp->setStyleSheet(theme::stylesheet(false));
}
