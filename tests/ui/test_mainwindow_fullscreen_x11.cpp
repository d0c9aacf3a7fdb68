// Fullscreen on a 1920 x 1080 X screen with a window manager (openbox), the
// engine drawing a paused video with X11 (ao=null): the window manager's
// fullscreen state set and cleared, the size, place and split restored, the
// floating bar and drawer as native child windows where the layout puts them,
// the title pill, the auto-hide of the controls and the pointer, and pointer
// moves over the engine's own video window. Input comes from xdotool, window
// facts from xprop and xwininfo, screenshots (with the pointer drawn in) from
// ffmpeg; they are kept under build/test-artefacts.
#include "ui/mainwindow.h"

#include "core/settings.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

constexpr int WAIT_MS = 20000;
const QRect SCREEN(0, 0, 1920, 1080);

QString artefact(const QString &name)
{
    return QStringLiteral(ORVO_BINARY_DIR "/test-artefacts/") + name;
}

QString run(const QString &program, const QStringList &arguments)
{
    return testsupport::run_program(program, arguments, 30).out_text();
}

QString id_text(WId id)
{
    return QString::number(id);
}

// The window manager's states of a top-level window (_NET_WM_STATE).
QString wm_state(QWidget &w)
{
    return run("xprop", {"-id", id_text(w.winId()), "_NET_WM_STATE"});
}

bool wm_fullscreen(QWidget &w)
{
    return wm_state(w).contains("_NET_WM_STATE_FULLSCREEN");
}

bool wm_maximized(QWidget &w)
{
    const QString state = wm_state(w);
    return state.contains("_NET_WM_STATE_MAXIMIZED_VERT") && state.contains("_NET_WM_STATE_MAXIMIZED_HORZ");
}

// Where `xwininfo -tree` of the window `top` lists its descendant `id`: the
// geometry in its parent, and its upper-left corner on the screen.
struct TreeEntry {
    QRect in_parent;
    QPoint on_screen;
};

std::optional<TreeEntry> tree_entry(WId top, WId id)
{
    const QString hex = QStringLiteral("0x") + QString::number(id, 16) + QLatin1Char(' ');
    static const QRegularExpression geometry(
        QStringLiteral(R"((\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$)"));
    for (const QString &line : run("xwininfo", {"-tree", "-id", id_text(top)}).split('\n')) {
        if (!line.trimmed().startsWith(hex))
            continue;
        const QRegularExpressionMatch m = geometry.match(line);
        if (!m.hasMatch())
            return std::nullopt;
        return TreeEntry{QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(),
                               m.captured(2).toInt()),
                         QPoint(m.captured(5).toInt(), m.captured(6).toInt())};
    }
    return std::nullopt;
}

// A window's rectangle on the screen and whether it is mapped, as X sees it.
struct XWindow {
    QRect on_screen;
    bool viewable = false;
};

XWindow x_window(WId id)
{
    const QString info = run("xwininfo", {"-id", id_text(id)});
    const auto field = [&](const char *name) {
        const QRegularExpression re(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(name)));
        return re.match(info).captured(1).toInt();
    };
    return {QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")),
            info.contains("Map State: IsViewable")};
}

bool viewable(QWidget *widget)
{
    return widget->internalWinId() != 0 && x_window(widget->internalWinId()).viewable;
}

void pointer_to(QPoint at)
{
    run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
}

// A real click in the middle of `widget`, once the pointer over it has
// brought it up.
void click(QWidget *widget)
{
    pointer_to(widget->mapToGlobal(widget->rect().center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget->isVisible() && viewable(widget->nativeParentWidget()); },
                                WAIT_MS));
    run("xdotool", {"click", "1"});
}

