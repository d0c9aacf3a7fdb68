// MPRIS on a session bus of the test's own: what gdbus introspect and
// dbus-send see of the exported object, playerctl driving the controls, and
// dbus-monitor counting the PropertiesChanged signals of a scripted session.
#include "platform/mpris.h"

#include "platform/platform_linux.h"
#include "support/linux_desktop.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace mpris;
using testsupport::bus_names;
using testsupport::playerctl;
using testsupport::run_program;

namespace {

// Runs the controls on a real session bus and looks at them from outside with gdbus, dbus-send,
// playerctl and dbus-monitor. Each test builds a Window, whose plain fields stand in for the
// application, and starts its controls; a tool's call then comes in over the bus and ends in those
// fields or in the printed reply. The exported object lives in this process, so its event loop has
// to run while a tool waits for an answer. The tests that expect this name need it to be free when
// they start.
const QString PLAYER = QStringLiteral("org.mpris.MediaPlayer2.orvo");

// The controls with the window's three callbacks played by plain values.
struct Window {
    // The test values are picked to show conversions: 0.7 has no exact binary form, and 12.3456789
    // has one digit more than microseconds can carry.
    double volume = 0.7;
    double position = 12.3456789;
    // Every setter call is logged apart from the value, so a test can tell no call at all from a
    // call that changed nothing.
    QList<double> volumes_set;
    QStringList commands;
    int raises = 0;
    // Declared last on purpose: members are destroyed in reverse order, so the controls go first
    // and their callbacks never outlive the values they use. The callbacks hold this, so a Window
    // has to stay where it was built.
    LinuxMediaControls mc{nullptr, [this] { return volume; },
                          [this](double v) {
                              volumes_set << v;
                              // Storing the value closes the loop: the next read of Volume from
                              // the bus returns what a peer has just set.
                              volume = v;
                          },
                          [this] { return position; }};

    Window()
    {
        // The controls are also the context object, so the connection ends together with them.
        QObject::connect(&mc, &LinuxMediaControls::command, &mc, [this](const QString &word) { commands << word; });
        QObject::connect(&mc, &LinuxMediaControls::raise_requested, &mc, [this] { ++raises; });
    }
};

// A call or property access through dbus-send, with the reply printed.
testsupport::ProgramRun dbus_send(const QString &dest, const QString &member, const QStringList &args)
{
    // With --print-reply dbus-send waits for the answer and exits with an error code if the answer
    // is an error. The tests rely on that to tell a refused call from an accepted one.
    return run_program(QStringLiteral("dbus-send"),
                       QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                   QStringLiteral("--dest=") + dest, QLatin1String(OBJECT_PATH), member} +
                           args);
}

// The destination can be changed so that a player running under its instance name can be asked
// too.
testsupport::ProgramRun get_property(const QString &iface, const QString &name, const QString &dest = PLAYER)
{
    return dbus_send(dest, QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                     {QStringLiteral("string:") + iface, QStringLiteral("string:") + name});
}

testsupport::ProgramRun set_volume(const QString &value)
{
    // The value stays text up to dbus-send, which parses it itself. That lets a test send "nan" or
    // "-inf" as a real D-Bus double.
    return dbus_send(PLAYER, QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                     {QStringLiteral("string:org.mpris.MediaPlayer2.Player"), QStringLiteral("string:Volume"),
                      QStringLiteral("variant:double:") + value});
}

}  // namespace

