// The hover look after a pop-up, under the real X pointer (xdotool): a
// drop-down whose list opened under the pointer, and a context menu opened
// by a right press on a playlist row, leave nothing looking hovered once
// they are gone and the pointer has moved away.
#include "ui/mainwindow.h"

#include "support/testsupport.h"
#include "ui/widgets.h"
#include "window_support.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTest>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

constexpr int WAIT_MS = 10000;

// Real pointer input, finished on the server before it returns.
void xdotool(const QStringList &arguments)
{
    const testsupport::ProgramRun run = testsupport::run_program(QStringLiteral("xdotool"), arguments);
    ASSERT_EQ(run.exit_code, 0) << run.err_text().toStdString();
}

void move_pointer(const QPoint &global)
{
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
             QString::number(global.y())});
}

// `widget` as the screen shows it, once the events before have been handled.
QImage photograph(QWidget *widget)
{
    QTest::qWait(200);  // painting
    const QPoint at = widget->mapToGlobal(QPoint(0, 0)) - widget->screen()->geometry().topLeft();
    return widget->screen()->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
}

QString artefact(const QString &name)
{
    QDir().mkpath(QStringLiteral(ORVO_BINARY_DIR "/test-artefacts"));
    return QStringLiteral(ORVO_BINARY_DIR "/test-artefacts/") + name;
}

struct Shown
{
    std::unique_ptr<MediaWindow> w;
    QPoint away;  // a place over the video area, far from every control
};

void show_window(Shown &s, bool high_contrast)
{
    s.w = windowsupport::window();
    s.w->system_high_contrast = [] { return false; };
    windowsupport::fill(*s.w, windowsupport::media_files({"tone.wav", "tagged.mp3", "clip.mp4"}));
    s.w->resize(1100, 700);
    s.w->move(40, 40);
    ASSERT_TRUE(windowsupport::shown_active(s.w.get()));
    s.w->set_high_contrast(high_contrast);
    s.away = s.w->video->mapToGlobal(QPoint(s.w->video->width() / 3, s.w->video->height() / 3));
    ASSERT_NO_FATAL_FAILURE(move_pointer(s.away));
}

}  // namespace

TEST(PointerLeave, ADropDownLooksUnhoveredOnceItsListHasGoneAndThePointerMovedAway)
{
    for (const bool high_contrast : {false, true}) {
        SCOPED_TRACE(high_contrast ? "high contrast" : "normal");
        Shown s;
        ASSERT_NO_FATAL_FAILURE(show_window(s, high_contrast));
        QComboBox *combo = s.w->speed_combo;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !combo->underMouse(); }, WAIT_MS));
        const QImage before = photograph(combo);

        // A press on the box opens its list over it, under the pointer.
        ASSERT_NO_FATAL_FAILURE(move_pointer(combo->mapToGlobal(combo->rect().center())));
        ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        QAbstractItemView *list = combo->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, WAIT_MS));
        const int pick = combo->currentIndex() + 1;
        const QRect row = list->visualRect(list->model()->index(pick, 0));
        ASSERT_NO_FATAL_FAILURE(move_pointer(list->viewport()->mapToGlobal(row.center())));
        ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible() && combo->currentIndex() == pick; }, WAIT_MS));

        ASSERT_NO_FATAL_FAILURE(move_pointer(s.away));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !combo->underMouse(); }, 3000)) << "still marked under the pointer";
        const QImage after = photograph(combo);
        EXPECT_TRUE(after.save(artefact(high_contrast ? QStringLiteral("drop-down-after-list-contrast.png")
                                                      : QStringLiteral("drop-down-after-list-normal.png"))));
        // Its border all round is the border it had before the pointer came.
        for (const QPoint &edge : {QPoint(0, before.height() / 2), QPoint(before.width() / 2, 0),
                                   QPoint(before.width() / 2, before.height() - 1)}) {
            EXPECT_EQ(after.pixelColor(edge).name().toStdString(), before.pixelColor(edge).name().toStdString())
                << "at " << edge.x() << "," << edge.y();
        }
        s.w->close();
    }
}

TEST(PointerLeave, APlaylistRowsMenuLeavesTheListUnhovered)
{
    Shown s;
    ASSERT_NO_FATAL_FAILURE(show_window(s, false));
    QWidget *viewport = s.w->playlist->viewport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewport->underMouse(); }, WAIT_MS));
    const QRect row = s.w->playlist->visualRect(s.w->model->index(1, 0));
    // The menu opens at the press, under the pointer.
    ASSERT_NO_FATAL_FAILURE(move_pointer(viewport->mapToGlobal(row.center())));
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, WAIT_MS));
    ASSERT_NO_FATAL_FAILURE(move_pointer(s.away));
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, WAIT_MS));
    ASSERT_NO_FATAL_FAILURE(move_pointer(s.away + QPoint(20, 20)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !viewport->underMouse() && !s.w->playlist->underMouse(); }, 3000));
    s.w->close();
}
