// The video's menus and what their entries do, with a real engine (ao=null,
// vo=null) and generated media: the tracks menu against ffprobe, the
// right-click and subtitles-button menus, picture and sync steps, frame steps
// against ffprobe's frame times, subtitle files and snapshots.
#include "ui/mainwindow.h"

#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

// Readable texts in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
// GoogleTest finds these overloads by looking in the namespace of the printed type, so they stand
// in the global namespace beside Qt's types and not in the unnamed one below. Without them a
// failed comparison would show the texts as lists of raw elements.
void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << '[' << texts.join(" | ").toStdString() << ']';
}

namespace {

// The variable exists only so that the call runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

using testsupport::media_file;
using windowsupport::status;

// The upper limit for one wait. QTest::qWaitFor returns as soon as its condition holds, so only a
// failing wait takes the full 15 seconds.
constexpr int WAIT_MS = 15000;

using windowsupport::fill;
using windowsupport::window;
using windowsupport::window_without_engine;

// Plays `row` and holds it paused once the engine has loaded it (the test
// files are short: paused, they stay loaded).
bool loaded_paused(MediaWindow &w, int row)
{
    // The pause follows at once instead of after the wait below, so a short file cannot run to its
    // end while the test is still waiting for it.
    w.play_index(row);
    player::set_property(w.player, "pause", true);
    const QString path = w.files().at(row);
    return QTest::qWaitFor(
        [&] {
            // All three are needed: the path tells this row's file from the one played before,
            // "idle-active" rules out an engine with nothing loaded, and "time-pos" has a value
            // only once there is a playback position to read.
            return player::get_text(w.player, "path").value == path
                && player::get_flag(w.player, "idle-active").value == false
                && player::get_double(w.player, "time-pos").value.has_value();
        },
        WAIT_MS);
}

// True once the engine holds a decoded picture to take a snapshot of.
bool has_picture(MediaWindow &w)
{
    // The command returns the picture in memory and writes no file, so it can be repeated until it
    // succeeds. A position can be known before the first frame is decoded, which is why
    // loaded_paused() alone is not enough before a snapshot.
    return QTest::qWaitFor([&] { return player::command(w.player, {"screenshot-raw", "video"}).ok(); }, WAIT_MS);
}

// ---- Menus as the user sees them ----

// The window's open pop-up menu, or none.
QMenu *open_menu(MediaWindow &w)
{
    // Submenus are children of their own menu, so looking at direct children finds top-level menus
    // only. A closed menu stays a child of the window until its deletion is carried out, hence the
    // check for visibility.
    for (QMenu *menu : w.findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
        if (menu->isVisible())
            return menu;
    }
    return nullptr;
}

// Closes every open menu and lets the closed ones go.
void close_menus(MediaWindow &w)
{
    while (QMenu *menu = open_menu(w))
        menu->close();
    // Menus delete themselves on close, but through a deferred event that would otherwise wait for
    // the event loop. After this call, pointers to earlier menus, their submenus and their actions
    // are dangling, so a test has to fetch them again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The entries of a menu: texts, "---" for a separator, a submenu by its title.
QStringList entries(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

// The whole text has to match, including a doubled "&" and a suffix such as "  (now +5)" with its
// two spaces. A missing entry records a test failure that lists what the menu does hold, and gives
// null.
QAction *entry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    ADD_FAILURE() << "no entry " << text.toStdString() << " in " << entries(menu).join(" | ").toStdString();
    return nullptr;
}

// Null has two causes: no entry of that title, which entry() has already reported as a failure, or
// an entry that opens no submenu, which is not reported here. Callers therefore check the result
// themselves.
QMenu *submenu(const QMenu *menu, const QString &title)
{
    QAction *action = entry(menu, title);
    return action ? action->menu() : nullptr;
}

// The entries whose check mark is on.
QStringList checked(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (action->isChecked())
            texts << action->text();
    }
    return texts;
}

// The menu the subtitles button opens while a file plays.
QMenu *button_menu(MediaWindow &w)
{
    // Open menus are closed first, so the one found afterwards can only come from this click. The
    // result is null when the click opens no menu, as when nothing is playing.
    close_menus(w);
    w.tracks_button->click();
    return open_menu(w);
}

// The point is in the video widget's coordinates. As the menu is looked up after the call,
// show_video_menu() has to return while the menu is open; a menu that ran its own event loop would
// hold the test here.
QMenu *video_menu(MediaWindow &w, QPoint pos = QPoint(5, 5))
{
    close_menus(w);
    w.show_video_menu(pos);
    return open_menu(w);
}

// ---- What ffprobe says of a file ----

struct ProbedTrack {
    QString type;  // "audio", "subtitle", ...
    // The title and the language stay empty when the stream carries no such tag; probed_labels()
    // chooses the form of the label by that.
    QString title;
    QString lang;
};

QList<ProbedTrack> probe_tracks(const QString &path)
{
    const testsupport::ProgramRun run = testsupport::run_program(
        "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type:stream_tags=language,title", "-of", "json",
                    path});
    // This is EXPECT and not ASSERT because GoogleTest's fatal checks return without a value,
    // which a function with a result cannot do. After a failed run the list simply comes out empty
    // or short.
    EXPECT_EQ(run.exit_code, 0) << run.err_text().toStdString();
    QList<ProbedTrack> tracks;
    // Keys absent from the JSON read as empty values, so a stream without tags still becomes a
    // track, with empty title and language, and keeps its place in the numbering.
    for (const QJsonValue &stream : QJsonDocument::fromJson(run.out).object().value("streams").toArray()) {
        const QJsonObject tags = stream.toObject().value("tags").toObject();
        tracks.push_back({stream.toObject().value("codec_type").toString(), tags.value("title").toString(),
                          tags.value("language").toString()});
    }
    return tracks;
}

// The menu label of each track of `type`, from ffprobe's tags; the engine
// numbers the tracks of each kind from 1 in the file's order.
QStringList probed_labels(const QList<ProbedTrack> &tracks, const QString &type)
{
    QStringList labels;
    int id = 0;
    for (const ProbedTrack &t : tracks) {
        if (t.type != type)
            continue;
        // Counted after the filter on type and before the label is chosen, so tagged tracks use up
        // a number too. In tracks.mkv the first audio track has title and language and becomes
        // "Director & Crew (eng)"; the second has neither and becomes "Track 2", whatever other
        // kinds of stream lie between.
        ++id;
        if (!t.title.isEmpty() && !t.lang.isEmpty())
            labels << t.title + " (" + t.lang + ")";
        else if (!t.title.isEmpty())
            labels << t.title;
        else if (!t.lang.isEmpty())
            labels << t.lang;
        else
            labels << QStringLiteral("Track %1").arg(id);
    }
    return labels;
}

