// Playing from the list as a user does, on a real X screen (vo=x11, ao=null):
// a double-click starts a row, the clock moves, the cover or the video shows,
// Next and Previous step through the list. Screenshots are kept under
// build/test-artefacts.
#include "ui/mainwindow.h"

#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <set>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

QString artefact(const QString &name)
{
    return QStringLiteral(ORVO_BINARY_DIR "/test-artefacts/") + name;
}

// The number of distinct colours in a grid of samples over `area` of the
// screen, in screen coordinates: one or two for a plain area, many for a
// picture.
int colours_in(const QRect &area, const QString &shot)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QImage image = screen->grabWindow(0).toImage();
    QDir().mkpath(artefact(QString()));
    image.save(artefact(shot));
    std::set<QRgb> seen;
    for (int y = area.top() + 4; y < area.bottom() - 4; y += 8) {
        for (int x = area.left() + 4; x < area.right() - 4; x += 8)
            seen.insert(image.pixel(x, y));
    }
    return int(seen.size());
}

QRect on_screen(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

bool clock_moves(MediaWindow &w, const QString &path)
{
    double first = -1;
    return QTest::qWaitFor(
        [&] {
            if (player::get_text(w.player, "path").value != path)
                return false;
            const std::optional<double> pos = player::get_double(w.player, "time-pos").value;
            if (!pos)
                return false;
            if (first < 0)
                first = *pos;
            return *pos > first + 0.3;
        },
        15000);
}

}  // namespace

TEST(PlayingOnScreen, DoubleClickPlaysTheRowAndTheTransportStepsThrough)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    qputenv("ORVO_VO", "x11");
    MediaWindow w;
    qunsetenv("ORVO_VO");
    ASSERT_NE(w.player, nullptr) << w.status_label->text().toStdString();
    player::set_prop(w.player, "ao", "null");
    // Files of a few seconds stay on screen however slow the machine is.
    player::set_prop(w.player, "loop-file", "inf");
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 5000));

    const QStringList files = {testsupport::media_file("tagged.flac"), testsupport::media_file("clip.mp4"),
                               testsupport::media_file("tone.wav")};
    std::vector<store::PlaylistEntry> entries;
    for (const QString &file : files)
        entries.push_back(store::make_entry(file));
    w.model->append_entries(entries);
    w.welcome_widget->hide();  // as adding files does
    w.shuffle_enabled = false;
    QTest::qWait(200);  // the layout settles

    // A double-click on the first row.
    const QRect first_row = w.playlist->visualRect(w.model->index(0, 0));
    // Through the window, as the system sends it: press, release, press, release.
    QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, {}, w.playlist->viewport()->mapTo(&w, first_row.center()));
    EXPECT_EQ(w.current_index(), 0);
    EXPECT_EQ(w.status_label->text(), "Playing: tagged.flac");
    EXPECT_EQ(w.play_button->accessibleName(), "Pause");
    ASSERT_TRUE(clock_moves(w, files[0]));
    EXPECT_FALSE(w.audio_art_label->isHidden());
    QTest::qWait(300);
    EXPECT_GT(colours_in(on_screen(w.audio_art_label), "playing-cover.png"), 4) << "the cover shows";

    // Next: the video draws into the window.
    QTest::mouseClick(w.next_button, Qt::LeftButton);
    EXPECT_EQ(w.current_index(), 1);
    ASSERT_TRUE(clock_moves(w, files[1]));
    EXPECT_TRUE(w.audio_art_label->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player::get_flag(w.player, "vo-configured").value == true; }, 15000));
    QTest::qWait(300);
    EXPECT_GT(colours_in(on_screen(w.video), "playing-video.png"), 4) << "the video shows";

    // Next again, then Previous twice: back to the cover, then wrapped to the last row.
    QTest::mouseClick(w.next_button, Qt::LeftButton);
    EXPECT_EQ(w.current_index(), 2);
    ASSERT_TRUE(clock_moves(w, files[2]));
    QTest::mouseClick(w.previous_button, Qt::LeftButton);
    QTest::mouseClick(w.previous_button, Qt::LeftButton);
    EXPECT_EQ(w.current_index(), 0);
    ASSERT_TRUE(clock_moves(w, files[0]));
    QTest::mouseClick(w.previous_button, Qt::LeftButton);
    EXPECT_EQ(w.current_index(), 2);

    // Pause with the play button; the clock stands.
    ASSERT_TRUE(clock_moves(w, files[2]));
    QTest::mouseClick(w.play_button, Qt::LeftButton);
    EXPECT_EQ(w.play_button->accessibleName(), "Play");
    EXPECT_EQ(player::get_flag(w.player, "pause").value, true);
    w.close();
}
