// The list commands on a real X screen: another program reads copied paths
// from the clipboard exactly as the window put them there; the playlist's
// menu as it shows (a screenshot kept under build/test-artefacts).
#include "ui/mainwindow.h"

#include "core/store.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QPointer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QItemSelectionModel>
#include <QMenu>
#include <QScreen>
#include <QLabel>
#include <QTest>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

}  // namespace

TEST(CopyPathsOnX, OtherProgramsReadTheLinesWithCrLf)
{
    if (!testsupport::have_tool(QStringLiteral("xclip")))
        GTEST_SKIP() << "xclip is not installed";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    MediaWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 10000));
    std::vector<store::PlaylistEntry> entries;
    for (const QString &path : {QStringLiteral("/m/A.mp3"), QStringLiteral("/m/x.mp3"),
                                QString::fromUtf8("/m/B caf\u00e9.flac"), QStringLiteral("/m/C.mkv")})
        entries.push_back(store::make_entry(path));
    w.model->append_entries(std::move(entries));
    for (const int row : {3, 0, 2})
        w.playlist->selectionModel()->select(w.model->index(row, 0), QItemSelectionModel::Select);

    w._copy_selected_paths();
    EXPECT_EQ(w.status_label->text(), "Copied 3 file paths");
    // xclip asks this program for the text while the event loop runs.
    const testsupport::ProgramRun xclip =
        testsupport::run_program(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}, 20);
    EXPECT_EQ(xclip.exit_code, 0) << xclip.err_text().toStdString();
    EXPECT_EQ(xclip.out, QByteArray("/m/A.mp3\r\n/m/B caf\xc3\xa9.flac\r\n/m/C.mkv"));
}

TEST(PlaylistMenuOnX, ShowsBesideTheClickedRow)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    MediaWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 10000));
    std::vector<store::PlaylistEntry> entries;
    for (int i = 1; i <= 12; ++i)
        entries.push_back(store::make_entry(QStringLiteral("/music/Album/%1 - Song number %1.flac").arg(i)));
    w.model->append_entries(std::move(entries));
    w.queue << QStringLiteral("/music/Album/3 - Song number 3.flac");
    QTest::qWait(600);  // the window's deferred first steps (its first focus raises it) are done
    const QRect cell = w.playlist->visualRect(w.model->index(2, 0));
    emit w.playlist->customContextMenuRequested(cell.center());
    QMenu *menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QMenu *m : w.findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
                menu = m->isVisible() ? m : menu;
            return menu && QTest::qWaitForWindowExposed(menu, 100);
        },
        10000));
    EXPECT_TRUE(menu->geometry().contains(w.playlist->viewport()->mapToGlobal(cell.center()) + QPoint(1, 1)));
    QTest::qWait(300);
    const QString shot = QStringLiteral(ORVO_BINARY_DIR "/test-artefacts/playlist-menu.png");
    QDir().mkpath(QStringLiteral(ORVO_BINARY_DIR "/test-artefacts"));
    EXPECT_TRUE(w.screen()->grabWindow(0).save(shot));
    menu->close();
}

namespace {

void xdotool(const QStringList &arguments)
{
    const testsupport::ProgramRun done = testsupport::run_program(QStringLiteral("xdotool"), arguments, 20);
    ASSERT_EQ(done.exit_code, 0) << done.err_text().toStdString();
}

// The window's open pop-up menu, waited for; none after `ms`.
QMenu *menu_of(MediaWindow &w, int ms = 5000)
{
    QMenu *menu = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QMenu *m : w.findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
                menu = m->isVisible() ? m : menu;
            return menu != nullptr;
        },
        ms);
    return menu;
}