// The presentation times of the video frames, in order.
std::vector<double> probe_frame_times(const QString &path)
{
    const testsupport::ProgramRun run = testsupport::run_program(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of", "csv=p=0",
                    path});
    EXPECT_EQ(run.exit_code, 0) << run.err_text().toStdString();
    std::vector<double> times;
    // The output ends with a line break; without SkipEmptyParts the empty rest after it would be
    // read as an extra frame at 0.0.
    for (const QString &line : run.out_text().split('\n', Qt::SkipEmptyParts))
        times.push_back(line.trimmed().toDouble());
    return times;
}

// The engine's selected track id of a kind ("aid", "sid"), or -1.
qint64 selected(MediaWindow &w, const char *property)
{
    // The property has no whole-number value while no track of the kind is selected. Track ids
    // start at 1, so -1 cannot be mistaken for one.
    return player::get_int(w.player, property).value.value_or(-1);
}

}  // namespace

// ---- Audio tracks and subtitles ------------------------------------------------------

TEST(TracksMenu, LabelsMatchFfprobeAndPicksReachTheEngine)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr) << status(*w).toStdString();
    const QString file = media_file("tracks.mkv");
    fill(*w, {file});
    // Switched off before the file starts, so that the menu's check mark and the engine's own
    // selection disagree further down and the test can see which of them counts.
    w->settings.show_subtitles = false;
    ASSERT_TRUE(loaded_paused(*w, 0));

    const QList<ProbedTrack> probed = probe_tracks(file);
    const QStringList audio_labels = probed_labels(probed, "audio");
    const QStringList sub_labels = probed_labels(probed, "subtitle");
    // The menu is compared with ffprobe's answer, and that answer is pinned here as well.
    // Otherwise a generated file that lost its tracks or tags would make both sides agree on less
    // than the test is meant to cover.
    ASSERT_EQ(audio_labels, QStringList({"Director & Crew (eng)", "Track 2"})) << "the generated file's tags";
    ASSERT_EQ(sub_labels, QStringList({"Signs & Songs", "fre"}));

    QMenu *menu = button_menu(*w);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entries(menu), QStringList({"Audio tracks", "Subtitles", "---", "Take snapshot (S)", "Video size",
                                          "Fullscreen (F)"}));
    QMenu *audio = submenu(menu, "Audio tracks");
    ASSERT_NE(audio, nullptr);
    QStringList shown;
    for (QAction *action : audio->actions()) {
        // An "&" is shown as itself, not taken as the entry's key.
        EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty()) << action->text().toStdString();
        EXPECT_TRUE(action->isCheckable());
        // The doubling that keeps Qt from reading "&" as a shortcut mark is undone before
        // comparing with ffprobe: "Director && Crew (eng)" becomes "Director & Crew (eng)".
        // QString::replace() changes the string it is called on, hence the copy.
        shown << QString(action->text()).replace("&&", "&");
    }
    EXPECT_EQ(shown, audio_labels);
    EXPECT_EQ(checked(audio), QStringList({"Director && Crew (eng)"})) << "the engine's first audio track";

    // Subtitles off in the settings: "Off" is checked, no track, though the engine has one selected.
    QMenu *subs = submenu(menu, "Subtitles");
    ASSERT_NE(subs, nullptr);
    EXPECT_EQ(entries(subs), QStringList({"Off", "Signs && Songs", "fre", "---", "Load subtitle file...",
                                          "Subtitle size and box (Settings)..."}));
    EXPECT_EQ(selected(*w, "sid"), 1);
    EXPECT_EQ(checked(subs), QStringList({"Off"}));
    EXPECT_FALSE(entry(subs, "Load subtitle file...")->isCheckable());

    // The second audio track: the engine switches, nothing is saved or shown.
    const QString before = status(*w);
    entry(audio, "Track 2")->trigger();
    // Read without a wait: the entry has to have switched the engine by the time trigger()
    // returns.
    EXPECT_EQ(selected(*w, "aid"), 2);
    EXPECT_EQ(status(*w), before);

    // The second subtitle track: selected, shown, saved.
    menu = button_menu(*w);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(checked(submenu(menu, "Audio tracks")), QStringList({"Track 2"})) << "built from the engine again";
    entry(submenu(menu, "Subtitles"), "fre")->trigger();
    EXPECT_EQ(selected(*w, "sid"), 2);
    EXPECT_EQ(player::get_flag(w->player, "sub-visibility").value, true);
    EXPECT_TRUE(w->settings.show_subtitles);
    EXPECT_EQ(status(*w), "Subtitles are shown.");

    // "Off" hides them but leaves the track selected; the same track again shows it.
    menu = button_menu(*w);
    subs = submenu(menu, "Subtitles");
    EXPECT_EQ(checked(subs), QStringList({"fre"}));
    entry(subs, "Off")->trigger();
    // Hiding works through "sub-visibility" alone. The track id stays 2, which is why choosing
    // "fre" again below brings back the same track.
    EXPECT_EQ(selected(*w, "sid"), 2);
    EXPECT_EQ(player::get_flag(w->player, "sub-visibility").value, false);
    EXPECT_FALSE(w->settings.show_subtitles);
    EXPECT_EQ(status(*w), "Subtitles are hidden.");
    menu = button_menu(*w);
    entry(submenu(menu, "Subtitles"), "fre")->trigger();
    EXPECT_EQ(selected(*w, "sid"), 2);
    EXPECT_TRUE(w->settings.show_subtitles);

    // Subtitles on in the settings but no track selected in the engine: "Off".
    player::set_property(w->player, "sid", "no");
    menu = button_menu(*w);
    // A track is marked only if subtitles are switched on and the engine has that track selected.
    // The first menu had track 1 selected with the setting off, this one has the setting on with
    // no track; both end at "Off".
    EXPECT_EQ(checked(submenu(menu, "Subtitles")), QStringList({"Off"}));
    close_menus(*w);
}

