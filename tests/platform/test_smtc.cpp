// WindowsMediaControls over the stand-in combase: the start marker, the log
// records, commands from Windows' threads, status and title updates.
#include "fake_winrt.h"
#include "platform/smtc.h"

#include "core/logsetup.h"
#include "core/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <thread>
#include <unistd.h>

namespace {

using fakewinrt::Kind;
using fakewinrt::world;
using Calls = std::vector<std::string>;

// Sets an artist on purpose: the exact call lists below would show an additional call if it were
// ever passed on.
media_controls::Track track(const QString &title, bool video = false)
{
    media_controls::Track t;
    t.title = title;
    t.video = video;
    t.artist = QStringLiteral("Artist");  // not shown on Windows
    return t;
}

// A file that cannot be opened reads as empty text, just like an empty file, so tests that need to
// know whether a file exists ask QFileInfo instead.
QString read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The fake Windows side is one object shared by the whole process, so it is reset before and after
// each test. Logging is pointed at a temporary folder, where the log can be read back.
class WindowsControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        world().reset();
        ASSERT_TRUE(_logs.isValid());
        ASSERT_TRUE(logsetup::setup_logging(QStringLiteral("keep"), _logs.path()).has_value());
        // A marker left over from elsewhere would be mistaken for one written by this test. The
        // hook set next captures the fixture, so it must not be called once the fixture is gone.
        QFile::remove(smtc::marker_path());
        // Whether the marker lay in the log folder while the controls were starting.
        world().on_ro_initialize = [this] { _marker_while_starting = read_all(smtc::marker_path()); };
    }
    void TearDown() override
    {
        // Logging is moved to "off" while the folder still exists; _logs is deleted only when the
        // fixture itself is destroyed, after this function.
        logsetup::setup_logging(QStringLiteral("off"), _logs.path());
        world().reset();
    }
    // The second argument replaces the loading of the real library with a function that returns
    // the fake one. The object is on the heap so that a test can destroy it at a chosen moment.
    static std::unique_ptr<WindowsMediaControls> make()
    {
        return std::make_unique<WindowsMediaControls>(nullptr, [] { return fakewinrt::combase(); });
    }
    QString log_text() const { return read_all(QDir(_logs.path()).filePath(logsetup::LOG_NAME)); }

    QTemporaryDir _logs;
    // Filled by the hook during the start, and stays empty when a start never gets that far.
    QString _marker_while_starting;
};

TEST_F(WindowsControls, NoWindowNoStart)
{
    auto controls = make();
    // Zero is refused before anything else happens: no call is made, no marker is written and
    // nothing is logged.
    EXPECT_FALSE(controls->start(0));
    EXPECT_TRUE(world().take_calls().empty());
    EXPECT_FALSE(QFileInfo::exists(smtc::marker_path()));
    EXPECT_TRUE(log_text().isEmpty());
    EXPECT_FALSE(controls->active());
}