QAction *entry_of(QMenu *menu, const QString &text)
{
    for (QAction *action : menu ? menu->actions() : QList<QAction *>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

}  // namespace

// Right after a change of the type filter and after a search, a real
// right-click anywhere on a row, and the Menu key on the current row, open
// the menu of that row, and its entries act on that row.
TEST(PlaylistMenuOnX, AfterAFilterChangeTheEntriesActOnTheRowClicked)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    if (!testsupport::have_tool(QStringLiteral("xdotool")))
        GTEST_SKIP() << "xdotool is not installed";
    MediaWindow w;
    w.resize(900, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 10000));
    std::vector<store::PlaylistEntry> entries;
    QStringList paths;
    for (int i = 1; i <= 40; ++i) {
        paths << QStringLiteral("/media/%1 - %2 %1.%3").arg(i, 2, 10, QLatin1Char('0'))
                     .arg(i % 3 ? "song" : "film", i % 3 ? "flac" : "mkv");
        entries.push_back(store::make_entry(paths.last()));
    }
    w.model->append_entries(std::move(entries));
    w.set_current_index(20);  // the playing row, which a filter change brings into view
    QTest::qWait(600);        // the window's deferred first steps are done

    // Right-clicks view row `row` `y` px below its top and chooses `choice`
    // in the menu that opens.
    const auto choose = [&](int row, int y, const QString &choice) {
        const QRect cell = w.playlist->visualRect(w.model->index(row, 0));
        const QPoint at = w.playlist->viewport()->mapToGlobal(QPoint(cell.left() + 40, cell.top() + y));
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
        xdotool({"click", "3"});
        QPointer<QMenu> menu = menu_of(w);
        ASSERT_TRUE(menu);
        QAction *action = entry_of(menu, choice);
        ASSERT_TRUE(action);
        action->trigger();
        menu->close();
        // Deleted once closed: the next click meets no menu.
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }, 5000));
    };
    // Near the top, near the foot and in the middle of the row (never twice in
    // one place, which would be a double click), each menu acts on that row.
    const auto check_row = [&](int row, const QString &what) {
        SCOPED_TRACE(QStringLiteral("%1, row %2").arg(what).arg(row).toStdString());
        const QString path = w.model->path_at_view(row).value_or(QString());
        const int height = w.playlist->visualRect(w.model->index(row, 0)).height();
        ASSERT_NO_FATAL_FAILURE(choose(row, 1, QStringLiteral("Play next")));
        EXPECT_EQ(w.queue, QStringList{path});
        ASSERT_NO_FATAL_FAILURE(choose(row, height - 2, QStringLiteral("Remove from \"Play next\"")));
        EXPECT_TRUE(w.queue.isEmpty());
        ASSERT_NO_FATAL_FAILURE(choose(row, height / 2, QStringLiteral("Copy file path")));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), path);
    };
    const auto rows_on_screen = [&] {
        QList<int> rows;
        for (int row = 0; row < w.model->rowCount(); ++row) {
            const QRect cell = w.playlist->visualRect(w.model->index(row, 0));
            if (cell.top() >= 0 && cell.bottom() < w.playlist->viewport()->height())
                rows << row;
        }
        return rows;
    };

    w.kind_buttons.at(QStringLiteral("video"))->click();
    QTest::qWait(50);
    w.kind_buttons.at(std::nullopt)->click();  // back to all: the playing row is scrolled to
    const QList<int> all = rows_on_screen();
    ASSERT_GE(all.size(), 6);
    for (const int row : all.mid(0, 3) + all.mid(all.size() - 3))
        check_row(row, QStringLiteral("after the filter went to all"));

    w.search_edit->setText(QStringLiteral("song"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->filtered(); }, 5000));
    for (const int row : rows_on_screen().mid(0, 3))
        check_row(row, QStringLiteral("after a search"));

    // The Menu key opens the menu of the current row.
    const QList<int> shown = rows_on_screen();
    const int row = shown.value(shown.size() / 2);
    w.playlist->setCurrentIndex(w.model->index(row, 0));
    w.playlist->setFocus();
    xdotool({"key", "Menu"});
    QMenu *menu = menu_of(w);
    ASSERT_TRUE(menu);
    entry_of(menu, "Copy file path")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), w.model->path_at_view(row).value_or(QString()));
    menu->close();
}
