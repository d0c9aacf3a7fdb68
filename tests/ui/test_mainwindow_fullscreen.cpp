// Fullscreen without a window manager (offscreen): the two step orders of the
// toggle, floating and docking the controls, the drawer's width, the overlay
// layout, the title pill's fit, activity, the auto-hide rules, the pointer
// poll and the drawer toggle. The same on a real X screen with a window
// manager: test_mainwindow_fullscreen_x11.cpp.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "core/settings.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

using windowsupport::shown_active;

// Far from every window: putting the pointer there moves nothing in them.
const QPoint NOWHERE(5000, 5000);

std::unique_ptr<MediaWindow> window()
{
    settings::save_settings({});
    auto w = std::make_unique<MediaWindow>();
    if (w->player)
        player::set_prop(w->player, "ao", "null");
    return w;
}

// A shown window of `size` whose controls float as in fullscreen, hidden,
// with the drawer wanted as given; no window state changes (offscreen has
// no window manager to carry one out).
std::unique_ptr<MediaWindow> floating(QSize size, bool drawer = false)
{
    auto w = window();
    if (!shown_active(w.get()))
        return nullptr;
    w->welcome_widget->hide();  // as the first added file does
    w->_is_fullscreen = true;
    w->_enter_fullscreen_ui();
    // The window's smallest size follows its layout without the bar and the panel.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    w->resize(size);
    w->hide_timer->setTimerType(Qt::PreciseTimer);  // its remaining time tells a restart
    w->_fs_drawer_wanted = drawer;
    return w;
}

// Whether `button` carries the icon of `kind` in the colour of the look.
bool has_icon(const QPushButton *button, const char *kind, bool high_contrast)
{
    const QSize px(ui::ICON_PX, ui::ICON_PX);
    const QIcon want =
        theme::make_icon(QString::fromLatin1(kind), theme::icon_color(high_contrast), ui::ICON_PX);
    return button->icon().pixmap(px).toImage() == want.pixmap(px).toImage();
}

QRect on_screen(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QFontMetrics pill_metrics(const MediaWindow &w)
{
    QFont font = w.fullscreen_title_label->font();
    font.setPixelSize(FullscreenTitlePill::FONT_PX);
    return QFontMetrics(font);
}

// What the window looked like when one of its steps ran.
struct Moment {
    bool updates = false;
    bool fullscreen_state = false;  // the window's own state
    bool fullscreen_flag = false;   // _is_fullscreen
    friend bool operator==(const Moment &, const Moment &) = default;
};

std::ostream &operator<<(std::ostream &os, const Moment &m)
{
    return os << "{updates " << m.updates << ", state " << m.fullscreen_state << ", flag " << m.fullscreen_flag
              << "}";
}

Moment moment(const MediaWindow &w)
{
    return {w.updatesEnabled(), w.isFullScreen(), w._is_fullscreen};
}

// Records the moment the control bar changed its parent.
class ParentWatch : public QObject
{
public:
    explicit ParentWatch(MediaWindow &w) : _w(w) { w.control_panel_widget->installEventFilter(this); }
    ~ParentWatch() override { _w.control_panel_widget->removeEventFilter(this); }
    std::vector<Moment> seen;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ParentChange)
            seen.push_back(moment(_w));
        return false;
    }

private:
    MediaWindow &_w;
};

}  // namespace

// ---- Entering and leaving --------------------------------------------------------------------