TEST(MprisBus, IntrospectionShowsBothInterfaces)
{
    Window w;
    ASSERT_TRUE(w.mc.start(0));
    EXPECT_TRUE(w.mc.active());
    EXPECT_EQ(w.mc.bus_name, PLAYER);
    const testsupport::ProgramRun run = run_program(
        QStringLiteral("gdbus"), {QStringLiteral("introspect"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                  PLAYER, QStringLiteral("--object-path"), QLatin1String(OBJECT_PATH)});
    ASSERT_EQ(run.exit_code, 0) << run.err_text().toStdString();
    const QString text = run.out_text();
    // Each interface's block, and the members in it as gdbus prints them.
    const qsizetype root_at = text.indexOf(QLatin1String("interface org.mpris.MediaPlayer2 {"));
    // The brace in the search text matters: without it the shorter root interface name would also
    // be found at the start of the Player one.
    const qsizetype player_at = text.indexOf(QLatin1String("interface org.mpris.MediaPlayer2.Player {"));
    ASSERT_GE(root_at, 0) << text.toStdString();
    // The root block is cut from its own start to the start of the Player block, which works only
    // while gdbus prints them in this order.
    ASSERT_GT(player_at, root_at) << text.toStdString();
    const QString root = text.mid(root_at, player_at - root_at);
    // The block ends at the first closing brace indented by two spaces, the depth at which gdbus
    // closes an interface.
    const QString player = text.mid(player_at, text.indexOf(QLatin1String("\n  };"), player_at) - player_at);
    for (const char *line :
         {"Raise();", "Quit();", "readonly b CanQuit = false;", "readonly b CanRaise = true;",
          "readonly b HasTrackList = false;", "readonly s Identity = 'ORVO';",
          "readonly s DesktopEntry = 'vantrel-orvo';", "readonly as SupportedUriSchemes = ['file'];"})
        EXPECT_TRUE(root.contains(QLatin1String(line))) << line;
    QStringList quoted;
    // The list is rebuilt the way gdbus prints it, in quotes and joined by commas, so the order of
    // the types has to match as well as the set.
    for (const QString &type : platform_linux::mime_types())
        quoted << u'\'' + type + u'\'';
    EXPECT_TRUE(
        root.contains(QStringLiteral("readonly as SupportedMimeTypes = [") + quoted.join(QStringLiteral(", ")) + u']'));
    // The two arguments of SetPosition are looked for separately, because gdbus puts them on
    // separate lines. The value of Volume is left open, since the printed digits of 0.7 are not
    // the point here. Position shows the cut to whole microseconds: 12.3456789 s becomes 12345678.
    for (const char *line :
         {"Next();", "Previous();", "Pause();", "PlayPause();", "Stop();", "Play();", "Seek(in  x offset);",
          "SetPosition(in  o track,", "in  x position);", "OpenUri(in  s uri);", "Seeked(x position);",
          "readonly s PlaybackStatus = 'Stopped';", "readonly d Rate = 1.0;", "readonly d MinimumRate = 1.0;",
          "readonly d MaximumRate = 1.0;", "readonly a{sv} Metadata = {};", "readwrite d Volume = ",
          "readonly x Position = 12345678;", "readonly b CanGoNext = true;", "readonly b CanGoPrevious = true;",
          "readonly b CanPlay = true;", "readonly b CanPause = true;", "readonly b CanSeek = false;",
          "readonly b CanControl = true;"})
        EXPECT_TRUE(player.contains(QLatin1String(line))) << line << "\n" << player.toStdString();
    // Nothing else is writable.
    EXPECT_EQ(text.count(QLatin1String("readwrite")), 1);
}

TEST(MprisBus, PlayerctlDrivesTheControls)
{
    ASSERT_TRUE(testsupport::have_tool(QStringLiteral("playerctl")));
    Window w;
    ASSERT_TRUE(w.mc.start(0));
    // playerctl lists names without their common org.mpris.MediaPlayer2 prefix. The exact match
    // also requires that no other player is on this bus.
    EXPECT_EQ(run_program(QStringLiteral("playerctl"), {QStringLiteral("-l")}).out_text().trimmed(),
              QStringLiteral("orvo"));

    // The left column is what playerctl is told, the right one the word the command signal must
    // carry. Only play-pause changes its name, to "toggle".
    const struct {
        const char *verb;
        const char *word;
    } verbs[] = {{"play-pause", "toggle"}, {"play", "play"}, {"pause", "pause"},
                 {"next", "next"},         {"previous", "previous"}, {"stop", "stop"}};
    for (const auto &v : verbs) {
        // Emptied on each pass, so the comparison below also proves that one request gives exactly
        // one command.
        w.commands.clear();
        const testsupport::ProgramRun run = playerctl({QLatin1String(v.verb)});
        EXPECT_EQ(run.exit_code, 0) << v.verb << run.err_text().toStdString();
        EXPECT_EQ(w.commands, QStringList{QLatin1String(v.word)}) << v.verb;
    }

    // The first track of this object, hence track/1 in the expected text; its 2.5 s come out as
    // 2500000.
    w.mc.set_track({.title = QStringLiteral("Song"),
                    .length_s = 2.5,
                    .artist = QStringLiteral("Artist"),
                    .art_url = QStringLiteral("file:///tmp/cover.png"),
                    .album = QStringLiteral("Album")});
    w.mc.set_status(QStringLiteral("paused"));
    EXPECT_EQ(playerctl({QStringLiteral("status")}).out_text().trimmed(), QStringLiteral("Paused"));
    const testsupport::ProgramRun meta = playerctl(
        {QStringLiteral("metadata"), QStringLiteral("--format"),
         QStringLiteral(
             "{{mpris:trackid}}|{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:length}}|{{mpris:artUrl}}")});
    // playerctl prints an object path in quotes.
    EXPECT_EQ(meta.out_text().trimmed().toStdString(),
              "'/org/vantrel/orvo/track/1'|Song|Artist|Album|2500000|file:///tmp/cover.png")
        << meta.err_text().toStdString();
    // playerctl turns the microseconds back into seconds: 12345678 prints as 12.345678, and the
    // seventh decimal of the window's value is gone.
    EXPECT_EQ(playerctl({QStringLiteral("position")}).out_text().trimmed(), QStringLiteral("12.345678"));

    EXPECT_EQ(playerctl({QStringLiteral("volume")}).out_text().trimmed(), QStringLiteral("0.700000"));
    EXPECT_EQ(playerctl({QStringLiteral("volume"), QStringLiteral("0.25")}).exit_code, 0);
    // One write from a peer reaches the window's setter once, and the read after it gets the new
    // value through the getter.
    EXPECT_EQ(w.volumes_set, QList<double>{0.25});
    EXPECT_EQ(playerctl({QStringLiteral("volume")}).out_text().trimmed(), QStringLiteral("0.250000"));

    w.mc.set_status(QStringLiteral("playing"));
    w.mc.clear_track();
    // Clearing the track leaves the status alone, so the player can be Playing with empty
    // metadata.
    EXPECT_EQ(playerctl({QStringLiteral("status")}).out_text().trimmed(), QStringLiteral("Playing"));
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:title")}).out_text().trimmed(), QString());
}

TEST(MprisBus, ValuesHaveTheirDBusTypes)
{
    Window w;
    ASSERT_TRUE(w.mc.start(0));
    w.mc.set_track({.title = QStringLiteral("Song"),
                    .length_s = 2.5,
                    .artist = QStringLiteral("Artist"),
                    .art_url = QStringLiteral("file:///c.png"),
                    .album = QStringLiteral("Album")});
    // dbus-send spreads the map over many indented lines. simplified() folds all white space into
    // single spaces, so each entry can be matched as one string.
    const QString meta = get_property(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Metadata"))
                             .out_text()
                             .simplified();
    for (const char *entry : {"string \"mpris:trackid\" variant object path \"/org/vantrel/orvo/track/1\"",
                              "string \"mpris:length\" variant int64 2500000",
                              "string \"xesam:artist\" variant array [ string \"Artist\" ]",
                              "string \"xesam:title\" variant string \"Song\"",
                              "string \"xesam:album\" variant string \"Album\"",
                              "string \"mpris:artUrl\" variant string \"file:///c.png\""})
        EXPECT_TRUE(meta.contains(QLatin1String(entry))) << entry << "\n" << meta.toStdString();

    // A length that would fit in 32 bits still goes out as int64; a huge
    // position is held at the end of the 64-bit range.
    w.mc.set_track({.title = QStringLiteral("Short"), .length_s = 0.5});
    EXPECT_TRUE(get_property(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Metadata"))
                    .out_text().simplified()
                    .contains(QLatin1String("variant int64 500000")));
    // Asks again on every call. Position is read from the window's callback at that moment, so
    // changing w.position is enough and no signal is needed.
    const auto position = [] {
        return get_property(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Position"))
            .out_text()
            .simplified();
    };
    EXPECT_TRUE(position().endsWith(QLatin1String("variant int64 12345678"))) << position().toStdString();
    w.position = 1e300;
    EXPECT_TRUE(position().endsWith(QLatin1String("variant int64 9223372036854775807"))) << position().toStdString();
    w.position = -3.0;
    // The zero comes from get_position, which holds negative values at 0; microseconds() alone
    // would keep the minus sign.
    EXPECT_TRUE(position().endsWith(QLatin1String("variant int64 0"))) << position().toStdString();
    w.position = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(position().endsWith(QLatin1String("variant int64 0"))) << position().toStdString();
}

TEST(MprisBus, PeersChangeOnlyWhatTheyMay)
{
    Window w;
    ASSERT_TRUE(w.mc.start(0));
    // A state other than the initial "stopped", so that a method that wrongly stopped or reset the
    // player would show up below.
    w.mc.set_status(QStringLiteral("playing"));
    // The second column is what the setter must receive, and nullopt means it must not be called.
    // A negative volume is raised to 0, while 1e308 passes because only values that are not finite
    // are dropped.
    const struct {
        const char *sent;
        std::optional<double> handed;
    } volumes[] = {{"-0.5", 0.0}, {"1.5", 1.5}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"-inf", std::nullopt},
                   {"1e308", 1e308}};
    for (const auto &v : volumes) {
        w.volumes_set.clear();
        const testsupport::ProgramRun run = set_volume(QLatin1String(v.sent));
        // Even a value that is dropped gets a normal reply: the peer is not told with an error.
        EXPECT_EQ(run.exit_code, 0) << v.sent << run.err_text().toStdString();
        if (v.handed) {
            EXPECT_EQ(w.volumes_set, QList<double>{*v.handed}) << v.sent;
        } else {
            EXPECT_TRUE(w.volumes_set.isEmpty()) << v.sent;
        }
    }

    // The methods ORVO does not support answer and change nothing.
    w.commands.clear();
    const QString player = QStringLiteral("org.mpris.MediaPlayer2.Player.");
    // The offsets are the two ends of the int64 range, where adding to a position would overflow.
    // The object paths are one in the player's own form and one foreign to it, although no track
    // is set here.
    for (const auto &[member, args] : std::initializer_list<std::pair<QString, QStringList>>{
             {player + QStringLiteral("Seek"), {QStringLiteral("int64:-9223372036854775808")}},
             {player + QStringLiteral("Seek"), {QStringLiteral("int64:9223372036854775807")}},
             {player + QStringLiteral("SetPosition"),
              {QStringLiteral("objpath:/org/vantrel/orvo/track/1"), QStringLiteral("int64:9223372036854775807")}},
             {player + QStringLiteral("SetPosition"), {QStringLiteral("objpath:/x"), QStringLiteral("int64:-1")}},
             {player + QStringLiteral("OpenUri"), {QStringLiteral("string:http://example.invalid/a.mp3")}},
             {QStringLiteral("org.mpris.MediaPlayer2.Quit"), {}}}) {
        const testsupport::ProgramRun run = dbus_send(PLAYER, member, args);
        EXPECT_EQ(run.exit_code, 0) << member.toStdString() << run.err_text().toStdString();
    }
    EXPECT_TRUE(w.commands.isEmpty());
    EXPECT_EQ(w.mc.state, QStringLiteral("playing"));

    // Raise asks for the window and sends no command.
    EXPECT_EQ(dbus_send(PLAYER, QStringLiteral("org.mpris.MediaPlayer2.Raise"), {}).exit_code, 0);
    EXPECT_EQ(w.raises, 1);
    EXPECT_TRUE(w.commands.isEmpty());

    // Only Volume may be written.
    const testsupport::ProgramRun refused = dbus_send(PLAYER, QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                                                   {QStringLiteral("string:org.mpris.MediaPlayer2.Player"),
                                                    QStringLiteral("string:PlaybackStatus"),
                                                    QStringLiteral("variant:string:Paused")});
    // Writing a read-only property is answered with an error, unlike the volumes above that were
    // accepted and ignored.
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_EQ(w.mc.state, QStringLiteral("playing"));
}

TEST(MprisBus, PropertiesChangedOnlyForRealChanges)
{
    ASSERT_TRUE(testsupport::have_tool(QStringLiteral("dbus-monitor")));
    Window w;
    w.mc.set_status(QStringLiteral("paused"));  // before the start: stored, nothing sent
    // This track takes number 1 before the start, which is why the first one in the script below
    // is track 2.
    w.mc.set_track({.title = QStringLiteral("Early")});
    // The monitor listens before the controls start, so a signal sent by start itself would be
    // counted too and break the total of ten.
    testsupport::PropertiesMonitor monitor;
    ASSERT_TRUE(monitor.ready) << monitor.output().toStdString();
    ASSERT_TRUE(w.mc.start(0));
    EXPECT_EQ(playerctl({QStringLiteral("status")}).out_text().trimmed(),
              QStringLiteral("Paused")); // served after the start

    const auto art = [](int n) { return QStringLiteral("file:///art%1.png").arg(n); };
    // The number after each step is its place in the expected list, and a dash means no signal may
    // follow. Status changes are judged by the raw word, not by what it maps to: "stopped",
    // "closed" and "whatever" give three signals that all say Stopped, while "playing" twice gives
    // one. clear_track sends every time, even when the metadata is already empty.
    w.mc.set_status(QStringLiteral("playing"));                                            // 1
    w.mc.set_status(QStringLiteral("playing"));                                            // -
    w.mc.set_track({.title = QStringLiteral("A"), .artist = QStringLiteral("X"), .art_url = art(1)});  // 2: track 2
    w.mc.set_track({.title = QStringLiteral("A"), .artist = QStringLiteral("X"), .art_url = art(1)});  // -
    w.mc.set_track({.title = QStringLiteral("A"),
                    .video = true,
                    .length_s = 5.0,
                    .artist = QStringLiteral("X"),
                    .art_url = art(1)}); // - (video, length: no part of the key)
    w.mc.set_track(
        {.title = QStringLiteral("A"), .artist = QStringLiteral("X"), .art_url = art(2)}); // 3: track 2 again
    w.mc.set_track({.title = QStringLiteral("B")});                                                   // 4: track 3
    w.mc.clear_track();                                                                    // 5
    w.mc.clear_track();                                                                    // 6
    w.mc.set_status(QStringLiteral("stopped"));                                            // 7
    w.mc.set_status(QStringLiteral("closed"));                                             // 8: "Stopped" again
    w.mc.set_status(QStringLiteral("whatever"));                                           // 9
    w.mc.set_track({.title = QStringLiteral("End of script")});                                       // 10: track 4

    // The bus keeps the order of messages from one sender. Once this last title shows up, the
    // signals before it have arrived as well, and the count below is final without a fixed pause.
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.output().contains(QLatin1String("End of script")); }, 30000))
        << monitor.output().toStdString();
    const QStringList seen = monitor.signals_seen();
    ASSERT_EQ(seen.size(), 10) << monitor.output().toStdString();
    // Each entry is a piece of the signal at the same index, with white space folded. In the two
    // cleared ones, the first empty array is the Metadata map and the last one the list of
    // invalidated properties.
    const QStringList expected{
        "\"PlaybackStatus\" variant string \"Playing\"", "object path \"/org/vantrel/orvo/track/2\"",
        "string \"file:///art2.png\"",                   "object path \"/org/vantrel/orvo/track/3\"",
        "\"Metadata\" variant array [ ] ) ] array [ ]",  "\"Metadata\" variant array [ ] ) ] array [ ]",
        "\"PlaybackStatus\" variant string \"Stopped\"", "\"PlaybackStatus\" variant string \"Stopped\"",
        "\"PlaybackStatus\" variant string \"Stopped\"", "object path \"/org/vantrel/orvo/track/4\"",
    };
    for (qsizetype i = 0; i < seen.size(); ++i) {
        const QString signal = seen.at(i).simplified();
        EXPECT_TRUE(signal.contains(QLatin1String("string \"org.mpris.MediaPlayer2.Player\""))) << i;
        EXPECT_TRUE(signal.contains(expected.at(i))) << i << ": " << signal.toStdString();
    }
    // The third signal is matched by its new art above; this adds that the track number did not
    // move with it.
    EXPECT_TRUE(seen.at(2).simplified().contains(QLatin1String("object path \"/org/vantrel/orvo/track/2\"")));
}

