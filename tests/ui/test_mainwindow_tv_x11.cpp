// The window on a television (a 3840 x 2160 X screen that Qt reports at a TV's
// size) and on a small second screen: the start screen and the fullscreen
// control bar and playlist drawer take their TV factors, and come back to
// their exact sizes. Screenshots at the normal and at the TV size are kept
// under build/test-artefacts.
#include "ui/mainwindow.h"

#include "core/logic.h"
#include "core/settings.h"
#include "support/testsupport.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <map>
#include <memory>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

QString artefact(const QString &name)
{
    return QStringLiteral(ORVO_BINARY_DIR "/test-artefacts/") + name;
}

// A window with the program's look on `screen`, shown.
std::unique_ptr<MediaWindow> shown_on(QScreen *screen, const char *large_buttons = "auto")
{
    json::Object saved;
    saved.set("large_buttons", QString::fromLatin1(large_buttons));
    settings::save_settings(saved);
    qApp->setStyleSheet(theme::stylesheet(false));  // as the start-up does
    auto w = std::make_unique<MediaWindow>();
    if (w->player)
        player::set_prop(w->player, "ao", "null");
    w->setScreen(screen);
    w->move(screen->availableGeometry().topLeft() + QPoint(40, 40));
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get(), 10000))
        return nullptr;
    return w;
}

// Stands in for the fullscreen toggle's share of the work: the state, the
// window covering its screen (Xvfb has no window manager to do it), then the
// TV step.
void set_fullscreen(MediaWindow &w, bool on)
{
    static QRect normal;
    w._is_fullscreen = on;
    if (on) {
        normal = w.geometry();
        w.showFullScreen();
        w.setGeometry(w.screen()->geometry());
    } else {
        w.showNormal();
        w.setGeometry(normal);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return (w.geometry() == w.screen()->geometry()) == on; }, 5000));
    w._apply_tv_mode();
}

// Saves what `screen` shows of `w` after it has painted.
void photograph(MediaWindow &w, const QString &name)
{
    QTest::qWait(400);  // painting, and a few turns of the welcome screen's animation
    QDir().mkpath(artefact(QString()));
    const QRect frame = w.frameGeometry();
    const QPixmap picture = w.screen()->grabWindow(0, frame.x() - w.screen()->geometry().x(),
                                                   frame.y() - w.screen()->geometry().y(), frame.width(),
                                                   frame.height());
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(artefact(name)));
}

struct ButtonSizes {
    QSize icon;
    QSize minimum;
    QSize maximum;
    friend bool operator==(const ButtonSizes &, const ButtonSizes &) = default;
};

std::map<QPushButton *, ButtonSizes> button_sizes(MediaWindow &w)
{
    std::map<QPushButton *, ButtonSizes> sizes;
    for (QWidget *panel : {w.control_panel_widget, w.right_panel}) {
        for (QPushButton *b : panel->findChildren<QPushButton *>())
            sizes[b] = {b->iconSize(), b->minimumSize(), b->maximumSize()};
    }
    return sizes;
}

}  // namespace

TEST(TvScreen, QtSeesATelevisionAndASmallMonitor)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    QScreen *tv = QGuiApplication::primaryScreen();
    ASSERT_EQ(tv, screens.at(0));
    EXPECT_EQ(tv->geometry().size(), QSize(3840, 2160));
    const QSizeF tv_mm = tv->physicalSize();
    const std::optional<double> diagonal = logic::screen_diagonal_inches(tv_mm.width(), tv_mm.height());
    ASSERT_TRUE(diagonal.has_value());
    EXPECT_GT(*diagonal, logic::TV_MONITOR_MAX_INCHES);
    EXPECT_FALSE(logic::is_ultrawide(tv_mm.width(), tv_mm.height()));
    const QSizeF small_mm = screens.at(1)->physicalSize();
    const std::optional<double> small = logic::screen_diagonal_inches(small_mm.width(), small_mm.height());
    ASSERT_TRUE(small.has_value());
    EXPECT_LE(*small, logic::TV_MONITOR_MAX_INCHES);
}