// With no subtitle track there is nothing to choose between, so the submenu drops "Off" and the
// track list for a single switch of the setting. The audio submenu still lists the one untagged
// track by its number.
TEST(TracksMenu, AFileWithoutSubtitlesOffersShowSubtitles)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, {media_file("tone.wav")});
    ASSERT_TRUE(loaded_paused(*w, 0));

    // Each pass writes the setting by hand, builds the menu from it and triggers the switch once.
    // Starting from false, the setting and the engine both end at true with "Subtitles are
    // shown."; starting from true, both end at false.
    for (const bool show : {false, true}) {
        w->settings.show_subtitles = show;
        QMenu *menu = button_menu(*w);
        ASSERT_NE(menu, nullptr);
        QMenu *audio = submenu(menu, "Audio tracks");
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(entries(audio), QStringList({"Track 1"})) << "neither title nor language: the id";
        EXPECT_EQ(checked(audio), QStringList({"Track 1"}));
        QMenu *subs = submenu(menu, "Subtitles");
        EXPECT_EQ(entries(subs), QStringList({"Show subtitles", "Load subtitle file...",
                                              "Subtitle size and box (Settings)..."}));
        EXPECT_EQ(entry(subs, "Show subtitles")->isChecked(), show);
        entry(subs, "Show subtitles")->trigger();
        EXPECT_EQ(w->settings.show_subtitles, !show) << "the choice flips the setting";
        EXPECT_EQ(player::get_flag(w->player, "sub-visibility").value, !show);
        EXPECT_EQ(status(*w), show ? "Subtitles are hidden." : "Subtitles are shown.");
    }
    close_menus(*w);
}

// The track lists come from the engine, so without one the audio submenu is left out, while the
// subtitles submenu falls back to the form that needs only the saved setting.
TEST(TracksMenu, WithoutAnEngineOnlyTheSubtitlesSubmenu)
{
    auto w = window_without_engine();
    ASSERT_EQ(w->player, nullptr);
    w->settings.show_subtitles = true;
    QMenu *menu = w->_new_menu();
    EXPECT_EQ(menu->parent(), w.get());
    EXPECT_TRUE(menu->testAttribute(Qt::WA_DeleteOnClose));
    w->_fill_tracks_menu(menu);
    EXPECT_EQ(entries(menu), QStringList({"Subtitles"}));
    QMenu *subs = submenu(menu, "Subtitles");
    EXPECT_EQ(entries(subs), QStringList({"Show subtitles", "Load subtitle file...",
                                          "Subtitle size and box (Settings)..."}));
    EXPECT_EQ(checked(subs), QStringList({"Show subtitles"}));
    // This menu was filled but never opened, so it is never closed either and WA_DeleteOnClose
    // does not take effect. Deleting it by hand also takes it off the window's list of children.
    delete menu;
}

// The guard turns a refused write into a log line: no status text for the user and no change to
// the old value. The log shows a number bare and a text in quotes, as the two messages below show.
TEST(PropertyGuard, WritesTheEngineAndLogsARefusalWithoutAWord)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const testsupport::LogCapture log;
    w->_status("before");
    w->_safe_set_mpv_prop("sub_scale", 1.5);
    EXPECT_EQ(player::get_double(w->player, "sub-scale").value, 1.5) << "named with \"_\" or \"-\"";
    w->_safe_set_mpv_prop("no-such-property", 5);
    w->_safe_set_mpv_prop("sub-scale", "large");
    // The engine refuses a word where it expects a number, so the 1.5 from the first write has to
    // be still there.
    EXPECT_EQ(player::get_double(w->player, "sub-scale").value, 1.5);
    EXPECT_TRUE(log.text().contains("Failed to set no-such-property to 5")) << log.text().toStdString();
    EXPECT_TRUE(log.text().contains("Failed to set sub-scale to 'large'")) << log.text().toStdString();
    EXPECT_EQ(status(*w), "before");
    auto without = window_without_engine();
    without->_safe_set_mpv_prop("aid", 1);  // nothing to write to, nothing logged
    EXPECT_FALSE(log.text().contains("Failed to set aid"));
}

// ---- Right-click and subtitles-button menus ------------------------------------------

TEST(VideoMenus, RightClickEntriesFollowWhatPlays)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(media_file("tone.wav"), dir.filePath("album.wav")));
    QFile cue(dir.filePath("album.cue"));
    ASSERT_TRUE(cue.open(QIODevice::WriteOnly));
    // The sheet names its sound file without a folder, so the engine looks for it beside the
    // sheet. That is why tone.wav is copied into the same folder as album.wav first.
    cue.write("FILE \"album.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    cue.close();
    fill(*w, {media_file("clip.mp4"), media_file("tone.wav"), cue.fileName()});
    // These entries close the right-click menu in each state checked below, except that fullscreen
    // changes the first one. Keeping them in one list leaves the comparisons to show what differs
    // between the states.
    const QStringList tail = {"Fullscreen (F)", "---", "Add files...", "Add folder...", "Settings...", "Help (F1)"};

    // Nothing loaded.
    QMenu *menu = video_menu(*w);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entries(menu),
              QStringList({"Play (Space)", "Next track (Page Down)", "Previous track (Page Up)", "---"}) + tail);

    // A video plays: every entry for the file, in order.
    w->play_index(0);
    // The clip is not held paused here, unlike in most tests, because the first entry reads "Pause
    // (Space)" only during running playback.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w->_is_playing() && player::get_double(w->player, "time-pos").value.has_value(); }, WAIT_MS));
    menu = video_menu(*w);
    EXPECT_EQ(entries(menu), QStringList({"Pause (Space)", "Next track (Page Down)", "Previous track (Page Up)", "---",
                                          "Audio tracks", "Subtitles", "Picture", "Frame by frame",
                                          "Audio and subtitle sync", "Take snapshot (S)", "Video size"})
                                 + tail);
    EXPECT_EQ(entries(submenu(menu, "Frame by frame")), QStringList({"Next frame (.)", "Previous frame (,)"}));
    // Paused: "Play".
    player::set_property(w->player, "pause", true);
    EXPECT_EQ(entries(video_menu(*w)).first(), "Play (Space)");

    // Music and a cue sheet: no picture, frame or sync submenus, and no
    // snapshot of a picture that the engine does not draw.
    for (const int row : {1, 2}) {
        ASSERT_TRUE(loaded_paused(*w, row)) << row;
        EXPECT_EQ(entries(video_menu(*w)),
                  QStringList({"Play (Space)", "Next track (Page Down)", "Previous track (Page Up)", "---",
                               "Audio tracks", "Subtitles", "Video size"})
                      + tail)
            << row;
    }

    // In fullscreen the right-click menu leaves it; the button's menu still says "Fullscreen (F)".
    w->_is_fullscreen = true;
    // The cue sheet from the loop's last pass is still loaded. Its menu has three playback entries
    // (0 to 2), a separator (3), "Audio tracks" (4), "Subtitles" (5) and "Video size" (6), which
    // puts the fullscreen entry at 7. mid() gives an empty list, and so a readable failure, if the
    // menu is shorter.
    EXPECT_EQ(entries(video_menu(*w)).mid(7, 1), QStringList({"Leave fullscreen (Esc)"}));
    EXPECT_EQ(entries(button_menu(*w)).last(), "Fullscreen (F)");
    w->_is_fullscreen = false;
    close_menus(*w);
}