TEST(FullscreenToggle, EachPlatformHasItsOrderOfSteps)
{
    // Windows: the layout and the TV step with painting off, the window state
    // after; elsewhere the state first. The TV step asks the screen check
    // (the window is on the primary screen), which shows when it ran.
    const struct {
        const char *platform;
        std::vector<Moment> enter_float, enter_tv, leave_dock, leave_tv;
        bool bar_mode_at_once;
    } cases[] = {
        {"win32",
         {{false, false, true}},
         {{false, false, true}, {true, true, true}},
         {{false, true, false}},
         {{false, true, false}, {true, false, false}},
         true},
        {"linux", {{true, true, true}}, {{true, true, true}}, {{true, false, false}}, {{true, false, false}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.platform);
        auto w = window();
        ASSERT_TRUE(shown_active(w.get()));
        w->platform_name = QString::fromLatin1(c.platform);
        std::vector<Moment> tv;
        w->tv_verdict = [&] {
            tv.push_back(moment(*w));
            return std::optional<bool>(false);
        };
        auto watch = std::make_unique<ParentWatch>(*w);
        w->_toggle_fullscreen();
        EXPECT_EQ(watch->seen, c.enter_float);
        EXPECT_EQ(tv, c.enter_tv);
        EXPECT_TRUE(w->updatesEnabled());
        EXPECT_TRUE(w->isFullScreen());
        EXPECT_EQ(w->control_panel_widget->parentWidget(), w.get());
        EXPECT_EQ(w->right_panel->parentWidget(), w.get());

        watch = std::make_unique<ParentWatch>(*w);
        tv.clear();
        w->_bar_mode.reset();
        w->_toggle_fullscreen();
        // The bar's layout chosen within the toggle, not on a later turn.
        EXPECT_EQ(w->_bar_mode.has_value(), c.bar_mode_at_once);
        EXPECT_EQ(watch->seen, c.leave_dock);
        EXPECT_EQ(tv, c.leave_tv);
        EXPECT_TRUE(w->updatesEnabled());
        EXPECT_FALSE(w->isFullScreen());
        EXPECT_EQ(w->control_panel_widget->parentWidget(), w->left_panel);
        EXPECT_EQ(w->left_layout->indexOf(w->control_panel_widget), 1);
        EXPECT_EQ(w->splitter->indexOf(w->right_panel), 1);
        watch.reset();
    }
}

TEST(FullscreenToggle, EnteringFloatsHiddenControlsAndLeavingDocksThem)
{
    auto w = window();
    ASSERT_TRUE(shown_active(w.get()));
    w->model->append_entries({store::make_entry("/videos/Ｆｕｌｌ Ｗｉｄｔｈ.mkv")});
    w->set_current_index(0);
    w->welcome_widget->hide();
    w->_fs_drawer_wanted = true;  // from an earlier fullscreen
    w->search_edit->setFocus();
    w->fullscreen_title_label->show();

    w->_toggle_fullscreen();
    EXPECT_TRUE(w->_is_fullscreen);
    EXPECT_TRUE(w->control_panel_widget->testAttribute(Qt::WA_NativeWindow));
    EXPECT_TRUE(w->right_panel->testAttribute(Qt::WA_NativeWindow));
    EXPECT_TRUE(w->control_panel_widget->isHidden());
    EXPECT_TRUE(w->right_panel->isHidden());
    EXPECT_FALSE(w->_fs_drawer_wanted) << "fullscreen starts with the drawer closed";
    EXPECT_EQ(w->_fs_title_full, "Full Width.mkv") << "full-width letters as plain ones";
    EXPECT_TRUE(w->fullscreen_title_label->isHidden()) << "the first activity shows it";
    EXPECT_TRUE(w->_is_cursor_hidden);
    EXPECT_TRUE(w->hide_timer->isActive());
    EXPECT_FALSE(w->_fs_cursor_timer->isActive());
    EXPECT_FALSE(w->fs_close_button->isHidden());
    EXPECT_FALSE(w->playlist_toggle_button->isHidden());
    EXPECT_EQ(w->fullscreen_button->toolTip(), "Exit fullscreen  (Esc / F)");
    EXPECT_EQ(w->fullscreen_button->accessibleName(), "Leave fullscreen");
    EXPECT_TRUE(has_icon(w->fullscreen_button, "exitfullscreen", false));
    w->_high_contrast = true;  // as the look's switch leaves it before it colours the icons again
    w->_update_fs_button();
    EXPECT_TRUE(has_icon(w->fullscreen_button, "exitfullscreen", true));
    w->_high_contrast = false;
    EXPECT_EQ(QApplication::focusWidget(), w->video);

    w->_toggle_fullscreen();
    EXPECT_FALSE(w->_is_fullscreen);
    EXPECT_FALSE(w->control_panel_widget->isHidden());
    EXPECT_FALSE(w->right_panel->isHidden());
    EXPECT_TRUE(w->fs_close_button->isHidden());
    EXPECT_FALSE(w->playlist_toggle_button->isHidden());
    EXPECT_TRUE(w->control_panel_widget->testAttribute(Qt::WA_NativeWindow)) << "stays native";
    EXPECT_TRUE(w->fullscreen_title_label->isHidden());
    EXPECT_FALSE(w->_is_cursor_hidden);
    EXPECT_FALSE(w->hide_timer->isActive());
    EXPECT_EQ(w->main_layout->contentsMargins(), QMargins());
    EXPECT_EQ(w->fullscreen_button->toolTip(), "Fullscreen  (F)");
    EXPECT_EQ(w->fullscreen_button->accessibleName(), "Fullscreen");
    EXPECT_TRUE(has_icon(w->fullscreen_button, "fullscreen", false));
    EXPECT_EQ(QApplication::focusWidget(), w->video);
}

TEST(FullscreenToggle, BarAndDrawerGetNativeWindowsOfTheirOwn)
{
    // Where Qt makes no native windows for the video's siblings, floating
    // still gives the bar and the drawer their own.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
    auto w = window();
    ASSERT_TRUE(shown_active(w.get()));
    (void)w->video->winId();
    EXPECT_FALSE(w->control_panel_widget->testAttribute(Qt::WA_NativeWindow));
    EXPECT_FALSE(w->right_panel->testAttribute(Qt::WA_NativeWindow));
    w->_toggle_fullscreen();
    EXPECT_TRUE(w->control_panel_widget->testAttribute(Qt::WA_NativeWindow));
    EXPECT_TRUE(w->right_panel->testAttribute(Qt::WA_NativeWindow));
    w->_toggle_fullscreen();
    w.reset();
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, false);
}

