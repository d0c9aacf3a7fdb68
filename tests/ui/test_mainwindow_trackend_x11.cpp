// A folder plays through by itself on a real X screen (vo=x11, ao=null):
// started with a double-click on its first row, every row follows in order
// until the end of the list, while the seek bar and the time move.
// Screenshots are kept under build/test-artefacts.
#include "ui/mainwindow.h"

#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

QString artefact(const QString &name)
{
    return QStringLiteral(ORVO_BINARY_DIR "/test-artefacts/") + name;
}

void screenshot(const QString &name)
{
    QDir().mkpath(artefact(QString()));
    QGuiApplication::primaryScreen()->grabWindow(0).save(artefact(name));
}

}  // namespace

TEST(PlayingThrough, AFolderPlaysFromTheFirstRowToTheLastWhileTheSeekBarMoves)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The folder: music and a video, listed by name.
    QTemporaryDir folder;
    const QStringList names = {"1 tone.wav", "2 clip.mp4", "3 tagged.flac", "4 quick-1.wav"};
    for (const QString &name : names)
        ASSERT_TRUE(QFile::copy(testsupport::media_file(name.section(' ', 1)), folder.filePath(name)));
    qputenv("ORVO_VO", "x11");
    MediaWindow w;
    qunsetenv("ORVO_VO");
    ASSERT_NE(w.player, nullptr) << w.status_label->text().toStdString();
    player::set_prop(w.player, "ao", "null");
    std::vector<store::PlaylistEntry> entries;
    for (const QString &name : QDir(folder.path()).entryList(QDir::Files, QDir::Name))
        entries.push_back(store::make_entry(folder.filePath(name)));
    w.model->append_entries(entries);
    w.shuffle_enabled = false;
    w.welcome_widget->hide();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    // What the user sees while the list plays: the row, the time, the seek bar.
    QList<int> rows;
    QStringList times;
    int furthest = 0;
    bool shot = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &look, [&] {
        if (w.current_index() >= 0 && (rows.isEmpty() || rows.last() != w.current_index()))
            rows << w.current_index();
        if (times.isEmpty() || times.last() != w.time_label->text())
            times << w.time_label->text();
        furthest = std::max(furthest, w.progress_slider->value());
        if (!shot && w.current_index() == 1 && w.progress_slider->value() == 1
            && player::get_flag(w.player, "vo-configured").value == true) {
            screenshot(QStringLiteral("playing-through-video.png"));
            shot = true;
        }
    });
    look.start(20);

    QTest::qWait(200);  // the layout settles
    const QRect first = w.playlist->visualRect(w.model->index(0, 0));
    // Through the window, as the system sends it: press, release, press, release.
    QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, {}, w.playlist->viewport()->mapTo(&w, first.center()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.status_label->text() == QLatin1String("End of playlist. Press Play to start again."); }, 30000))
        << w.status_label->text().toStdString();
    look.stop();
    QTest::qWait(300);  // the stopped state reaches the screen
    screenshot(QStringLiteral("playing-through-end.png"));

    EXPECT_EQ(rows, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(w._loadfile_count, 4);
    EXPECT_EQ(w.play_button->accessibleName(), "Play");
    // The two-second files showed their seconds going by.
    EXPECT_TRUE(times.contains("00:01 / 00:02")) << times.join(" | ").toStdString();
    EXPECT_TRUE(times.contains("00:00 / 00:02"));
    EXPECT_GE(furthest, 1);
    EXPECT_TRUE(shot);
    w.close();
}