TEST(VideoMenus, TheButtonAsksForAFileFirst)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    auto without = window_without_engine();
    // An idle engine and a missing one have to look the same to the user: no menu, and the same
    // sentence in the status line.
    for (MediaWindow *win : {w.get(), without.get()}) {
        win->_status("before");
        win->tracks_button->click();
        EXPECT_EQ(open_menu(*win), nullptr);
        EXPECT_EQ(status(*win), "Start playing something first, then use this button for audio and subtitles.");
    }
}

TEST(VideoMenus, VideoSizeMarksTheCurrentSizeAndDoesNotSaveIt)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, {media_file("clip.mp4")});
    ASSERT_TRUE(loaded_paused(*w, 0));
    w->settings.video_size = "fill";
    w->set_video_size("fill", false, false);

    QMenu *size = submenu(video_menu(*w), "Video size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(entries(size), QStringList({"Fit", "Fill (cropped)", "Stretch"}));
    EXPECT_EQ(checked(size), QStringList({"Fill (cropped)"}));
    entry(size, "Stretch")->trigger();
    EXPECT_EQ(w->_video_size, "stretch");
    // With "keepaspect" off the engine scales the picture to the window and ignores its
    // proportions, which is what tells "Stretch" from the other two sizes.
    EXPECT_EQ(player::get_flag(w->player, "keepaspect").value, false);
    EXPECT_EQ(status(*w), "Video size: Stretch   (press A to change)");
    EXPECT_EQ(w->settings.video_size, "fill") << "not saved";
    // The setting still says "fill" at this point, so a mark on "Stretch" shows that the menu
    // follows the window's current size and not the saved one.
    EXPECT_EQ(checked(submenu(button_menu(*w), "Video size")), QStringList({"Stretch"}));
    close_menus(*w);
}

TEST(VideoMenus, MenusOpenWhereAsked)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, {media_file("clip.mp4")});
    // The positions checked below are exact screen points. Qt moves a pop-up that would leave the
    // screen, so the window gets a fixed size in the top left corner, where the right-click menus
    // have room.
    w->resize(900, 560);
    w->move(0, 0);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_TRUE(loaded_paused(*w, 0));

    const QPoint at(40, 30);
    EXPECT_EQ(video_menu(*w, at)->pos(), w->video->mapToGlobal(at));
    // The cover label hands its point over in the video's coordinates.
    close_menus(*w);
    // The signal is sent by hand in place of a real right click. The label gives a point in its
    // own coordinates, and the menu has to open at that spot of the label even if the label does
    // not start at the video's corner.
    emit w->audio_art_label->customContextMenuRequested(at);
    ASSERT_NE(open_menu(*w), nullptr);
    EXPECT_EQ(open_menu(*w)->pos(), w->audio_art_label->mapToGlobal(at));
    // Just below the subtitles button.
    QMenu *menu = button_menu(*w);
    ASSERT_NE(menu, nullptr);
    const QPoint below = w->tracks_button->mapToGlobal(QPoint(0, w->tracks_button->height()));
    // The menu is moved up when it does not fit below; at this size it fits.
    EXPECT_EQ(menu->pos().x(), below.x());
    EXPECT_TRUE(menu->pos().y() == below.y() || menu->geometry().bottom() <= below.y())
        << menu->pos().y() << " " << below.y();
    close_menus(*w);
}

// ---- Picture, sync and frame steps ---------------------------------------------------

TEST(PictureSteps, StepsStopAtTheLimitsAndTheMenuShowsTheValues)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, {media_file("clip.mp4"), media_file("tone.wav")});
    ASSERT_TRUE(loaded_paused(*w, 0));
    // The fallback lies outside the range of the values compared here, so a property that cannot
    // be read fails the comparison and is not mistaken for a 0.
    const auto engine = [&](const char *name) { return player::get_double(w->player, name).value.value_or(-999); };

    // Written straight into the stored value to get near the limit. A step is 5: 95 + 5 gives 100,
    // and the next step would give 105 and is held at 100. The status text is shown both times,
    // even though the second step changes nothing.
    w->_picture["brightness"] = 95;
    EXPECT_EQ(w->step_picture("brightness", +1), 100);
    EXPECT_EQ(engine("brightness"), 100.0);
    EXPECT_EQ(status(*w), "Picture: brightness +100");
    EXPECT_EQ(w->step_picture("brightness", +1), 100);
    EXPECT_EQ(status(*w), "Picture: brightness +100");
    w->_picture["brightness"] = -100;
    EXPECT_EQ(w->step_picture("brightness", -1), -100);
    EXPECT_EQ(w->step_picture("hue", +1), std::nullopt);
    EXPECT_EQ(status(*w), "Picture: brightness -100") << "an unknown name shows nothing";

    // All at 0: no suffixes, Reset disabled.
    w->_reset_picture(false);
    EXPECT_EQ(engine("brightness"), 0.0);
    QMenu *picture = submenu(video_menu(*w), "Picture");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(entries(picture), QStringList({"Brighter", "Darker", "---", "More contrast", "Less contrast", "---",
                                             "Gamma up (lighter midtones)", "Gamma down (darker midtones)", "---",
                                             "Reset picture"}));
    EXPECT_FALSE(entry(picture, "Reset picture")->isEnabled());

    // Through the menu: brightness +10, gamma -5.
    entry(picture, "Brighter")->trigger();
    // The first "Brighter" has already raised the value from 0 to 5, so the entry now carries that
    // value in its text, and only a newly built menu has it. This trigger takes brightness from 5
    // to 10.
    entry(submenu(video_menu(*w), "Picture"), "Brighter  (now +5)")->trigger();
    entry(submenu(video_menu(*w), "Picture"), "Gamma down (darker midtones)")->trigger();
    EXPECT_EQ(status(*w), "Picture: brightness +10, gamma -5");
    EXPECT_EQ(engine("brightness"), 10.0);
    EXPECT_EQ(engine("gamma"), -5.0);
    picture = submenu(video_menu(*w), "Picture");
    // The current value is shown on the upward entry of each pair, also when it is negative: gamma
    // -5 stands beside "Gamma up", and "Gamma down" stays plain. Contrast is 0 and shows nothing.
    EXPECT_EQ(entries(picture), QStringList({"Brighter  (now +10)", "Darker", "---", "More contrast",
                                             "Less contrast", "---", "Gamma up (lighter midtones)  (now -5)",
                                             "Gamma down (darker midtones)", "---", "Reset picture"}));
    EXPECT_TRUE(entry(picture, "Reset picture")->isEnabled());
    entry(picture, "Reset picture")->trigger();
    EXPECT_EQ(status(*w), "Picture: as the video is (reset)");
    EXPECT_EQ(w->_picture, (std::map<QString, int>{{"brightness", 0}, {"contrast", 0}, {"gamma", 0}}));
    EXPECT_EQ(engine("brightness"), 0.0);
    EXPECT_EQ(engine("gamma"), 0.0);
    w->_status("before");
    w->_reset_picture();
    EXPECT_EQ(status(*w), "Picture: as the video is (reset)") << "shown also when nothing was set";

    // A new file starts from its own picture and timing, without a word.
    w->step_picture("contrast", +1);
    w->step_sync("audio", +1);
    w->step_sync("subtitle", -1);
    w->play_index(1);
    // Checked without waiting for the file to load: the reset is part of play_index() itself. It
    // also has to leave the status line alone, since "Playing: tone.wav" is expected as the last
    // text.
    EXPECT_EQ(w->_picture, (std::map<QString, int>{{"brightness", 0}, {"contrast", 0}, {"gamma", 0}}));
    EXPECT_EQ(w->_sync, (std::map<QString, double>{{"audio", 0.0}, {"subtitle", 0.0}}));
    EXPECT_EQ(engine("contrast"), 0.0);
    EXPECT_EQ(engine("audio-delay"), 0.0);
    EXPECT_EQ(engine("sub-delay"), 0.0);
    EXPECT_EQ(status(*w), "Playing: tone.wav");
    close_menus(*w);
}