TEST(FullscreenToggle, LeavingPutsTheWindowBackAsItWas)
{
    // Maximized: it comes back maximized, no geometry kept.
    auto w = window();
    w->showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->_toggle_fullscreen();
    EXPECT_TRUE(w->_pre_fs_maximized);
    EXPECT_EQ(w->_pre_fs_geometry, std::nullopt);
    w->_toggle_fullscreen();
    EXPECT_TRUE(w->isMaximized());
    EXPECT_FALSE(w->isFullScreen());

    // Normal: the kept geometry is given back.
    w->showNormal();
    const QRect normal(60, 50, 900, 600);
    w->setGeometry(normal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->geometry() == normal && !w->isMaximized(); }, 5000));
    w->_toggle_fullscreen();
    EXPECT_FALSE(w->_pre_fs_maximized);
    EXPECT_EQ(w->_pre_fs_geometry, normal);
    const QRect kept(80, 70, 1000, 640);
    w->_pre_fs_geometry = kept;  // the window's own return would not show the kept one
    w->_toggle_fullscreen();
    EXPECT_FALSE(w->isMaximized());
    EXPECT_EQ(w->geometry(), kept);

    // Nothing kept for a normal window: sized to the screen as at the first start.
    w->_toggle_fullscreen();
    w->_pre_fs_geometry.reset();
    w->_toggle_fullscreen();
    const ui::FirstPlacement place = ui::first_placement(w->screen()->availableGeometry());
    // (never below the window's smallest size, which a small screen's share can be)
    EXPECT_EQ(w->geometry().size(), place.geometry.size().expandedTo(w->minimumSize()));
}

TEST(FullscreenToggle, TheStartScreenKeepsThePointerAndNoFileKeepsTheTitle)
{
    auto w = window();
    ASSERT_TRUE(shown_active(w.get()));
    ASSERT_TRUE(w->welcome_widget->isVisible());
    w->_set_fs_title("earlier.mp4");
    w->_toggle_fullscreen();
    EXPECT_FALSE(w->_is_cursor_hidden);
    EXPECT_EQ(w->_fs_title_full, "earlier.mp4");
    EXPECT_EQ(w->fullscreen_title_label->text(), "earlier.mp4");
    w->_toggle_fullscreen();
}

