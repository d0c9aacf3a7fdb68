// Snapshots and the video's right-click menu on a real X screen, with the
// engine's GPU video output in software rendering (ao=null): the picture
// steps reach the snapshot's pixels, subtitles are drawn into it, and a real
// right-click opens the menu where it was made. A screenshot of the open menu
// is kept under build/test-artefacts.
#include "ui/mainwindow.h"

#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

constexpr int WAIT_MS = 20000;

QString artefact(const QString &name)
{
    return QStringLiteral(ORVO_BINARY_DIR "/test-artefacts/") + name;
}

// The mean brightness of a picture file, 0 (black) to 1 (white), as
// ImageMagick measures it over all channels; -1 when it cannot.
double mean_brightness(const QString &file)
{
    const testsupport::ProgramRun run =
        testsupport::run_program("convert", {file, "-format", "%[fx:mean]", "info:"});
    bool ok = false;
    const double mean = run.out_text().trimmed().toDouble(&ok);
    EXPECT_TRUE(run.exit_code == 0 && ok) << run.err_text().toStdString() << run.out_text().toStdString();
    return run.exit_code == 0 && ok ? mean : -1.0;
}

// The number of pixels in which two pictures of one size differ.
int pixels_apart(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return -1;
    int apart = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col)
            apart += x.pixel(col, row) != y.pixel(col, row) ? 1 : 0;
    }
    return apart;
}

// A shown window with the GPU output drawing `file`, paused on its first picture.
struct Playing {
    std::unique_ptr<MediaWindow> w;
    QTemporaryDir dir;
    QString pictures;
    qint64 seconds = 1700000000;
};

void start(Playing &p, const QString &file)
{
    qputenv("ORVO_VO", "gpu");
    p.w = std::make_unique<MediaWindow>();
    qunsetenv("ORVO_VO");
    MediaWindow &w = *p.w;
    ASSERT_NE(w.player, nullptr) << w.status_label->text().toStdString();
    player::set_prop(w.player, "ao", "null");
    player::set_prop(w.player, "gpu-sw", true);
    p.pictures = p.dir.filePath("Pictures");
    w.pictures_location = [&p] { return p.pictures; };
    w.unix_time = [&p] { return p.seconds; };
    w.resize(900, 560);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 5000));
    w.model->append_entries({store::make_entry(file)});
    w.welcome_widget->hide();  // as adding files does
    w.play_index(0);
    player::set_property(w.player, "pause", true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return player::get_text(w.player, "path").value == file
                && player::get_flag(w.player, "vo-configured").value == true
                && player::command(w.player, {"screenshot-raw", "video"}).ok();
        },
        WAIT_MS));
}

// Takes a snapshot and gives its file; each gets a second of its own.
QString snapshot_file(Playing &p)
{
    ++p.seconds;
    p.w->take_snapshot();
    const QString name = QStringLiteral("clip_snapshot_%1.png").arg(p.seconds);
    EXPECT_EQ(p.w->status_label->text(), "Snapshot saved to Pictures: " + name);
    return p.pictures + "/" + name;
}

QImage snapshot(Playing &p)
{
    return QImage(snapshot_file(p));
}

}  // namespace

TEST(SnapshotsOnScreen, BrightnessRaisesTheSnapshotsMeanAndSubtitlesAreDrawnIn)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Playing p;
    ASSERT_NO_FATAL_FAILURE(start(p, testsupport::media_file("clip.mp4")));
    MediaWindow &w = *p.w;

    const QString plain_file = snapshot_file(p);
    const QImage plain(plain_file);
    ASSERT_EQ(plain.size(), QSize(320, 240)) << "the video's own size, not the window's";
    const double plain_mean = mean_brightness(plain_file);
    ASSERT_GT(plain_mean, 0.1) << "the test picture is not black";
    for (int i = 0; i < 4; ++i)
        w.step_picture("brightness", +1);
    EXPECT_EQ(w._picture.at("brightness"), 20);
    EXPECT_EQ(player::get_double(w.player, "brightness").value, 20.0);
    const double brighter = mean_brightness(snapshot_file(p));
    EXPECT_GT(brighter, plain_mean + 0.03) << plain_mean << " -> " << brighter;
    w._reset_picture();
    const QString again_file = snapshot_file(p);
    EXPECT_NEAR(mean_brightness(again_file), plain_mean, 0.005) << "reset: the picture as the file has it";

    // A loaded subtitle file is part of the snapshot while it shows. Adding
    // it may redraw the paused picture from a neighbouring frame: the
    // pictures compared are all taken after it was added.
    ASSERT_TRUE(w.load_external_subtitle(testsupport::media_file("lines.srt")));
    w.set_show_subtitles(false);
    const QImage hidden = snapshot(p);
    w.set_show_subtitles(true);
    EXPECT_GT(pixels_apart(snapshot(p), hidden), 200) << "the words are drawn into the picture";
    w.set_show_subtitles(false);
    EXPECT_EQ(pixels_apart(snapshot(p), hidden), 0) << "hidden subtitles are not";
    w.close();
}

TEST(VideoMenuOnScreen, ARealRightClickOpensTheMenuWhereItWasMade)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Playing p;
    ASSERT_NO_FATAL_FAILURE(start(p, testsupport::media_file("clip.mp4")));
    MediaWindow &w = *p.w;

    const QPoint click = w.video->mapToGlobal(QPoint(60, 50));
    const testsupport::ProgramRun run = testsupport::run_program(
        "xdotool", {"mousemove", QString::number(click.x()), QString::number(click.y()), "click", "3"});
    ASSERT_EQ(run.exit_code, 0) << run.err_text().toStdString();
    QMenu *menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QMenu *m : w.findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
                if (m->isVisible())
                    menu = m;
            }
            return menu != nullptr;
        },
        WAIT_MS));
    EXPECT_EQ(menu->pos(), click);
    EXPECT_EQ(menu->actions().value(0)->text(), "Play (Space)") << "paused";
    EXPECT_TRUE(menu->actions().value(6)->menu() != nullptr && menu->actions().value(6)->text() == "Picture");
    QTest::qWait(300);
    QDir().mkpath(artefact(QString()));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(artefact("video-menu.png")));
    menu->close();
    w.close();
}