// The whole screen as ffmpeg grabs it, with or without the pointer drawn in.
// It is read from a folder of this run (runs side by side would read each
// other's pictures) and kept under the artefacts afterwards.
QImage screen_shot(bool with_pointer, const QString &name)
{
    static const QTemporaryDir own;
    const QString file = QDir(own.path()).filePath(name);
    testsupport::run_program("ffmpeg",
                             {"-loglevel", "error", "-f", "x11grab", "-draw_mouse", with_pointer ? "1" : "0",
                              "-video_size", "1920x1080", "-i", qEnvironmentVariable("DISPLAY"), "-frames:v", "1",
                              "-y", file},
                             60);
    QDir().mkpath(artefact(QString()));
    QFile::remove(artefact(name));
    QFile::copy(file, artefact(name));
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

int pixels_apart(const QImage &a, const QImage &b, const QRect &area)
{
    int apart = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            apart += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    }
    return apart;
}

// Takes `name` with the pointer drawn in, and answers whether the pointer
// shows: the screen with it differs from the screen without it around it.
bool pointer_shows(const QString &name)
{
    const QImage with = screen_shot(true, name);
    const QImage without = screen_shot(false, QStringLiteral("no-pointer-") + name);
    if (with.size() != SCREEN.size() || without.size() != SCREEN.size()) {
        ADD_FAILURE() << "no screenshot";
        return false;
    }
    const QRect around = QRect(QCursor::pos() - QPoint(8, 8), QSize(48, 48)).intersected(SCREEN);
    return pixels_apart(with, without, around) > 0;
}

// The screen without the pointer once it has stopped changing: two pictures
// in a row, with the window's events handled between them, are the same.
QImage settled_screen(const QString &name)
{
    QImage last = screen_shot(false, name);
    QImage now;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            now = screen_shot(false, name);
            return std::exchange(last, now) == now;
        },
        WAIT_MS))
        << "the screen kept changing";
    return now;
}

// A window at `geometry` that plays the test video, paused on its first picture.
std::unique_ptr<MediaWindow> playing_window(const QRect &geometry)
{
    settings::save_settings({});
    qApp->setStyleSheet(theme::stylesheet(false));  // as the start-up does
    auto w = std::make_unique<MediaWindow>();
    if (!w->player)
        return nullptr;
    player::set_prop(w->player, "ao", "null");
    w->setGeometry(geometry);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get(), WAIT_MS))
        return nullptr;
    const QString file = testsupport::media_file("clip.mp4");
    w->model->append_entries({store::make_entry(file)});
    w->welcome_widget->hide();  // as adding the file does
    w->play_index(0);
    player::set_prop(w->player, "pause", true);
    if (!QTest::qWaitFor(
            [&] {
                return player::get_text(w->player, "path").value == file
                       && player::get_flag(w->player, "vo-configured").value == true;
            },
            WAIT_MS))
        return nullptr;
    return w;
}

bool entered(MediaWindow &w)
{
    return QTest::qWaitFor([&] { return w.geometry() == SCREEN && wm_fullscreen(w); }, WAIT_MS);
}

}  // namespace