TEST(FullscreenToggle, TheSplitIsKeptOnlyWithAShownPlaylist)
{
    auto w = window();
    ASSERT_TRUE(shown_active(w.get()));
    w->resize(1100, 700);
    const int free = w->splitter->width() - w->splitter->handleWidth();
    w->splitter->setSizes({700, free - 700});
    ASSERT_EQ(w->splitter->sizes(), QList<int>({700, free - 700}));
    // Floating twice keeps the first split; docking in the normal window does nothing.
    w->_exit_fullscreen_ui();
    EXPECT_EQ(w->control_panel_widget->parentWidget(), w->left_panel);
    w->_enter_fullscreen_ui();
    EXPECT_EQ(w->_pre_fs_split, QList<int>({700, free - 700}));
    w->_enter_fullscreen_ui();
    EXPECT_EQ(w->_pre_fs_split, QList<int>({700, free - 700}));
    w->_exit_fullscreen_ui();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->splitter->sizes() == QList<int>({700, free - 700}); }, 5000))
        << w->splitter->sizes().value(0);
    // Docked again: a later split stays, though the kept one is still there.
    w->splitter->setSizes({600, free - 600});
    w->_exit_fullscreen_ui();
    QTest::qWait(1);
    EXPECT_EQ(w->splitter->sizes(), QList<int>({600, free - 600}));

    // A hidden playlist has no split to keep and stays hidden, its sizes untouched.
    w->set_playlist_panel(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->splitter->sizes().value(1) == 0; }, 5000));
    const QList<int> hidden = w->splitter->sizes();
    w->_enter_fullscreen_ui();
    EXPECT_EQ(w->_pre_fs_split, std::nullopt);
    w->_exit_fullscreen_ui();
    EXPECT_TRUE(w->right_panel->isHidden());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->splitter->sizes() == hidden; }, 5000))
        << w->splitter->sizes().value(1);
}

TEST(FullscreenToggle, TheTitleBarCheckRuns250MsAfterLeavingUnlessFullscreenOrClosing)
{
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    logsetup::setup_logging("keep", logs.path());
    auto w = window();
    ASSERT_TRUE(shown_active(w.get()));
    std::vector<quintptr> asked;
    bool missing = false;
    QElapsedTimer clock;
    qint64 first_check_ms = -1;  // since leaving fullscreen
    w->frame_repair = [&](quintptr handle) {
        if (asked.empty())
            first_check_ms = clock.elapsed();
        asked.push_back(handle);
        return missing;
    };
    w->_toggle_fullscreen();
    clock.start();
    w->_toggle_fullscreen();
    // A timer of 300 ms started after leaving: timers run in the order they
    // are due, so the check comes first however slow the machine is.
    bool checked_in_time = false;
    QTimer later;
    later.setSingleShot(true);
    later.setTimerType(Qt::PreciseTimer);
    QObject::connect(&later, &QTimer::timeout, &later, [&] { checked_in_time = !asked.empty(); });
    later.start(300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !asked.empty() && !later.isActive(); }, 5000));
    EXPECT_GE(first_check_ms, 240);
    EXPECT_TRUE(checked_in_time) << "the check ran after 300 ms";
    EXPECT_EQ(asked, std::vector<quintptr>({quintptr(w->winId())}));
    // Entering again within the 250 ms, or closing: the check leaves the window alone.
    asked.clear();
    w->_toggle_fullscreen();
    w->_toggle_fullscreen();
    w->_toggle_fullscreen();
    QTest::qWait(400);
    EXPECT_TRUE(asked.empty());
    w->_toggle_fullscreen();
    w->_closing = true;
    QTest::qWait(400);
    EXPECT_TRUE(asked.empty());
    w->_closing = false;
    // A repaired title bar is logged; an intact one is not.
    w->_check_window_frame();
    missing = true;
    w->_check_window_frame();
    EXPECT_EQ(asked.size(), 2u);
    logsetup::finish_logging("keep", logs.path());
    QFile log(QDir(logs.path()).filePath("orvo.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_EQ(text.count("INFO Title bar was missing after leaving fullscreen; restored it"), 1) << text.toStdString();
}

// ---- Drawer width and overlay layout ---------------------------------------------------------

TEST(FullscreenOverlays, TheDrawerTakesItsShareOfTheWidth)
{
    auto w = floating({1920, 1080}, true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->_drawer_width(), 0) << "wanted, not shown yet";
    w->_show_fs_overlays();
    const struct {
        int width;
        int drawer;
    } cases[] = {{500, 300}, {1074, 300}, {1075, 301}, {1280, 358}, {1920, 537}, {1999, 559}, {2000, 560},
                 {2600, 560}};
    for (const auto &c : cases) {
        w->resize(c.width, 700);
        EXPECT_EQ(w->_drawer_width(), c.drawer) << c.width;
    }
    w->_fs_drawer_wanted = false;
    w->_show_fs_overlays();
    EXPECT_EQ(w->_drawer_width(), 0) << "closed";
    w->_is_fullscreen = false;
    w->_exit_fullscreen_ui();
    ASSERT_TRUE(w->right_panel->isVisible());
    EXPECT_EQ(w->_drawer_width(), 0) << "docked";
}

TEST(FullscreenOverlays, BarAndDrawerAreLaidOverTheVideo)
{
    const struct {
        QSize window;
        bool drawer;
        QRect bar_x_w;  // x and width of the bar (its y and height follow its size hint)
        QRect drawer_geometry;
    } cases[] = {
        {{1920, 1080}, false, {0, 0, 1920, 0}, {}},
        {{1920, 1080}, true, {0, 0, 1383, 0}, {1383, 0, 537, 1080}},
        {{500, 400}, true, {0, 0, 300, 0}, {200, 0, 300, 400}},  // the bar lies over the drawer
    };
    for (const auto &c : cases) {
        auto w = floating(c.window, c.drawer);
        ASSERT_NE(w, nullptr);
        w->_show_fs_overlays();
        const int h = w->control_panel_widget->sizeHint().height();
        EXPECT_EQ(w->control_panel_widget->geometry(),
                  QRect(0, c.window.height() - h, c.bar_x_w.width(), h))
            << c.window.width();
        if (c.drawer) {
            EXPECT_EQ(w->right_panel->geometry(), c.drawer_geometry) << c.window.width();
            const QObjectList stack = w->children();
            EXPECT_GT(stack.indexOf(w->control_panel_widget), stack.indexOf(w->right_panel)) << "bar on top";
        } else {
            EXPECT_TRUE(w->right_panel->isHidden());
        }
        EXPECT_TRUE(w->control_panel_widget->isVisible());
    }
    // Docked, the layout leaves the bar to the left panel.
    auto w = window();
    ASSERT_TRUE(shown_active(w.get()));
    w->resize(1280, 720);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->right_panel->isVisible() && w->left_panel->width() < 1000; }, 5000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect docked = w->control_panel_widget->geometry();
    w->_layout_overlay();
    EXPECT_EQ(w->control_panel_widget->geometry(), docked);
    EXPECT_EQ(w->control_panel_widget->parentWidget(), w->left_panel);
}