TEST_F(WindowsControls, StartWritesTheMarkerOnlyWhileStarting)
{
    auto controls = make();
    ASSERT_TRUE(controls->start(4242));
    EXPECT_TRUE(controls->active());
    // The text was read from inside the native start, so the marker is already complete on disk by
    // then. A crash at any later point of the start would leave it behind.
    EXPECT_EQ(_marker_while_starting, QStringLiteral("ORVO was starting the Windows media controls.\r\n"));
    // 45 characters and the two of the line ending. The marker is ended with "\r\n" explicitly.
    EXPECT_EQ(QString::fromLatin1(smtc::MARKER_TEXT).toUtf8().size(), 47);
    EXPECT_EQ(QFileInfo(smtc::marker_path()).absolutePath(), QDir(paths::get_log_dir()).absolutePath());
    EXPECT_FALSE(QFileInfo::exists(smtc::marker_path()));
    EXPECT_TRUE(log_text().contains("INFO Windows media controls are on")) << log_text().toStdString();
    // It begins Stopped, with the five buttons enabled.
    const Calls calls = world().take_calls();
    // Only the presence of these calls is checked, not their order among each other. The status
    // call has to be the very last one.
    for (const char *call : {"controls.13(1)", "controls.17(1)", "controls.27(1)", "controls.25(1)", "controls.15(1)",
                             "controls.11(1)"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
    EXPECT_EQ(calls.back(), "controls.7(2)");

    controls->stop();
    controls->stop();
    // The event handler is taken off first, then the controls are disabled and released. The
    // second stop adds no calls, so stopping twice is allowed.
    EXPECT_EQ(world().take_calls(), (Calls{"controls.33(77)", "controls.11(0)", "controls.release()"}));
    EXPECT_FALSE(controls->active());
}

TEST_F(WindowsControls, FailedStartIsLoggedAndLeavesAnInertObject)
{
    // Makes this one call fail; the log line checked below names it as GetForWindow.
    world().fail["factory.6"] = smtc::HR_E_NOINTERFACE;
    auto controls = make();
    EXPECT_FALSE(controls->start(4242));
    // The marker goes after an orderly failure as well, or the next run would take it for a crash.
    EXPECT_FALSE(QFileInfo::exists(smtc::marker_path()));
    const QString log = log_text();
    EXPECT_TRUE(log.contains("WARNING Windows media controls are not available; media keys work while ORVO is in front"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("GetForWindow failed: HRESULT 0x80004002")) << log.toStdString();
    (void)world().take_calls();
    controls->set_status("playing");
    controls->set_track(track("A"));
    controls->clear_track();
    controls->stop();
    EXPECT_TRUE(world().take_calls().empty());
    // What was obtained before the failure has been released again, although the start never
    // finished.
    EXPECT_EQ(world().outstanding(Kind::Factory), 0);
}

// Off Windows there is no combase: start answers false and nothing else happens.
TEST_F(WindowsControls, WithoutCombaseTheControlsStayOff)
{
    // Made without the second argument, so it looks for the real library and fails; the log names
    // it.
    WindowsMediaControls controls;
    EXPECT_FALSE(controls.start(4242));
    EXPECT_FALSE(controls.active());
    EXPECT_FALSE(QFileInfo::exists(smtc::marker_path()));
    EXPECT_TRUE(log_text().contains("combase.dll")) << log_text().toStdString();
    controls.set_status("playing");
    controls.set_track(track("A"));
    controls.clear_track();
    controls.stop();
}

TEST_F(WindowsControls, MarkerThatCannotBeWrittenDoesNotStopTheStart)
{
    // A folder in the place of the marker makes writing the file fail.
    ASSERT_TRUE(QDir().mkpath(smtc::marker_path()));
    auto controls = make();
    EXPECT_TRUE(controls->start(4242));
    // rmdir succeeds only on an empty folder that exists, so this also shows that the start left
    // the folder alone.
    EXPECT_TRUE(QDir().rmdir(smtc::marker_path()));
}

TEST_F(WindowsControls, ButtonsFromWindowsThreadsArriveOnTheObjectsThread)
{
    auto controls = make();
    ASSERT_TRUE(controls->start(4242));
    QSignalSpy spy(controls.get(), &MediaControls::command);
    fakewinrt::Object *args = world().make(Kind::Args);
    // Eleven presses, but only 0, 1, 6, 7 and 2 have a word: play, pause, next, previous and stop,
    // in this order. The other six must be ignored.
    for (const std::int32_t button : {0, 1, 6, 7, 2, 3, 4, 5, 8, 9, 12}) {
        // Each press comes from a thread of its own and is joined before the next. That keeps the
        // order fixed and makes it safe to reuse the one args object.
        args->button = button;
        std::thread([&] { (void)fakewinrt::press(world().handler, args); }).join();
    }
    // Nothing runs inside Windows' call: the words come through the event loop.
    EXPECT_EQ(spy.count(), 0);
    // Waiting runs the event loop, which delivers the queued words. The short wait after it gives
    // a surplus word from an ignored button time to arrive and spoil the comparison.
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 5; }, 30000));
    QTest::qWait(50);
    QStringList words;
    for (const QList<QVariant> &emission : spy)
        words.append(emission.at(0).toString());
    EXPECT_EQ(words, (QStringList{"play", "pause", "next", "previous", "stop"}));
}

TEST_F(WindowsControls, StatusWords)
{
    auto controls = make();
    controls->set_status("playing");  // before start: nothing
    ASSERT_TRUE(controls->start(1));
    (void)world().take_calls();
    // An unknown word such as "buffering" is treated like "stopped": both send 2.
    for (const char *word : {"playing", "paused", "stopped", "closed", "buffering"})
        controls->set_status(word);
    EXPECT_EQ(world().take_calls(),
              (Calls{"controls.7(3)", "controls.7(4)", "controls.7(2)", "controls.7(0)", "controls.7(2)"}));
}