TEST(FullscreenOnTheDesktop, EnteringFloatsTheControlsWhereTheyBelongAndLeavingRestoresTheWindow)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QRect normal(100, 80, 1100, 700);
    std::unique_ptr<MediaWindow> w = playing_window(normal);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->geometry() == normal; }, WAIT_MS)) << w->geometry().x();
    const int free = w->splitter->width() - w->splitter->handleWidth();
    w->splitter->setSizes({700, free - 700});
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->splitter->sizes() == QList<int>({700, free - 700}); }, WAIT_MS));
    EXPECT_FALSE(wm_fullscreen(*w));

    // The fullscreen button, clicked.
    click(w->fullscreen_button);
    ASSERT_TRUE(entered(*w)) << wm_state(*w).toStdString();
    EXPECT_TRUE(w->_is_fullscreen);
    // The bar and the drawer are native windows of their own inside the
    // window, above the engine's; hidden until the first activity.
    const WId top = w->winId();
    const WId bar = w->control_panel_widget->internalWinId();
    const WId drawer = w->right_panel->internalWinId();
    ASSERT_NE(bar, 0u);
    ASSERT_NE(drawer, 0u);
    EXPECT_TRUE(tree_entry(top, bar).has_value());
    EXPECT_TRUE(tree_entry(top, drawer).has_value());
    EXPECT_FALSE(viewable(w->control_panel_widget));
    EXPECT_FALSE(viewable(w->right_panel));
    EXPECT_FALSE(viewable(w->fullscreen_title_label));
    EXPECT_TRUE(w->_is_cursor_hidden);

    // The engine's own window covers the video; moves over it reach the
    // window (the engine takes no pointer input), so no pointer poll runs.
    // The engine follows the new size on its own thread.
    QString video_tree;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            video_tree = run("xwininfo", {"-tree", "-id", id_text(w->video->winId())});
            return video_tree.contains(R"("mpv")  1920x1080+0+0)");
        },
        WAIT_MS))
        << video_tree.toStdString();
    pointer_to({700, 500});
    pointer_to({720, 510});
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewable(w->control_panel_widget); }, WAIT_MS));
    EXPECT_FALSE(w->_fs_cursor_timer->isActive());
    EXPECT_FALSE(w->_is_cursor_hidden);
    EXPECT_FALSE(viewable(w->right_panel));
    const int h = w->control_panel_widget->sizeHint().height();
    std::optional<TreeEntry> entry = tree_entry(top, bar);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->in_parent, QRect(0, 1080 - h, 1920, h));
    EXPECT_EQ(entry->on_screen, QPoint(0, 1080 - h));

    // The playlist button, clicked: the drawer at the right, the bar beside it.
    click(w->playlist_toggle_button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewable(w->right_panel); }, WAIT_MS));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            entry = tree_entry(top, drawer);
            return entry && entry->in_parent == QRect(1383, 0, 537, 1080);
        },
        WAIT_MS))
        << (entry ? entry->in_parent.x() : -1);
    EXPECT_EQ(entry->on_screen, QPoint(1383, 0));
    entry = tree_entry(top, bar);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->in_parent, QRect(0, 1080 - h, 1383, h));

    // The title pill, centred over the video left of the drawer, 28 px from the top.
    QFont font = w->fullscreen_title_label->font();
    font.setPixelSize(FullscreenTitlePill::FONT_PX);
    const int pill_w = QFontMetrics(font).horizontalAdvance("clip.mp4") + 52;
    const QRect pill((1383 - pill_w) / 2, 28, pill_w, 44);
    XWindow shown;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shown = x_window(w->fullscreen_title_label->winId());
            return shown.viewable && shown.on_screen == pill;
        },
        WAIT_MS))
        << shown.on_screen.x() << "," << shown.on_screen.y() << " " << shown.on_screen.width();
    EXPECT_EQ(w->fullscreen_title_label->text(), "clip.mp4");

    // The button again: the window as it was, its split too.
    click(w->fullscreen_button);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !wm_fullscreen(*w) && w->geometry() == normal; }, WAIT_MS))
        << wm_state(*w).toStdString() << " " << w->geometry().width() << "x" << w->geometry().height();
    EXPECT_FALSE(w->_is_fullscreen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->splitter->sizes() == QList<int>({700, free - 700}); }, WAIT_MS))
        << w->splitter->sizes().value(0);
    EXPECT_EQ(w->control_panel_widget->parentWidget(), w->left_panel);
    EXPECT_TRUE(viewable(w->control_panel_widget));
    EXPECT_TRUE(viewable(w->right_panel));
    EXPECT_FALSE(w->fullscreen_title_label->isVisible());
    EXPECT_FALSE(w->hide_timer->isActive());
    w->close();
}