TEST(FullscreenOverlays, ShowingLaysOutOnlyWhatIsNew)
{
    auto w = floating({1280, 720});
    ASSERT_NE(w, nullptr);
    w->_show_fs_overlays();
    ASSERT_TRUE(w->control_panel_widget->isVisible());
    // Already shown and nothing changed: the bar keeps a geometry given by hand.
    w->control_panel_widget->setGeometry(5, 5, 400, 80);
    w->_show_fs_overlays();
    EXPECT_EQ(w->control_panel_widget->geometry(), QRect(5, 5, 400, 80));
    // The drawer wanted now: laid out again.
    w->_fs_drawer_wanted = true;
    w->_show_fs_overlays();
    EXPECT_TRUE(w->right_panel->isVisible());
    EXPECT_EQ(w->control_panel_widget->width(), 1280 - 358);
    // Docked: nothing is shown.
    auto d = window();
    ASSERT_TRUE(shown_active(d.get()));
    d->right_panel->hide();
    d->_fs_drawer_wanted = true;
    d->_show_fs_overlays();
    EXPECT_TRUE(d->right_panel->isHidden());
}

// ---- The title pill --------------------------------------------------------------------------

TEST(FullscreenTitle, TheTitleIsElidedToTheFreeWidthAndCentredOverIt)
{
    // Wide letters, and narrow ones that show a few pixels of difference.
    const QStringList titles = {
        QStringLiteral("The beginning of a very long file name ").repeated(8) + "the end.mkv",
        QStringLiteral("Ill").repeated(150) + ".mkv",
    };
    const struct {
        QSize window;
        bool drawer;
        int area;   // the width left of the drawer
        int limit;  // the elided text's widest
    } cases[] = {
        {{1920, 1080}, false, 1920, 1728},
        {{1920, 1080}, true, 1383, 1191},
        {{500, 400}, true, 300, 120},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window.width());
        auto w = floating(c.window, c.drawer);
        ASSERT_NE(w, nullptr);
        w->_show_fs_overlays();
        for (const QString &title : titles) {
            w->_set_fs_title(title);
            const QString text = w->fullscreen_title_label->text();
            const int advance = pill_metrics(*w).horizontalAdvance(text);
            EXPECT_LE(advance, c.limit);
            EXPECT_EQ(text, pill_metrics(*w).elidedText(title, Qt::ElideMiddle, c.limit))
                << "elided no further than needed";
            EXPECT_TRUE(text.startsWith(title.left(3))) << text.toStdString();
            EXPECT_TRUE(text.endsWith(".mkv")) << text.toStdString();
            EXPECT_TRUE(text.contains(QChar(0x2026)));
            const int avail = c.area - 140;
            const int pill_w = std::min(avail, advance + 52);
            const QPoint corner = w->mapToGlobal(QPoint(0, 0));
            EXPECT_EQ(w->fullscreen_title_label->geometry(),
                      QRect(corner.x() + (c.area - pill_w) / 2, corner.y() + 28, pill_w, 44));
            EXPECT_LE(w->fullscreen_title_label->width(), avail);
        }
    }
}