TEST_F(WindowsControls, UnchangedTitlesAreSentOnce)
{
    auto controls = make();
    controls->set_track(track("Before"));  // no controls yet: not even remembered
    controls->clear_track();
    ASSERT_TRUE(controls->start(1));
    // Sent although the same title was set above, because a title set before the start is not
    // remembered.
    controls->set_track(track("Before"));
    controls->set_track(track("Song"));
    controls->set_track(track("Song"));
    // Titles are compared without the type, so switching to video alone sends nothing.
    controls->set_track(track("Song", true));  // same title as video: skipped, the type stays Music
    EXPECT_EQ(world().titles, (std::vector<std::u16string>{u"Before", u"Song"}));
    (void)world().take_calls();
    // Clearing forgets the last title, so "Song" goes out again, and this time as a video.
    controls->clear_track();
    controls->set_track(track("Song", true));
    const Calls calls = world().take_calls();
    // The first four calls belong to the clearing, the rest to the new title. In both halves the
    // updater is fetched afresh, updater.17 comes after the changes, and what was fetched is
    // released at the end.
    EXPECT_EQ(calls, (Calls{"controls.8()", "updater.16()", "updater.17()", "updater.release()", "controls.8()",
                            "updater.7(2)", "updater.13()", "video.7(Song)", "updater.17()", "video.release()",
                            "updater.release()"}));
    controls->set_track(track(""));
    // An empty title is sent like any other and is not turned into a clearing.
    EXPECT_EQ(world().titles.back(), u"");

    // A failed update is not tried again for the same title.
    world().fail["music.7"] = fakewinrt::E_FAIL_HR;
    controls->set_track(track("Failing"));
    // The fault is lifted before the second attempt, so its absence can only come from the
    // remembered title. The fake notes a title even when the call fails, hence exactly one entry.
    world().fail.clear();
    controls->set_track(track("Failing"));
    EXPECT_EQ(std::count(world().titles.begin(), world().titles.end(), u"Failing"), 1);

    // Clearing without controls keeps the last title.
    controls->stop();
    controls->clear_track();
    ASSERT_TRUE(controls->start(1));
    (void)world().take_calls();
    // Stop and a new start do not forget the title, and the clearing in between had no controls to
    // act on, so the same title is still skipped.
    controls->set_track(track("Failing"));
    EXPECT_TRUE(world().take_calls().empty());
}

TEST_F(WindowsControls, DestroyedWhileActiveGivesEverythingBack)
{
    auto controls = make();
    ASSERT_TRUE(controls->start(1));
    (void)world().take_calls();
    // The destructor makes the same calls as stop, in the same order. The handler has to be gone
    // afterwards, as a later press would otherwise reach a destroyed object.
    controls.reset();
    EXPECT_EQ(world().take_calls(), (Calls{"controls.33(77)", "controls.11(0)", "controls.release()"}));
    EXPECT_EQ(world().handler, nullptr);
    EXPECT_EQ(world().outstanding(Kind::Controls), 0);
}

// Works on the marker functions in a folder of its own, passed as an argument, without logging or
// controls.
class StartMarker : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(_dir.isValid()); }
    QString folder() const { return _dir.path(); }
    QTemporaryDir _dir;
};

TEST_F(StartMarker, ReportedOnceThenGone)
{
    EXPECT_EQ(smtc::marker_path(folder()), folder() + "/media-controls-starting.flag");
    EXPECT_EQ(smtc::marker_path(), QDir(paths::get_log_dir()).filePath("media-controls-starting.flag"));
    EXPECT_FALSE(smtc::previous_start_crashed(folder()));
    QFile marker(smtc::marker_path(folder()));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    // The marker is left empty: that it exists is what counts, not its text.
    marker.close();
    // Asking also deletes the marker, so one crash is reported once and the second question
    // answers false.
    EXPECT_TRUE(smtc::previous_start_crashed(folder()));
    EXPECT_FALSE(QFileInfo::exists(marker.fileName()));
    EXPECT_FALSE(smtc::previous_start_crashed(folder()));
}

TEST_F(StartMarker, OneThatCannotBeRemovedAnswersFalse)
{
    // A folder with something in it cannot be removed as a file. Answering true here would report
    // a crash at every start, as the marker would never go away.
    ASSERT_TRUE(QDir(folder()).mkpath("media-controls-starting.flag/inside"));
    EXPECT_FALSE(smtc::previous_start_crashed(folder()));
    EXPECT_TRUE(QFileInfo::exists(smtc::marker_path(folder())));
}

// A process that dies inside the native start leaves the marker for the next run.
TEST_F(StartMarker, ACrashWhileStartingIsFoundNextTime)
{
    world().reset();
    QFile::remove(smtc::marker_path());
    // In this style the child starts the test program anew instead of only forking. It repeats the
    // lines above, which is harmless because they run before the marker is written.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child program runs this test again with a home folder of its own:
    // it takes this one's, and so its log folder, from the environment.
    if (qEnvironmentVariableIsEmpty("ORVO_TEST_PARENT_HOME"))
        qputenv("ORVO_TEST_PARENT_HOME", qgetenv("HOME"));
    // The hook ends the child with _exit in the middle of the start, so no destructor runs and
    // nothing tidies the marker away. Exit code 3 proves that the child ended in the hook and not
    // elsewhere.
    EXPECT_EXIT(
        {
            qputenv("HOME", qgetenv("ORVO_TEST_PARENT_HOME"));
            world().on_ro_initialize = [] { ::_exit(3); };
            WindowsMediaControls controls(nullptr, [] { return fakewinrt::combase(); });
            controls.start(4242);
        },
        ::testing::ExitedWithCode(3), "");
    // Read by the parent from the log folder that both processes share through the same home
    // folder.
    EXPECT_TRUE(smtc::previous_start_crashed());
    EXPECT_FALSE(smtc::previous_start_crashed());
}

}  // namespace
