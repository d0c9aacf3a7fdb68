// Copied paths on a real X screen: another program reads them from the
// clipboard exactly as the window put them there.
#include "ui/mainwindow.h"

#include "core/store.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

// What xclip reads from the clipboard; the window answers while it waits.
QByteArray clipboard_seen_by_xclip()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 20000)) {
        xclip.kill();
        xclip.waitForFinished();
        return "<xclip did not finish>";
    }
    return xclip.readAllStandardOutput();
}

}  // namespace

TEST(CopyPathsOnX, OtherProgramsReadTheLinesWithCrLf)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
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
    EXPECT_EQ(clipboard_seen_by_xclip(), QByteArray("/m/A.mp3\r\n/m/B caf\xc3\xa9.flac\r\n/m/C.mkv"));
}