TEST(FullscreenTitle, AShortTitleFitsWholeWithRoomOnBothSides)
{
    auto w = floating({1920, 1080});
    ASSERT_NE(w, nullptr);
    w->_set_fs_title("ｃｌｉｐ.mp4");
    EXPECT_EQ(w->fullscreen_title_label->text(), "clip.mp4");
    const int advance = pill_metrics(*w).horizontalAdvance("clip.mp4");
    EXPECT_EQ(w->fullscreen_title_label->width(), advance + 52);
    EXPECT_EQ(w->fullscreen_title_label->height(), 44);
    EXPECT_EQ(w->fullscreen_title_label->x(), w->mapToGlobal(QPoint(0, 0)).x() + (1920 - (advance + 52)) / 2);
}

TEST(FullscreenTitle, LaidOutAgainOnlyWhenTitleOrWidthsChange)
{
    auto w = floating({1280, 720});
    ASSERT_NE(w, nullptr);
    w->_set_fs_title("clip.mp4");
    // A mark the layout would overwrite shows whether it ran.
    w->fullscreen_title_label->setText("mark");
    w->_layout_fs_title();
    EXPECT_EQ(w->fullscreen_title_label->text(), "mark");
    // A window resize: laid out on the next turn.
    w->resize(1200, 700);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->fullscreen_title_label->text() == "clip.mp4"; }, 5000));
    // The drawer opening.
    w->fullscreen_title_label->setText("mark");
    w->_toggle_fs_playlist();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->fullscreen_title_label->text() == "clip.mp4"; }, 5000));
    EXPECT_EQ(w->fullscreen_title_label->x(),
              w->mapToGlobal(QPoint(0, 0)).x() + (1200 - 336 - w->fullscreen_title_label->width()) / 2);
    // The same title again still counts as new.
    w->fullscreen_title_label->setText("mark");
    w->_set_fs_title("clip.mp4");
    EXPECT_EQ(w->fullscreen_title_label->text(), "clip.mp4");
}

// ---- Activity, auto-hide and the pointer poll ------------------------------------------------

TEST(FullscreenActivity, ActivityShowsEverythingAndRestartsTheCountdown)
{
    auto w = floating({1280, 720});
    ASSERT_NE(w, nullptr);
    QCursor::setPos(NOWHERE);
    w->_hide_cursor();
    w->_on_fs_activity();
    EXPECT_FALSE(w->_is_cursor_hidden);
    EXPECT_TRUE(w->control_panel_widget->isVisible());
    EXPECT_FALSE(w->right_panel->isVisible()) << "not wanted";
    EXPECT_TRUE(w->fullscreen_title_label->isVisible());
    EXPECT_TRUE(w->hide_timer->isActive());
    EXPECT_GT(w->hide_timer->remainingTime(), 2500);
    // A countdown under way starts over.
    QTest::qWait(200);
    ASSERT_LT(w->hide_timer->remainingTime(), 2850);
    w->_on_fs_activity();
    EXPECT_GT(w->hide_timer->remainingTime(), 2900);
    // A move over the window itself counts; outside fullscreen it does not.
    w->hide_timer->stop();
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w.get(), &move);
    EXPECT_TRUE(w->hide_timer->isActive());
    w->hide_timer->stop();
    w->_is_fullscreen = false;
    QApplication::sendEvent(w.get(), &move);
    EXPECT_FALSE(w->hide_timer->isActive());
}