TEST(FullscreenOnTheDesktop, ADoubleClickOnTheVideoTogglesAndAMaximizedWindowComesBackMaximized)
{
    std::unique_ptr<MediaWindow> w = playing_window({200, 150, 900, 600});
    ASSERT_NE(w, nullptr);
    w->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wm_maximized(*w) && w->width() == 1920; }, WAIT_MS));
    QTest::qWait(200);  // the window manager's last configure
    const QRect maximized = w->geometry();

    const auto double_click_video = [&] {
        pointer_to(w->video->mapToGlobal(w->video->rect().center()));
        run("xdotool", {"click", "--repeat", "2", "--delay", "80", "1"});
    };
    double_click_video();
    ASSERT_TRUE(entered(*w));
    EXPECT_TRUE(w->_pre_fs_maximized);
    EXPECT_FALSE(w->_pre_fs_geometry.has_value());
    double_click_video();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !wm_fullscreen(*w) && wm_maximized(*w); }, WAIT_MS))
        << wm_state(*w).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->geometry() == maximized; }, WAIT_MS));
    EXPECT_FALSE(w->_is_fullscreen);
    w->close();
}

TEST(FullscreenOnTheDesktop, ControlsAndPointerHideAfterThreeSecondsAndComeBackOnAMove)
{
    std::unique_ptr<MediaWindow> w = playing_window({100, 80, 1100, 700});
    ASSERT_NE(w, nullptr);
    w->_toggle_fullscreen();
    ASSERT_TRUE(entered(*w));
    w->_toggle_fs_playlist();  // the drawer open too
    pointer_to({600, 520});
    pointer_to({610, 530});
    // Resting on the bar, the pointer keeps everything up for as long as the
    // questions to X and the screenshots take.
    pointer_to({600, 1080 - w->control_panel_widget->height() / 2});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return viewable(w->control_panel_widget) && viewable(w->right_panel)
                   && viewable(w->fullscreen_title_label);
        },
        WAIT_MS));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pointer_shows("fullscreen-controls-shown.png"); }, WAIT_MS));
    const QImage shown = settled_screen("fullscreen-controls-shown-no-pointer.png");
    EXPECT_TRUE(viewable(w->control_panel_widget));

    // Then over the video, and left there.
    QElapsedTimer since_move;
    pointer_to({610, 530});
    since_move.start();

    // 3 s after the last move: everything gone, the pointer too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewable(w->control_panel_widget); }, WAIT_MS));
    EXPECT_GE(since_move.elapsed(), 2850);  // a coarse timer may fire up to 5 % early
    EXPECT_FALSE(viewable(w->right_panel));
    EXPECT_FALSE(viewable(w->fullscreen_title_label));
    EXPECT_FALSE(w->hide_timer->isActive());
    EXPECT_EQ(QApplication::focusWidget(), w->video);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pointer_shows("fullscreen-controls-hidden.png"); }, WAIT_MS));
    // Where the bar, the drawer and the pill were, the video shows once the
    // engine has drawn it again; the video elsewhere is the same paused picture.
    const int h = w->control_panel_widget->height();
    const QRect bar_area(0, 1080 - h, 1383, h);
    const QRect drawer_area(1383, 0, 537, 1080);
    const QRect video_area(200, 200, 400, 300);
    QImage hidden;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            hidden = screen_shot(false, "fullscreen-controls-hidden-no-pointer.png");
            return pixels_apart(shown, hidden, bar_area) > bar_area.width() * bar_area.height() / 4
                   && pixels_apart(shown, hidden, drawer_area) > drawer_area.width() * drawer_area.height() / 4;
        },
        WAIT_MS));
    EXPECT_EQ(pixels_apart(shown, hidden, video_area), 0);

    // A move brings them back, the pointer too. Once the window has taken
    // the move, they are held up, however long the questions to X and the
    // screenshots take.
    pointer_to({700, 600});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return w->hide_timer->isActive() && w->control_panel_widget->isVisible() && w->right_panel->isVisible()
                   && w->fullscreen_title_label->isVisible();
        },
        WAIT_MS));
    w->hide_timer->stop();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return viewable(w->control_panel_widget) && viewable(w->right_panel)
                   && viewable(w->fullscreen_title_label);
        },
        WAIT_MS));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pointer_shows("fullscreen-controls-back.png"); }, WAIT_MS));
    w->_toggle_fullscreen();
    w->close();
}