TEST(PictureSteps, ARefusedStepKeepsTheStoredValue)
{
    auto w = window_without_engine();
    ASSERT_EQ(w->player, nullptr);
    w->_picture["brightness"] = 10;
    // Without an engine the write cannot succeed, so the result is the old 10 and not 15. The
    // status line shows the value that is stored, not the one that was asked for.
    EXPECT_EQ(w->step_picture("brightness", +1), 10);
    EXPECT_EQ(status(*w), "Picture: brightness +10");
    w->_sync["audio"] = 0.3;
    EXPECT_EQ(w->step_sync("audio", +1), 0.3);
    EXPECT_EQ(status(*w), "Sound sync: +0.3 s (sound later)");
    // A reset stores zeros whatever the engine says.
    w->_reset_picture();
    // Called without a kind it resets the sound first and the subtitles second. The second text
    // replaces the first, so the status line ends with the one about subtitles.
    w->_reset_sync();
    EXPECT_EQ(w->_picture.at("brightness"), 0);
    EXPECT_EQ(w->_sync.at("audio"), 0.0);
    EXPECT_EQ(status(*w), "Subtitle sync: 0.0 s (as in the file)") << "one text per kind, in order";
}

TEST(SyncSteps, DelaysStepInTenthsAndReset)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, {media_file("tracks.mkv")});
    ASSERT_TRUE(loaded_paused(*w, 0));
    const auto engine = [&](const char *name) { return player::get_double(w->player, name).value.value_or(-999); };

    QMenu *sync = submenu(video_menu(*w), "Audio and subtitle sync");
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(entries(sync), QStringList({"Sound later (+0.1 s)", "Sound earlier (-0.1 s)", "Reset sound sync",
                                          "---", "Subtitles later (+0.1 s)", "Subtitles earlier (-0.1 s)",
                                          "Reset subtitle sync"}));
    EXPECT_FALSE(entry(sync, "Reset sound sync")->isEnabled());
    // Triggering does not bring the menu up to date, so each pass opens a new one. The texts of
    // the step entries stay fixed; the running value appears only on the two reset entries.
    for (int i = 0; i < 3; ++i)
        entry(submenu(video_menu(*w), "Audio and subtitle sync"), "Sound later (+0.1 s)")->trigger();
    // Adding 0.1 three times in double arithmetic gives 0.30000000000000004, which is not equal to
    // 0.3. This exact comparison therefore holds only if the result is rounded to tenths on the
    // way.
    EXPECT_EQ(w->_sync.at("audio"), 0.3) << "exactly, without drift";
    EXPECT_NEAR(engine("audio-delay"), 0.3, 1e-6) << "the engine keeps a float";
    EXPECT_EQ(status(*w), "Sound sync: +0.3 s (sound later)");

    entry(submenu(video_menu(*w), "Audio and subtitle sync"), "Subtitles earlier (-0.1 s)")->trigger();
    EXPECT_EQ(w->_sync.at("subtitle"), -0.1);
    EXPECT_NEAR(engine("sub-delay"), -0.1, 1e-6);
    EXPECT_EQ(status(*w), "Subtitle sync: -0.1 s (subtitles earlier)");
    sync = submenu(video_menu(*w), "Audio and subtitle sync");
    EXPECT_EQ(entries(sync), QStringList({"Sound later (+0.1 s)", "Sound earlier (-0.1 s)",
                                          "Reset sound sync  (now +0.3 s)", "---", "Subtitles later (+0.1 s)",
                                          "Subtitles earlier (-0.1 s)", "Reset subtitle sync  (now -0.1 s)"}));

    // Resetting the subtitles leaves the sound.
    entry(sync, "Reset subtitle sync  (now -0.1 s)")->trigger();
    EXPECT_EQ(w->_sync.at("subtitle"), 0.0);
    EXPECT_EQ(engine("sub-delay"), 0.0);
    EXPECT_EQ(w->_sync.at("audio"), 0.3);
    EXPECT_EQ(status(*w), "Subtitle sync: 0.0 s (as in the file)");

    // From +0.1 one step earlier is a plain 0.0.
    w->_sync["audio"] = 0.1;
    EXPECT_EQ(w->step_sync("audio", -1), 0.0);
    // A negative zero compares equal to 0.0, so the check above cannot notice one. Its sign would
    // still come out when the number is turned into text, so it is tested separately.
    EXPECT_FALSE(std::signbit(w->_sync.at("audio")));
    EXPECT_EQ(status(*w), "Sound sync: 0.0 s (as in the file)");
    sync = submenu(video_menu(*w), "Audio and subtitle sync");
    EXPECT_FALSE(entry(sync, "Reset sound sync")->isEnabled());

    // The limits hold.
    w->_sync["audio"] = 60.0;
    // One more tenth would give 60.1, or -60.1 for the subtitles below; the value stays at the
    // limit, and the call returns that value. Only an unknown kind, such as "video", returns
    // nothing.
    EXPECT_EQ(w->step_sync("audio", +1), 60.0);
    w->_sync["subtitle"] = -60.0;
    EXPECT_EQ(w->step_sync("subtitle", -1), -60.0);
    EXPECT_EQ(w->step_sync("video", +1), std::nullopt);
    close_menus(*w);
}