TEST(FullscreenActivity, TheTimeoutHidesEverythingUnlessSomethingNeedsIt)
{
    // Each case: a condition, and whether the overlays stay (with the
    // countdown restarted) and the pointer is then shown.
    struct Case {
        const char *what;
        std::function<void(MediaWindow &, std::vector<std::unique_ptr<QWidget>> &)> set;
        bool kept;
        bool pointer_shown;
    };
    const auto pointer_on = [](QWidget *(*part)(MediaWindow &)) {
        return [part](MediaWindow &w, std::vector<std::unique_ptr<QWidget>> &) {
            QCursor::setPos(on_screen(part(w)).center());
        };
    };
    const Case cases[] = {
        {"nothing", [](MediaWindow &, auto &) {}, false, false},
        {"a menu open",
         [](MediaWindow &w, auto &keep) {
             auto *menu = new QMenu(&w);
             menu->addAction("x");
             menu->popup(NOWHERE - QPoint(4000, 4000));
             EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == menu; }, 5000));
             keep.emplace_back(menu);
         },
         true, true},
        {"a guarded dialog", [](MediaWindow &w, auto &) { w._dialog_active = true; }, true, true},
        {"a modal window",
         [](MediaWindow &w, auto &keep) {
             auto *dialog = new QDialog(&w);
             dialog->setModal(true);
             dialog->show();
             EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == dialog; }, 5000));
             keep.emplace_back(dialog);
         },
         true, true},
        {"the start screen", [](MediaWindow &w, auto &) { w.welcome_widget->show(); }, true, true},
        {"typing in the drawer 7.9 s ago",
         [](MediaWindow &w, auto &) {
             w.search_edit->setFocus();
             w._fs_key_time = w.monotonic() - 7.9;
         },
         true, false},
        {"typing in the drawer 8.1 s ago",
         [](MediaWindow &w, auto &) {
             w.search_edit->setFocus();
             w._fs_key_time = w.monotonic() - 8.1;
         },
         false, false},
        {"typing 1 s ago, the focus on the video since",
         [](MediaWindow &w, auto &) { w._fs_key_time = w.monotonic() - 1.0; }, false, false},
        {"a bar control focused", [](MediaWindow &w, auto &) { w.volume_slider->setFocus(); }, true, false},
        {"the pointer on the bar", pointer_on([](MediaWindow &w) { return w.control_panel_widget; }), true, false},
        {"the pointer on the drawer", pointer_on([](MediaWindow &w) { return w.right_panel; }), true, false},
        {"the pointer on the video", pointer_on([](MediaWindow &w) -> QWidget * { return w.video; }), false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto w = floating({1280, 720}, true);
        ASSERT_NE(w, nullptr);
        w->monotonic = [] { return 1000.0; };
        QCursor::setPos(NOWHERE);
        w->_on_fs_activity();
        w->video->setFocus();
        std::vector<std::unique_ptr<QWidget>> keep;
        c.set(*w, keep);
        QTest::qWait(1);  // the moves it made have arrived
        w->_hide_cursor();
        w->hide_timer->start();
        QTest::qWait(150);  // a countdown that has run on
        w->_hide_fullscreen_overlays();
        EXPECT_EQ(w->control_panel_widget->isVisible(), c.kept);
        EXPECT_EQ(w->right_panel->isVisible(), c.kept);
        EXPECT_EQ(w->fullscreen_title_label->isVisible(), c.kept);
        EXPECT_EQ(w->hide_timer->isActive(), c.kept);
        if (c.kept) {
            EXPECT_GT(w->hide_timer->remainingTime(), 2900) << "a full period again";
            EXPECT_EQ(w->_is_cursor_hidden, !c.pointer_shown);
        } else {
            EXPECT_TRUE(w->_is_cursor_hidden);
            EXPECT_EQ(QApplication::focusWidget(), w->video);
        }
        keep.clear();
        w->_dialog_active = false;
        w->_show_cursor();
    }
}

