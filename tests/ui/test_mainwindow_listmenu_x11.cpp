// The list commands on a real X screen: another program reads copied paths
// from the clipboard exactly as the window put them there; the playlist's
// menu as it shows (a screenshot kept under build/test-artefacts).
#include "ui/mainwindow.h"

#include "core/store.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QDir>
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