TEST(MprisBus, TakenNameGivesTheInstanceName)
{
    // A connection with its own name is a separate client on the bus, so it can hold the player's
    // name against the controls in the same process.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other player"));
    ASSERT_TRUE(other.registerService(PLAYER));
    Window w;
    ASSERT_TRUE(w.mc.start(0));
    EXPECT_EQ(w.mc.bus_name, bus_name_for(true));
    EXPECT_TRUE(bus_names().contains(bus_name_for(true)));
    // The last 13 characters are exactly the type word, a space and the quoted name, which leaves
    // out the reply header before them.
    EXPECT_EQ(get_property(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity"), bus_name_for(true))
                  .out_text().simplified()
                  .right(13),
              QStringLiteral("string \"ORVO\""));
}

TEST(MprisBus, FailedStartLeavesNothingRegisteredAndCanBeTriedAgain)
{
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other player"));
    ASSERT_TRUE(other.registerService(bus_name_for(false)));
    // With the plain name and the instance name both taken, start has nothing left to fall back
    // on.
    ASSERT_TRUE(other.registerService(bus_name_for(true)));
    Window w;
    EXPECT_FALSE(w.mc.start(0));
    EXPECT_FALSE(w.mc.active());
    EXPECT_EQ(w.mc.bus_name, QString());
    // Our object is gone from the bus again.
    const QString own = QDBusConnection::sessionBus().baseService();
    const testsupport::ProgramRun introspect = run_program(
        QStringLiteral("gdbus"), {QStringLiteral("introspect"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                  own, QStringLiteral("--object-path"), QLatin1String(OBJECT_PATH)});
    // Only the interface's absence is checked, not the exit code, because asking for a path with
    // no object may itself be an error.
    EXPECT_FALSE(introspect.out_text().contains(QLatin1String("org.mpris.MediaPlayer2.Player")))
        << introspect.out_text().toStdString();

    ASSERT_TRUE(other.unregisterService(bus_name_for(false)));
    // Waits until the bus no longer lists the name, so the second try cannot run into the old
    // owner.
    ASSERT_TRUE(QTest::qWaitFor([] { return !bus_names().contains(PLAYER); }, 30000));
    ASSERT_TRUE(w.mc.start(0));
    // The instance name is still held by the other client, so this start can only have succeeded
    // with the plain name.
    EXPECT_EQ(w.mc.bus_name, PLAYER);
    EXPECT_EQ(playerctl({QStringLiteral("status")}).out_text().trimmed(), QStringLiteral("Stopped"));
}

TEST(MprisBus, StopLeavesTheBus)
{
    Window w;
    ASSERT_TRUE(w.mc.start(0));
    // Returns true and does not ask for a name again: the check below still finds the plain name,
    // not the instance one.
    EXPECT_TRUE(w.mc.start(0));  // a second start while on keeps what is there
    EXPECT_EQ(w.mc.bus_name, PLAYER);
    ASSERT_TRUE(bus_names().contains(PLAYER));
    w.mc.stop();
    w.mc.stop();
    EXPECT_FALSE(w.mc.active());
    EXPECT_EQ(w.mc.bus_name, QString());
    // The name must be gone as soon as stop returns; there is no waiting here, unlike after the
    // other client's release above.
    EXPECT_FALSE(bus_names().contains(PLAYER));
    EXPECT_EQ(run_program(QStringLiteral("playerctl"), {QStringLiteral("-l")}).out_text().trimmed(), QString());
    w.mc.set_status(QStringLiteral("playing"));  // stored; nothing to send it on
    ASSERT_TRUE(w.mc.start(0));
    // Status set while off the bus is kept and served after the next start, so the window need not
    // send it again.
    EXPECT_EQ(playerctl({QStringLiteral("status")}).out_text().trimmed(), QStringLiteral("Playing"));
}
