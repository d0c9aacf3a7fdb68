// A folder plays through by itself on a real X screen (vo=x11, ao=null):
// started with a double-click on its first row, every row follows in order
// until the end of the list, while the seek bar and the time move. The
// chapter marks of a cue album leave the seek bar with the album.
// Screenshots are kept under build/test-artefacts.
#include "ui/mainwindow.h"

#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>

namespace {

constexpr int WAIT_MS = 15000;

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

// The seek bar as the screen shows it, saved under `name` when given.
QImage seek_bar(MediaWindow &w, const QString &name = {})
{
    QWidget *bar = w.progress_slider;
    const QPoint at = bar->mapToGlobal(QPoint(0, 0)) - w.screen()->geometry().topLeft();
    const QImage picture = w.screen()->grabWindow(0, at.x(), at.y(), bar->width(), bar->height()).toImage();
    if (!name.isEmpty()) {
        QDir().mkpath(artefact(QString()));
        picture.save(artefact(name));
    }
    return picture;
}

// An album of three songs: a FLAC file and its UTF-8 sheet, the songs at 0,
// 2/3 and 4/3 of a second of two.
QString cue_album(const QTemporaryDir &folder)
{
    const QString album = folder.filePath("Große Stücke.flac");
    if (!QFile::copy(testsupport::media_file("tagged.flac"), album))
        return {};
    QFile sheet(folder.filePath("Große Stücke.cue"));
    if (!sheet.open(QIODevice::WriteOnly))
        return {};
    sheet.write("PERFORMER \"Ärzte Ensemble\"\nTITLE \"Große Stücke\"\nFILE \"Große Stücke.flac\" WAVE\n"
                "  TRACK 01 AUDIO\n    TITLE \"Erstes Lied\"\n    INDEX 01 00:00:00\n"
                "  TRACK 02 AUDIO\n    TITLE \"Zweites Lied – schön\"\n    INDEX 01 00:00:50\n"
                "  TRACK 03 AUDIO\n    TITLE \"Drittes Lied\"\n    INDEX 01 00:01:25\n");
    return sheet.fileName();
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

TEST(ChapterMarks, TheyLeaveTheSeekBarWhenNothingIsLoadedAnyMore)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTemporaryDir folder;
    const QString album = cue_album(folder);
    ASSERT_FALSE(album.isEmpty());
    qApp->setStyleSheet(theme::stylesheet(false));  // as the start-up does
    auto w = windowsupport::window();
    ASSERT_NE(w->player, nullptr);
    w->system_high_contrast = [] { return false; };
    w->resize(1200, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->set_playlist_panel(true);
    QTest::qWait(300);  // the layout settles

    // The bar before anything played, in each look: what it shows once
    // nothing is loaded any more.
    std::map<bool, QImage> untouched;
    for (const bool high_contrast : {false, true}) {
        w->set_high_contrast(high_contrast);
        w->video->setFocus();
        QTest::qWait(300);
        untouched[high_contrast] = seek_bar(*w);
    }

    enum class Stop { Clear, EndOfList, RowRemoved };
    for (const bool high_contrast : {false, true}) {
        for (const Stop stop : {Stop::Clear, Stop::EndOfList, Stop::RowRemoved}) {
            const QString how = stop == Stop::Clear ? QStringLiteral("clear")
                : stop == Stop::EndOfList           ? QStringLiteral("end-of-list")
                                                    : QStringLiteral("row-removed");
            const QString look = high_contrast ? QStringLiteral("high-contrast") : QStringLiteral("normal");
            SCOPED_TRACE((how + u' ' + look).toStdString());
            w->set_high_contrast(high_contrast);
            windowsupport::fill(*w, stop == Stop::Clear ? QStringList{album, testsupport::media_file("tone.wav")}
                                                        : QStringList{album});
            w->set_playlist_panel(true);
            w->video->setFocus();
            w->play_index(0);
            // The album plays with a mark for each song after the first.
            ASSERT_TRUE(QTest::qWaitFor([&] { return w->progress_slider->marks().size() == 2; }, WAIT_MS));
            ASSERT_EQ(seek_bar(*w).size(), untouched[high_contrast].size()) << "the bar has changed its place";
            ASSERT_TRUE(QTest::qWaitFor([&] { return seek_bar(*w) != untouched[high_contrast]; }, WAIT_MS));
            seek_bar(*w, QStringLiteral("chapter-marks-playing-%1.png").arg(look));

            if (stop == Stop::Clear) {
                QTest::mouseClick(w->clear_playlist_button, Qt::LeftButton);
                ASSERT_TRUE(w->store.empty());
            } else if (stop == Stop::EndOfList) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return w->_playlist_ended; }, 20000));
            } else {
                w->playlist->selectRow(0);
                w->remove_from_playlist();
                ASSERT_TRUE(w->store.empty());
            }
            w->video->setFocus();
            // The bar is drawn as before the album played: no marks are left.
            EXPECT_TRUE(QTest::qWaitFor([&] { return seek_bar(*w) == untouched[high_contrast]; }, 3000));
            seek_bar(*w, QStringLiteral("chapter-marks-after-%1-%2.png").arg(how, look));
            EXPECT_TRUE(w->progress_slider->marks().empty());
            if (!w->store.empty())
                w->clear_playlist();
            ASSERT_TRUE(windowsupport::engine_idle(*w));
        }
    }
    w->set_high_contrast(false);
}