TEST(FrameSteps, NStepsLandOnTheNthFrameTime)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QString file = media_file("tracks.mkv");
    const std::vector<double> times = probe_frame_times(file);
    // A fatal check, because the test goes on to read times[3] and times[1] to times[7]; a failed
    // ffprobe run gives an empty list.
    ASSERT_GT(times.size(), 10u);
    fill(*w, {file});
    ASSERT_TRUE(loaded_paused(*w, 0));
    const auto position = [&] { return player::get_double(w->player, "time-pos").value.value_or(-1.0); };
    // A step given while a seek is still under way is lost in it, so each seek
    // here is waited for to its end. The engine takes a seek in later than the
    // command returns: the first goes away from the start, so that the start's
    // picture is seen only once the second has been carried out.
    const auto seek_to = [&](const QString &target, double frame) {
        // "absolute" takes the target as seconds from the start, and "exact" makes the engine land
        // on that time and not on a nearby key frame. Key frames alone would not reach any given
        // frame time.
        return player::command(w->player, {"seek", target, "absolute", "exact"}).ok() && QTest::qWaitFor(
            [&] {
                return std::fabs(position() - frame) < 1e-3
                       && player::get_flag(w->player, "seeking").value == false;
            },
            WAIT_MS);
    };
    ASSERT_TRUE(seek_to(QString::number(times[3], 'f', 6), times[3]));
    ASSERT_TRUE(seek_to(QStringLiteral("0"), times[0]));
    w->play_button->setAccessibleName("Pause");  // so that the paused look is seen to come back

    constexpr int N = 7;
    for (int n = 1; n <= N; ++n) {
        // The list counts from 0 and playback stands at times[0], so step n has to arrive at
        // times[n]. Each step is waited for before the next is given, so a lost or doubled step is
        // reported at its own number.
        ASSERT_TRUE(w->frame_step(1)) << n;
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::fabs(position() - times[n]) < 1e-3; }, WAIT_MS))
            << "step " << n << ": at " << position() << ", frame time " << times[n];
    }
    EXPECT_EQ(player::get_flag(w->player, "pause").value, true);
    EXPECT_EQ(w->play_button->accessibleName(), "Play");
    EXPECT_EQ(status(*w), "Next frame (paused). Space plays on; . and , step again.");

    // One step back from times[7] has to arrive at times[6]. Waiting is needed here too, as the
    // position changes only after the call has returned.
    ASSERT_TRUE(w->frame_step(-1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::fabs(position() - times[N - 1]) < 1e-3; }, WAIT_MS))
        << position();
    EXPECT_EQ(status(*w), "Previous frame (paused). Space plays on; . and , step again.");
    EXPECT_EQ(player::get_flag(w->player, "pause").value, true);
}

TEST(FrameSteps, NothingForMusicNothingLoadedOrNoEngine)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, {media_file("tone.wav")});
    w->_status("before");
    EXPECT_FALSE(w->frame_step(1)) << "nothing loaded";
    ASSERT_TRUE(loaded_paused(*w, 0));
    // Loading the file has written its own status text, so the marker is set again. It then shows
    // that neither of the two refused steps says anything.
    w->_status("before");
    EXPECT_FALSE(w->frame_step(1)) << "music";
    EXPECT_FALSE(w->frame_step(-1));
    EXPECT_EQ(status(*w), "before");
    auto without = window_without_engine();
    EXPECT_FALSE(without->frame_step(1));
}

// ---- Subtitle files ------------------------------------------------------------------

namespace {

// The engine's external subtitle track of `path`, or none.
std::optional<QVariantMap> external_track(MediaWindow &w, const QString &path)
{
    // If the track list cannot be read, this becomes an empty list and the result is none. The
    // engine reports the external file's path as it was given, so a path that was split or altered
    // on the way would not be found.
    for (const QVariant &item : player::get_node(w.player, "track-list").value.value_or(QVariant()).toList()) {
        const QVariantMap track = item.toMap();
        if (track.value("type") == "sub" && track.value("external-filename") == path)
            return track;
    }
    return std::nullopt;
}

// Runs `act` on the next modal dialog of type T that opens.
template <typename T>
void when_dialog_opens(QObject *context, std::function<void(T *)> act)
{
    // A modal dialog holds up the call that opens it, so the test cannot act after that call. The
    // timer keeps firing inside the dialog's own event loop, and for that it has to be set up
    // before the dialog is opened.
    auto *timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [timer, act] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // Stopped before acting, so the action runs once even if it lets more events through.
            // The timer cannot be deleted directly while its own signal is being handled, hence
            // deleteLater().
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start(20);
}

// Fails the test and closes any message box that opens while it lives: a
// box nobody expects would otherwise wait for a click until the time limit.
class NoMessageBoxes
{
public:
    // The timer is a member and also a child of the window, and a QObject deletes its children. An
    // object of this class therefore has to be declared after the window, so that it is destroyed
    // first and takes the timer out of the window's list.
    explicit NoMessageBoxes(QObject *context) : _timer(context)
    {
        QObject::connect(&_timer, &QTimer::timeout, context, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "message box: " << box->text().toStdString();
                // Rejecting ends the box's event loop, so the call under test returns and the test
                // runs on to its other checks.
                box->reject();
            }
        });
        _timer.start(50);
    }

private:
    QTimer _timer;
};

}  // namespace