TEST(TvScreen, StartScreenBarAndDrawerTakeTheTvFactorsAndComeBack)
{
    auto w = shown_on(QGuiApplication::primaryScreen());
    ASSERT_NE(w, nullptr);
    w->_apply_tv_mode();
    // A normal window on the TV: everything at its normal size.
    EXPECT_EQ(w->welcome_widget->tv_scale(), 1.0);
    EXPECT_EQ(w->_fs_scale, 1.0);
    const std::map<QPushButton *, ButtonSizes> normal = button_sizes(*w);
    ASSERT_GT(normal.size(), 10u);
    const QSize welcome_button = w->welcome_widget->btn_files->size();
    photograph(*w, QStringLiteral("mainwindow-tv-window-1x.png"));

    // Fullscreen on 2160 lines: the start screen at 3, the bar and the drawer at 2.
    set_fullscreen(*w, true);
    EXPECT_EQ(w->welcome_widget->tv_scale(), 3.0);
    EXPECT_EQ(w->_fs_scale, 2.0);
    EXPECT_EQ(w->play_button->iconSize(), QSize(36, 36));
    EXPECT_EQ(w->fullscreen_button->minimumSize(), QSize(88, 80));
    EXPECT_EQ(w->fullscreen_button->maximumSize(), QSize(88, 80));
    EXPECT_EQ(w->settings_button->iconSize(), QSize(36, 36));
    EXPECT_EQ(w->loop_button->iconSize(), QSize(32, 32));
    EXPECT_EQ(w->volume_label->pixmap().size(), QSize(36, 36));
    EXPECT_EQ(w->control_panel_widget->styleSheet(), theme::tv_bar_stylesheet(2.0));
    EXPECT_EQ(w->right_panel->styleSheet(), theme::tv_bar_stylesheet(2.0));
    EXPECT_GE(w->welcome_widget->btn_files->minimumWidth(), widgets::tv_px(150, 3.0));
    QTest::qWait(50);
    // The sheet reaches the widgets: the time text is twice its normal height.
    EXPECT_GE(w->time_label->fontInfo().pixelSize(), 24);
    photograph(*w, QStringLiteral("mainwindow-tv-fullscreen-tv-scale.png"));

    // Leaving: every button exactly as before, no sheets, the start screen normal.
    set_fullscreen(*w, false);
    EXPECT_EQ(w->welcome_widget->tv_scale(), 1.0);
    EXPECT_EQ(w->_fs_scale, 1.0);
    // The bar lays itself out again on the next turn (the transport buttons' minimum widths).
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->_bar_mode.has_value(); }, 5000));
    EXPECT_TRUE(button_sizes(*w) == normal);
    EXPECT_EQ(w->control_panel_widget->styleSheet(), "");
    EXPECT_EQ(w->right_panel->styleSheet(), "");
    EXPECT_EQ(w->volume_label->pixmap().size(), QSize(18, 18));
    QTest::qWait(50);
    EXPECT_EQ(w->welcome_widget->btn_files->size(), welcome_button);

    // "always": the start screen also in a normal window, the bar stays normal.
    w->set_large_buttons("always");
    EXPECT_EQ(w->welcome_widget->tv_scale(), 3.0);
    EXPECT_EQ(w->_fs_scale, 1.0);
    photograph(*w, QStringLiteral("mainwindow-tv-window-always.png"));
    // "never": normal sizes in fullscreen too.
    w->set_large_buttons("never");
    set_fullscreen(*w, true);
    EXPECT_EQ(w->welcome_widget->tv_scale(), 1.0);
    EXPECT_EQ(w->_fs_scale, 1.0);
    set_fullscreen(*w, false);
}

TEST(TvScreen, OnTheSecondScreenQtsFiguresDecide)
{
    QScreen *second = QGuiApplication::screens().value(1);
    ASSERT_NE(second, nullptr);
    auto w = shown_on(second);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->screen(), second);
    // The screen check describes the primary screen only: its TV verdict does
    // not make the small monitor a TV.
    int asked = 0;
    w->tv_verdict = [&asked] {
        ++asked;
        return std::optional<bool>(true);
    };
    set_fullscreen(*w, true);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(w->welcome_widget->tv_scale(), 1.0);
    EXPECT_EQ(w->_fs_scale, 1.0);
    // "always" still grows it: 720 lines give the least, 1.5.
    w->set_large_buttons("always");
    EXPECT_EQ(w->welcome_widget->tv_scale(), 1.5);
    EXPECT_EQ(w->_fs_scale, 1.5);
    EXPECT_EQ(w->play_button->iconSize(), QSize(27, 27));
    set_fullscreen(*w, false);
    EXPECT_EQ(w->_fs_scale, 1.0);
    EXPECT_EQ(w->play_button->iconSize(), QSize(18, 18));
}

TEST(TvScreen, OnThePrimaryScreenTheCheckOnlyFillsInAMissingSize)
{
    auto w = shown_on(QGuiApplication::primaryScreen());
    ASSERT_NE(w, nullptr);
    // A monitor verdict does not shrink a screen whose TV size Qt reports.
    int asked = 0;
    w->tv_verdict = [&asked] {
        ++asked;
        return std::optional<bool>(false);
    };
    set_fullscreen(*w, true);
    EXPECT_GE(asked, 1);
    EXPECT_EQ(w->welcome_widget->tv_scale(), 3.0);
    EXPECT_EQ(w->_fs_scale, 2.0);
    set_fullscreen(*w, false);
}