TEST(FullscreenActivity, ScrubbingAndTheNormalWindowLeaveTheTimeoutsAlone)
{
    auto w = floating({1280, 720});
    ASSERT_NE(w, nullptr);
    QCursor::setPos(NOWHERE);
    w->_on_fs_activity();
    w->_is_scrubbing = true;
    w->hide_timer->start(1000);
    QTest::qWait(100);
    w->_hide_fullscreen_overlays();
    EXPECT_TRUE(w->control_panel_widget->isVisible());
    EXPECT_LT(w->hide_timer->remainingTime(), 1000) << "not restarted";
    // The first timeout after the drag applies the rules again.
    w->_is_scrubbing = false;
    w->_hide_fullscreen_overlays();
    EXPECT_FALSE(w->control_panel_widget->isVisible());
    EXPECT_FALSE(w->hide_timer->isActive());

    // Outside fullscreen: the bar and the pointer stay as they are.
    auto n = window();
    ASSERT_TRUE(shown_active(n.get()));
    n->welcome_widget->hide();
    n->hide_timer->start(1000);
    n->_hide_fullscreen_overlays();
    EXPECT_TRUE(n->control_panel_widget->isVisible());
    EXPECT_FALSE(n->_is_cursor_hidden);
    EXPECT_TRUE(n->hide_timer->isActive());
    n->hide_timer->stop();
}

TEST(FullscreenActivity, ThePollReportsAMoveFromItsSecondSampleOn)
{
    auto w = floating({1280, 720});
    ASSERT_NE(w, nullptr);
    QCursor::setPos(NOWHERE);
    QTest::qWait(1);
    w->_fs_cursor_timer->start();
    w->_poll_fs_cursor();
    EXPECT_EQ(w->_fs_cursor_last, NOWHERE);
    EXPECT_FALSE(w->hide_timer->isActive()) << "the first sample only records";
    w->_poll_fs_cursor();
    EXPECT_FALSE(w->hide_timer->isActive()) << "resting";
    QCursor::setPos(NOWHERE + QPoint(1, 0));
    QTest::qWait(1);
    w->_poll_fs_cursor();
    EXPECT_TRUE(w->hide_timer->isActive());
    EXPECT_TRUE(w->control_panel_widget->isVisible());
    // Outside fullscreen the poll stops itself and forgets the position.
    w->_is_fullscreen = false;
    w->_poll_fs_cursor();
    EXPECT_FALSE(w->_fs_cursor_timer->isActive());
    EXPECT_EQ(w->_fs_cursor_last, std::nullopt);
}

// ---- The playlist command --------------------------------------------------------------------

TEST(FullscreenDrawer, ThePlaylistCommandOpensAndClosesTheDrawer)
{
    auto w = window();
    ASSERT_TRUE(shown_active(w.get()));
    w->welcome_widget->hide();
    // The normal window: the panel itself.
    w->_toggle_fs_playlist();
    EXPECT_FALSE(w->_panel_wanted);
    EXPECT_TRUE(w->right_panel->isHidden());
    w->_toggle_fs_playlist();
    EXPECT_TRUE(w->_panel_wanted);
    EXPECT_TRUE(w->right_panel->isVisible());

    w->resize(1280, 720);
    w->_toggle_fullscreen();
    w->resize(1280, 720);  // offscreen: the window manager's part
    QCursor::setPos(NOWHERE);
    w->_toggle_fs_playlist();
    EXPECT_TRUE(w->_fs_drawer_wanted);
    EXPECT_TRUE(w->right_panel->isVisible());
    EXPECT_TRUE(w->control_panel_widget->isVisible());
    EXPECT_TRUE(w->hide_timer->isActive());
    EXPECT_EQ(w->right_panel->geometry(), QRect(1280 - 358, 0, 358, 720));
    EXPECT_TRUE(w->_panel_wanted) << "the normal panel's wish is not the drawer's";
    w->_toggle_fs_playlist();
    EXPECT_FALSE(w->_fs_drawer_wanted);
    EXPECT_FALSE(w->right_panel->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->control_panel_widget->width() == 1280; }, 5000));
    // Open when leaving, closed at the next entry.
    w->_toggle_fs_playlist();
    w->_toggle_fullscreen();
    EXPECT_TRUE(w->right_panel->isVisible());
    EXPECT_EQ(w->splitter->indexOf(w->right_panel), 1);
    w->_toggle_fullscreen();
    EXPECT_FALSE(w->_fs_drawer_wanted);
    EXPECT_TRUE(w->right_panel->isHidden());
    w->_toggle_fullscreen();
}