TEST(SubtitleFiles, APathWithSpacesAndQuotesLoadsAsItIs)
{
    auto w = window();
    const NoMessageBoxes no_boxes(w.get());
    ASSERT_NE(w->player, nullptr);
    fill(*w, {media_file("clip.mp4")});
    ASSERT_TRUE(loaded_paused(*w, 0));
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("My Subs"));

    // Quotes, spaces, a capital extension and text that a command line would
    // expand or split: all of it reaches the engine as one path.
    const QStringList names = {"it's a \"test\" file.SRT", "x ${path} y; show-text z.srt"};
    for (const QString &name : names) {
        const QString path = dir.filePath("My Subs/" + name);
        ASSERT_TRUE(QFile::copy(media_file("lines.srt"), path));
        // Switched off again for each name, so that the later check shows that loading a file
        // turns subtitles on, and not that they were still on from the name before.
        w->settings.show_subtitles = false;
        EXPECT_TRUE(w->load_external_subtitle(path)) << name.toStdString();
        const std::optional<QVariantMap> track = external_track(*w, path);
        ASSERT_TRUE(track) << name.toStdString();
        EXPECT_EQ(track->value("selected").toBool(), true);
        // The new track has to be the one selected, not merely added to the list. Its id is read
        // from the track itself, as it depends on how many subtitle tracks were loaded before.
        EXPECT_EQ(selected(*w, "sid"), track->value("id").toLongLong());
        EXPECT_EQ(player::get_flag(w->player, "sub-visibility").value, true);
        EXPECT_TRUE(w->settings.show_subtitles);
        EXPECT_EQ(status(*w), "Subtitle loaded: " + name);
    }
    // The tracks menu shows the file's name with its "&" as it is.
    const QString amp = dir.filePath("My Subs/Tom & Jerry.srt");
    ASSERT_TRUE(QFile::copy(media_file("lines.srt"), amp));
    ASSERT_TRUE(w->load_external_subtitle(amp));
    QMenu *subs = submenu(button_menu(*w), "Subtitles");
    ASSERT_NE(subs, nullptr);
    EXPECT_TRUE(entries(subs).contains("Tom && Jerry.srt")) << entries(subs).join(" | ").toStdString();
    EXPECT_EQ(checked(subs), QStringList({"Tom && Jerry.srt"}));
    close_menus(*w);
}

TEST(SubtitleFiles, RefusedPathsAndFilesTheEngineRefuses)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    QTemporaryDir dir;
    const QString srt = dir.filePath("lines.srt");
    ASSERT_TRUE(QFile::copy(media_file("lines.srt"), srt));
    fill(*w, {media_file("clip.mp4")});

    // Nothing loaded: nothing happens.
    w->_status("before");
    // The path itself is good and loads in other tests; it is turned down only because nothing is
    // playing, and without a message.
    EXPECT_FALSE(w->load_external_subtitle(srt));
    EXPECT_EQ(status(*w), "before");
    ASSERT_TRUE(loaded_paused(*w, 0));

    const QString refused = "Only subtitle files on this PC or a network drive can be loaded (.srt, .ass, .ssa, "
                            ".vtt, .sub).";
    // One case for each reason: a web address, a URL form of a file that does exist, an existing
    // file of another kind, and a subtitle name with no file behind it. All four get the same
    // sentence and no message box.
    for (const QString &path : {QString("http://example.com/a.srt"), QString("file://" + srt),
                                media_file("tone.wav"), dir.filePath("missing.srt")}) {
        w->_status("before");
        EXPECT_FALSE(w->load_external_subtitle(path)) << path.toStdString();
        EXPECT_EQ(status(*w), refused) << path.toStdString();
    }

    // A file the engine cannot read: a warning box; the setting stays.
    const QString junk = dir.filePath("junk.srt");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The name ends in .srt and the file exists, so it passes the checks above and reaches the
    // engine. A fixed formula fills it, so the bytes are the same on every run; the first three
    // are 0, 138 and 25.
    QByteArray bytes(3000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919) % 251);
    file.write(bytes);
    file.close();
    w->settings.show_subtitles = false;
    w->_status("before");
    const testsupport::LogCapture log;
    QString box_title;
    QString box_text;
    when_dialog_opens<QMessageBox>(w.get(), [&](QMessageBox *box) {
        box_title = box->windowTitle();
        box_text = box->text();
        EXPECT_TRUE(w->_dialog_active) << "inside the modal guard";
        box->accept();
    });
    // This call returns only after the handler above has closed the box, so box_title and box_text
    // are filled in by the time they are compared.
    EXPECT_FALSE(w->load_external_subtitle(junk));
    EXPECT_EQ(box_title, "Subtitle Error");
    EXPECT_TRUE(box_text.startsWith("Could not load subtitle:\n")) << box_text.toStdString();
    EXPECT_GT(box_text.size(), QString("Could not load subtitle:\n").size()) << "with the engine's words";
    EXPECT_FALSE(w->settings.show_subtitles);
    EXPECT_FALSE(external_track(*w, junk));
    // The flag was up while the box was open and has to be down again afterwards, on the failing
    // road as well.
    EXPECT_FALSE(w->_dialog_active);
    EXPECT_TRUE(log.text().contains("Could not load subtitle " + junk)) << log.text().toStdString();
}

TEST(SubtitleFiles, TheFilePickerStartsBesideTheFile)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(media_file("clip.mp4"), dir.filePath("clip.mp4")));
    ASSERT_TRUE(QFile::copy(media_file("lines.srt"), dir.filePath("clip.srt")));
    fill(*w, {dir.filePath("clip.mp4")});
    ASSERT_TRUE(loaded_paused(*w, 0));

    // Cancelled: nothing changes, nothing is shown.
    w->_status("before");
    QString title;
    QString folder;
    QStringList filters;
    when_dialog_opens<QFileDialog>(w.get(), [&](QFileDialog *dialog) {
        title = dialog->windowTitle();
        folder = dialog->directory().absolutePath();
        filters = dialog->nameFilters();
        dialog->reject();
    });
    // Without a path the window asks for one through the file dialog. Cancelling gives false like
    // a refusal, but with no message, since the user chose it.
    EXPECT_FALSE(w->load_external_subtitle());
    EXPECT_EQ(title, "Load subtitle file");
    EXPECT_EQ(folder, QDir(dir.path()).absolutePath());
    EXPECT_EQ(filters, QStringList({"Subtitles (*.srt *.ass *.ssa *.vtt *.sub)"}));
    EXPECT_EQ(status(*w), "before");

    // Chosen: loaded.
    when_dialog_opens<QFileDialog>(w.get(), [&](QFileDialog *dialog) {
        // Typed into the name box, then "Open".
        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        // The name box can be found only in Qt's own file dialog, whose parts are widgets. A
        // dialog drawn by the desktop has no such child.
        ASSERT_NE(name, nullptr);
        name->setText(dir.filePath("clip.srt"));
        // QFileDialog::accept() is protected, so it is called by name through the meta-object
        // system, which does not look at C++ access rules.
        QMetaObject::invokeMethod(dialog, "accept");
        // The dialog stays open when it does not accept the name. It then has to be rejected, or
        // the call waiting for it would never return.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog did not take the file";
            dialog->reject();
        }
    });
    EXPECT_TRUE(w->load_external_subtitle());
    EXPECT_TRUE(external_track(*w, dir.filePath("clip.srt")));
    EXPECT_EQ(status(*w), "Subtitle loaded: clip.srt");
}

// ---- Snapshots -----------------------------------------------------------------------

TEST(Snapshots, TwoInOneSecondGiveTwoFilesInAPicturesFolderMadeForThem)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    QTemporaryDir dir;
    const QString film = dir.filePath("Film.part1.mkv");
    ASSERT_TRUE(QFile::copy(media_file("tracks.mkv"), film));
    fill(*w, {film});
    const QString pictures = dir.filePath("home/Pictures");
    w->pictures_location = [&] { return pictures; };
    // A clock that stands still makes the snapshots ask for the same name, which on a real clock
    // would depend on how fast the test runs.
    w->unix_time = [] { return qint64(1700000000); };

    w->_status("before");
    w->take_snapshot();
    EXPECT_EQ(status(*w), "before") << "nothing loaded";
    // The folder is made only when there is a picture to save, so a refused snapshot leaves no
    // empty folder behind.
    EXPECT_FALSE(QFileInfo::exists(pictures));

    ASSERT_TRUE(loaded_paused(*w, 0));
    ASSERT_TRUE(has_picture(*w));
    const QStringList expected = {"Film.part1_snapshot_1700000000.png", "Film.part1_snapshot_1700000000_2.png",
                                  "Film.part1_snapshot_1700000000_3.png"};
    for (const QString &name : expected) {
        w->take_snapshot();
        EXPECT_EQ(status(*w), "Snapshot saved to Pictures: " + name);
        const QImage image(pictures + "/" + name);
        // An image that cannot be read has the size 0 x 0, so this also shows that a complete
        // picture was written and not just an empty file with the right name.
        EXPECT_EQ(image.size(), QSize(160, 120)) << name.toStdString();
    }
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files, QDir::Name), expected);

    // A link whose target is missing takes its name too: the picture never
    // lands where the link points.
    const QString outside = dir.filePath("outside.png");
    // QFile::link() takes the target first and the link's name second. An ordinary existence check
    // follows the link and calls the name free when the target is missing, so the snapshot has to
    // notice the link itself and go on to "_2".
    ASSERT_TRUE(QFile::link(outside, pictures + "/Film.part1_snapshot_1700000001.png"));
    w->unix_time = [] { return qint64(1700000001); };
    w->take_snapshot();
    EXPECT_EQ(status(*w), "Snapshot saved to Pictures: Film.part1_snapshot_1700000001_2.png");
    EXPECT_FALSE(QFileInfo::exists(outside));
}

TEST(Snapshots, WithoutAPicturesFolderNothingIsWritten)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    QTemporaryDir dir;
    fill(*w, {media_file("clip.mp4")});
    ASSERT_TRUE(loaded_paused(*w, 0));
    const QString old_cwd = QDir::currentPath();
    // The working folder is moved to an empty one, so that a picture written there by mistake
    // shows up in the listing at the end. This applies to the whole process, so the old folder is
    // set again before the temporary one is removed.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));

    // No location at all: the engine would write into the working folder.
    const testsupport::LogCapture log;
    w->pictures_location = [] { return QString(); };
    w->take_snapshot();
    EXPECT_EQ(status(*w), "Snapshot failed: this system names no Pictures folder");
    // A location that cannot be made (a file stands in its way).
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // "file" is an ordinary file, so no folder can be made below it. Unlike an empty location,
    // this fails only at the attempt to create the folder.
    w->pictures_location = [&] { return dir.filePath("file/Pictures"); };
    w->take_snapshot();
    EXPECT_TRUE(status(*w).startsWith("Snapshot failed: ")) << status(*w).toStdString();
    // The blocking file is the only thing allowed here: neither failure may leave a picture or a
    // folder behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"file"}));
    ASSERT_TRUE(QDir::setCurrent(old_cwd));
    EXPECT_EQ(log.text().count("Snapshot failed"), 2) << log.text().toStdString();
}

TEST(Snapshots, MusicHasNoPictureToTake)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    QTemporaryDir dir;
    // Plain sound, a song with its cover and an album played through its sheet.
    QFile::copy(media_file("tagged.flac"), dir.filePath("Album.flac"));
    QFile sheet(dir.filePath("Album.cue"));
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
    sheet.write("FILE \"Album.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    sheet.close();
    fill(*w, {media_file("tone.wav"), media_file("tagged.mp3"), dir.filePath("Album.cue")});
    w->pictures_location = [&] { return dir.filePath("Pictures"); };
    const testsupport::LogCapture log;
    for (int row = 0; row < 3; ++row) {
        // Adds the name of the row's file to each failure message in this pass, as the checks
        // below read the same for all three.
        SCOPED_TRACE(w->files().at(row).toStdString());
        ASSERT_TRUE(loaded_paused(*w, row));
        // Neither menu offers it for music; the key says why nothing is taken.
        EXPECT_FALSE(entries(video_menu(*w)).contains("Take snapshot (S)"));
        EXPECT_FALSE(entries(button_menu(*w)).contains("Take snapshot (S)"));
        close_menus(*w);
        w->_status("before");
        // The key can still ask for a snapshot that the menus do not offer, so the refusal has to
        // be in take_snapshot() as well. It counts as an answer and not as a failure, which is why
        // the log must stay free of "Snapshot failed".
        w->take_snapshot();
        EXPECT_EQ(status(*w), "There is no picture to take: this file plays sound only.");
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Pictures")));
    EXPECT_FALSE(log.text().contains("Snapshot failed")) << log.text().toStdString();

    // A video right after still gives its picture.
    fill(*w, {media_file("clip.mp4")});
    // fill() adds to the list and does not replace it: the three sound files keep rows 0 to 2, so
    // the clip is row 3.
    ASSERT_TRUE(loaded_paused(*w, 3));
    ASSERT_TRUE(has_picture(*w));
    w->take_snapshot();
    // The clock is the real one in this test, so only the part of the name before the time can be
    // compared.
    EXPECT_TRUE(status(*w).startsWith("Snapshot saved to Pictures: clip_snapshot_")) << status(*w).toStdString();
}
