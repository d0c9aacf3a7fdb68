// The sound and picture rules of the player module, and the engine commands
// they send, checked with a real engine (ao=null, vo=null).
#include "engine/player.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <cstring>
#include <limits>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using player::OptionList;

namespace {

// A null name leaves the key out, which differs from an empty one. The same goes for the
// description: std::nullopt omits it, while an empty text is inserted as it is.
QVariantMap device(const QString &name, const std::optional<QString> &description = std::nullopt)
{
    QVariantMap map;
    if (!name.isNull())
        map.insert(QStringLiteral("name"), name);
    if (description)
        map.insert(QStringLiteral("description"), *description);
    return map;
}

}  // namespace

// ---- exclusive audio ----

TEST(ExclusiveAudio, OptionSetsByPlatform)
{
    struct Case {
        const char *platform;
        bool on;
        const char *device;
        OptionList expected;
    };
    // Under win32 the device is left alone. Elsewhere a named device is opened with the exclusive
    // flag off and its own name, and an HDMI one also gets the s32 format. Without a device the
    // flag is used on "auto". Switching off writes "auto" as well, so a direct device chosen
    // earlier does not stay in force.
    const Case cases[] = {
        {"win32", false, "alsa/hw:0", {{"audio_exclusive", "no"}}},
        {"win32", true, "alsa/hdmi:0", {{"audio_exclusive", "yes"}}},
        {"linux", false, "alsa/hw:0", {{"audio_exclusive", "no"}, {"audio_device", "auto"}}},
        {"linux", true, "", {{"audio_exclusive", "yes"}, {"audio_device", "auto"}}},
        {"linux", true, "alsa/hw:CARD=PCH,DEV=0",
         {{"audio_exclusive", "no"}, {"audio_device", "alsa/hw:CARD=PCH,DEV=0"}}},
        {"linux", true, "alsa/hdmi:CARD=HDMI,DEV=0",
         {{"audio_exclusive", "no"}, {"audio_device", "alsa/hdmi:CARD=HDMI,DEV=0"}, {"audio_format", "s32"}}},
        {"freebsd", true, "", {{"audio_exclusive", "yes"}, {"audio_device", "auto"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + c.device);
        EXPECT_EQ(player::exclusive_audio_options(c.on, c.device, c.platform), c.expected);
    }
    EXPECT_FALSE(player::is_hdmi_device(QString()));
    EXPECT_FALSE(player::is_hdmi_device(QStringLiteral("")));
    // "hdmi" counts as the kind of device right after "alsa/", not as part of a card's name.
    EXPECT_FALSE(player::is_hdmi_device(QStringLiteral("alsa/hw:hdmi")));
    EXPECT_TRUE(player::is_hdmi_device(QStringLiteral("alsa/hdmi:CARD=0")));
}

TEST(ExclusiveAudio, DirectDevicesFromTheEngineList)
{
    using player::DirectDevice;
    EXPECT_TRUE(player::exclusive_devices(std::nullopt).empty());
    EXPECT_TRUE(player::exclusive_devices(QVariant(QVariantList{})).empty());
    EXPECT_TRUE(player::exclusive_devices(QVariant(QStringLiteral("not a list"))).empty());

    // The order of the engine's list is kept and a name listed twice stays twice. Entries without
    // a direct prefix or without a name drop out, and where the description is absent or empty the
    // device name takes its place.
    const QVariantList list{
        device("auto", QStringLiteral("Autoselect device")),
        device("pipewire", QStringLiteral("PipeWire")),
        device("alsa/hdmi:CARD=HDMI,DEV=0", QStringLiteral("HDA Intel HDMI")),
        device("alsa/default", QStringLiteral("Default ALSA")),  // "alsa/" without a direct prefix
        device("alsa/front:CARD=PCH,DEV=0"),                       // no description
        device("alsa/hw:CARD=PCH,DEV=0", QStringLiteral("")),      // empty description
        device(QString(), QStringLiteral("nameless")),             // no name
        device("alsa/iec958:CARD=PCH,DEV=0", QStringLiteral("S/PDIF")),
        device("alsa/hdmi:CARD=HDMI,DEV=0", QStringLiteral("listed twice")),
    };
    const std::vector<DirectDevice> expected{
        {"alsa/hdmi:CARD=HDMI,DEV=0", "HDA Intel HDMI"},
        {"alsa/front:CARD=PCH,DEV=0", "alsa/front:CARD=PCH,DEV=0"},
        {"alsa/hw:CARD=PCH,DEV=0", "alsa/hw:CARD=PCH,DEV=0"},
        {"alsa/iec958:CARD=PCH,DEV=0", "S/PDIF"},
        {"alsa/hdmi:CARD=HDMI,DEV=0", "listed twice"},
    };
    EXPECT_EQ(player::exclusive_devices(QVariant(list)), expected);

    // One entry that is no map makes the answer empty, though the good entries before it are still
    // there: a list of an unexpected shape is not used in part.
    QVariantList broken = list;
    broken.append(QStringLiteral("not a map"));
    EXPECT_TRUE(player::exclusive_devices(QVariant(broken)).empty());
}

// ---- output watch ----

namespace {

// The defaults describe a healthy output at normal speed, so a case gives just the position and
// whatever departs from that.
struct Feed {
    double pos;
    double speed = 1.0;
    bool ao = true;
    bool has_audio = true;
};

// Feeds samples every 0.25 s from `start` (sample i at start + i / 4) until
// the first verdict; answers its time and text, or (-1, "") for none.
std::pair<double, QString> first_verdict(player::OutputWatch &watch, int samples,
                                         const std::function<Feed(double)> &at, double start = 0.0)
{
    for (int i = 0; i < samples; ++i) {
        // Quarter seconds are exact in binary, so the times carry no rounding and the tests can
        // compare them for equality.
        const double now = start + i * 0.25;
        const Feed f = at(now);
        if (auto verdict = watch.feed(now, f.pos, f.speed, f.ao, f.has_audio))
            return {now, *verdict};
    }
    return {-1.0, QString()};
}

}  // namespace

TEST(OutputWatch, VerdictsForTheKnownFailures)
{
    struct Case {
        const char *what;
        std::function<Feed(double)> at;
        double when;
        const char *verdict;
    };
    // Drift is judged over periods of 4 s. In the third case the clock stops at 10 s, so the
    // period from 8 to 12 shows 2 s of position in 4 s and drift comes at 12, before 4 s of
    // standing would be reached at 14. In the flickering case the samples at 0.25 to 4.25 s are
    // 17, of which the 9 odd ones lack output, more than half for the first time. A clock more
    // than 3 times too fast need not wait for the period's end; one at exactly 3 times does.
    const Case cases[] = {
        {"a clock at real time never gives a verdict", [](double t) { return Feed{t}; }, -1, ""},
        {"standing from the first sample: stuck at 4 s", [](double) { return Feed{10.0}; }, 4.0, "stuck"},
        {"standing from 10 s: drift when the period from 8 s ends", [](double t) { return Feed{std::min(t, 10.0)}; },
         12.0, "drift"},
        {"no output from the first sample: no_ao 2 s later",
         [](double t) { return Feed{t, 1.0, false}; }, 2.0, "no_ao"},
        {"output flickering on even samples: no_ao when 9 of 17 lack it",
         [](double t) { return Feed{t, 1.0, std::lround(t * 4) % 2 == 0}; }, 4.25, "no_ao"},
        {"no sound in the file: no output never counts",
         [](double t) { return Feed{t, 1.0, false, false}; }, -1, ""},
        {"9 times too fast: drift 1.5 s into the period", [](double t) { return Feed{9 * t}; }, 1.5, "drift"},
        {"2 times too fast: drift when the first period ends", [](double t) { return Feed{2 * t}; }, 4.0, "drift"},
        {"exactly 3 times too fast is not far off", [](double t) { return Feed{3 * t}; }, 4.0, "drift"},
        {"0.45x: drift when the first period ends", [](double t) { return Feed{0.45 * t}; }, 4.0, "drift"},
        {"0.8x is within the limit", [](double t) { return Feed{0.8 * t}; }, -1, ""},
        {"speed 2 with a clock at twice real time", [](double t) { return Feed{2 * t, 2.0}; }, -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        player::OutputWatch watch;
        // 100 samples reach 24.75 s, enough for several full periods, so a "never" is tested
        // beyond the first one.
        const auto [when, verdict] = first_verdict(watch, 100, c.at);
        EXPECT_EQ(verdict, QLatin1String(c.verdict));
        EXPECT_DOUBLE_EQ(when, c.when);
    }
}

TEST(OutputWatch, FirstSampleAndBaseMoves)
{
    player::OutputWatch watch;
    // The first sample has nothing to be compared with and only sets the base; neither time nor
    // position has to start at 0.
    EXPECT_EQ(watch.feed(100.0, 50.0), std::nullopt);
    // A speed change starts a new period at that sample: 2x for 1 s then 1x
    // would look like a fast clock if the period went on.
    player::OutputWatch speeds;
    // Both halves give position 4 at 2 s, so the speed is what changes there and the position does
    // not jump. With a base left at 0, the sample at 4 s would show 6 s of position in 4 s of
    // time.
    EXPECT_EQ(first_verdict(speeds, 80, [](double t) { return t < 2.0 ? Feed{t * 2, 2.0} : Feed{4.0 + (t - 2.0)}; })
                  .second,
              QString());
}

TEST(OutputWatch, OwnSeeksAndJumps)
{
    // Normal clock from 0; own seek at 5.0; one jump of 30 s at 5.0 + offset.
    struct Case {
        // Seconds from the own seek to the jump, and the time at which drift is expected, with -1
        // for none.
        double offset;
        double verdict_at;
    };
    // A seek takes effect a little later, so a jump 0.5 or 1.5 s after the mark is put down to it.
    // One 2 s after it is not: it comes at 7.0, and 30 s at once is far enough off to give drift
    // on that same sample.
    for (const Case &c : {Case{0.5, -1}, Case{1.5, -1}, Case{2.0, 7.0}}) {
        SCOPED_TRACE(c.offset);
        player::OutputWatch watch;
        double verdict_at = -1;
        for (int i = 0; i < 60 && verdict_at < 0; ++i) {
            const double now = i * 0.25;
            if (now == 5.0)
                watch.mark_seek(now);
            // The position stays 30 s ahead after the jump and runs at real time again, so the
            // jump itself is the one thing that can cause a verdict.
            const double pos = now >= 5.0 + c.offset ? now + 30.0 : now;
            if (watch.feed(now, pos) == QStringLiteral("drift"))
                verdict_at = now;
        }
        EXPECT_DOUBLE_EQ(verdict_at, c.verdict_at);
    }

    // A step back of 0.1 s without an own seek starts again: no stuck from
    // the earlier standing time, no drift from the old period.
    player::OutputWatch watch;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(watch.feed(i * 0.25, 10.0, 1.0, true, false), std::nullopt);  // standing 2.75 s
    EXPECT_EQ(watch.feed(3.0, 9.9, 1.0, true, false), std::nullopt);
    EXPECT_EQ(watch.feed(4.0, 9.9, 1.0, true, false), std::nullopt);  // 1 s since the step, not 4
    // 7.0 is 4 s after the step back at 3.0, the same standing time that gives "stuck" from a
    // first sample.
    EXPECT_EQ(watch.feed(7.0, 9.9, 1.0, true, false), QStringLiteral("stuck"));
}

TEST(OutputWatch, ResetAndBadNumbers)
{
    player::OutputWatch watch;
    // Samples without output from 0 to 1.5 s, one short of pairs that would give the verdict at
    // 2.0 s.
    for (int i = 0; i < 7; ++i)
        watch.feed(i * 0.25, 1.0, 1.0, false);
    watch.reset();
    EXPECT_EQ(watch.feed(1.75, 1.0, 1.0, false), std::nullopt);  // run begins again
    EXPECT_EQ(watch.feed(3.5, 1.0, 1.0, false), std::nullopt);
    // The run without output counts from the first sample after the reset, at 1.75. At 3.5 it has
    // lasted 1.75 s and at 3.75 the full 2 s.
    EXPECT_EQ(watch.feed(3.75, 1.0, 1.0, false), QStringLiteral("no_ao"));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    player::OutputWatch odd;
    EXPECT_EQ(odd.feed(nan, 1.0), std::nullopt);
    EXPECT_EQ(odd.feed(0.0, inf), std::nullopt);
    // A position that is no number must not pass for a standing clock: 60 samples, almost 15 s of
    // them, bring neither "stuck" nor "drift".
    EXPECT_EQ(first_verdict(odd, 60, [&](double t) { return Feed{t, nan}; }).second, QString());
}

// A listening socket at `path`, as a sound server makes one; -1 when it failed.
int listening_socket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The name has to be shorter than the field and not just fit it, so that the zero from the
    // cleared address still ends it.
    if (fd < 0 || std::size_t(name.size()) >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    // The bind creates the socket file at the path, and the listen makes it one that a client
    // could connect to.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and closes it.
    return fd;
}

TEST(SoundServer, TheSocketsOfTheSessionNameTheServer)
{
    // A session's runtime folder with the sockets that the cases ask for.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ASSERT_TRUE(QDir(runtime.path()).mkpath("pulse"));
    ASSERT_TRUE(QDir(runtime.path()).mkpath("pw"));
    // The descriptors are kept so that the sockets go on listening until all cases have run; a
    // plain int does not close itself.
    std::vector<int> sockets;
    for (const QString name : {"pipewire-0", "pulse/native", "pw/remote-1", "other"})
        sockets.push_back(listening_socket(runtime.filePath(name)));
    for (const int fd : sockets)
        ASSERT_GE(fd, 0);
    // A path that exists but is no socket. A check that only asked whether the file is there would
    // take it for a server.
    QFile plain(runtime.filePath("pw/plain-file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QTemporaryDir empty;  // a runtime folder with no server in it

    const QString run = runtime.path();
    // PULSE_SERVER replaces the runtime folder's pulse socket, even when what it names is not
    // there. In a list one usable server is enough, and a network address counts without a file to
    // look at. For PipeWire, PIPEWIRE_RUNTIME_DIR goes before XDG_RUNTIME_DIR, and PIPEWIRE_REMOTE
    // takes the place of the name "pipewire-0"; a whole path in it needs no folder.
    const struct {
        const char *what;
        std::vector<std::pair<const char *, QString>> env;
        bool pipewire;
        bool pulse;
    } cases[] = {
        {"both servers' sockets (PipeWire with its PulseAudio side)", {{"XDG_RUNTIME_DIR", run}}, true, true},
        {"no runtime folder", {}, false, false},
        {"an empty runtime folder", {{"XDG_RUNTIME_DIR", empty.path()}}, false, false},
        {"PulseAudio named by PULSE_SERVER",
         {{"XDG_RUNTIME_DIR", empty.path()}, {"PULSE_SERVER", "unix:" + run + "/pulse/native"}}, false, true},
        {"PULSE_SERVER as a bare path", {{"PULSE_SERVER", run + "/other"}}, false, true},
        {"PULSE_SERVER naming no socket, the runtime folder's is not asked",
         {{"XDG_RUNTIME_DIR", run}, {"PULSE_SERVER", "unix:" + run + "/pw/plain-file"}}, true, false},
        {"PULSE_SERVER elsewhere on the network", {{"PULSE_SERVER", "tcp:sound.example:4713"}}, false, true},
        {"a list of servers, the second there",
         {{"PULSE_SERVER", "unix:/nowhere/native unix:" + run + "/other"}}, false, true},
        {"PipeWire's own runtime folder and remote name",
         {{"XDG_RUNTIME_DIR", empty.path()}, {"PIPEWIRE_RUNTIME_DIR", run + "/pw"}, {"PIPEWIRE_REMOTE", "remote-1"}},
         true, false},
        {"a remote name that is a plain file",
         {{"PIPEWIRE_RUNTIME_DIR", run + "/pw"}, {"PIPEWIRE_REMOTE", "plain-file"}}, false, false},
        {"a remote given by its whole path", {{"PIPEWIRE_REMOTE", run + "/pw/remote-1"}}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts empty and does not take over the variables of the running session, so a sound
        // server on the test machine cannot change the answers.
        QProcessEnvironment env;
        for (const auto &[name, value] : c.env)
            env.insert(QLatin1String(name), value);
        const player::SoundSockets found = player::sound_sockets(env);
        EXPECT_EQ(found.pipewire, c.pipewire);
        EXPECT_EQ(found.pulse, c.pulse);
    }
    for (const int fd : sockets)
        ::close(fd);

    // The open output's name wins; before one is open the engine's order of
    // trying decides: PipeWire first.
    const struct {
        const char *ao;
        player::SoundSockets sockets;
        const char *name;
    } names[] = {
        {"", {true, true}, "PipeWire"},        {"", {false, true}, "PulseAudio"}, {"", {false, false}, ""},
        {"pipewire", {false, false}, "PipeWire"}, {"pulse", {false, true}, "PulseAudio"},
        {"pulse", {true, true}, "PipeWire"},   {"alsa", {false, true}, ""},       {"jack", {true, true}, ""},
    };
    for (const auto &n : names) {
        SCOPED_TRACE(std::string(n.ao) + " " + std::to_string(n.sockets.pipewire) + std::to_string(n.sockets.pulse));
        EXPECT_EQ(player::sound_server_name(QLatin1String(n.ao), n.sockets), QLatin1String(n.name));
    }
}

TEST(AudioFallback, LadderAndOutputFailure)
{
    struct Case {
        int stage;
        const char *device;
        std::optional<int> next;
        OptionList options;
    };
    const OptionList exclusive{{"audio_exclusive", "yes"}, {"audio_device", "auto"}};
    const OptionList shared{{"audio_exclusive", "no"}, {"audio_device", "auto"}};
    // The ladder goes from a chosen device (0) to the normal output, exclusive (1), and then
    // shared (2). Without a device stage 0 skips to 2, as there is nothing to fall back from but
    // the exclusive mode itself. From 2 upwards no step is left, and a negative stage goes to the
    // last one.
    const Case cases[] = {
        {0, "alsa/hw:0", 1, exclusive}, {0, "", 2, shared},       {1, "alsa/hw:0", 2, shared},
        {1, "", 2, shared},             {2, "alsa/hw:0", {}, {}}, {7, "", {}, {}},
        {-3, "alsa/hw:0", 2, shared},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.stage) + c.device);
        const auto step = player::audio_fallback_step(c.stage, c.device, QStringLiteral("PipeWire"));
        // Asserted first, because past the `continue` both optionals are dereferenced.
        ASSERT_EQ(step.has_value(), c.next.has_value());
        if (!step)
            continue;
        EXPECT_EQ(step->stage, *c.next);
        EXPECT_EQ(step->options, c.options);
        EXPECT_EQ(step->label, *c.next == 1 ? "the normal output (PipeWire, exclusive)"
                                            : "the normal shared output (PipeWire)");
        // PulseAudio has no exclusive mode; without a server the output has no name.
        const auto pulse = player::audio_fallback_step(c.stage, c.device, QStringLiteral("PulseAudio"));
        ASSERT_TRUE(pulse.has_value());
        EXPECT_EQ(pulse->options, c.options);
        EXPECT_EQ(pulse->label, "the normal shared output (PulseAudio)");
        // The server's name changes the label but not whether there is a step, so this answer can
        // be dereferenced like the ones before it.
        EXPECT_EQ(player::audio_fallback_step(c.stage, c.device, QString())->label,
                  *c.next == 1 ? "the normal output" : "the normal shared output");
    }

    // An invalid `selected` leaves the key out, which stands for an engine that does not say
    // whether the track is chosen.
    const auto track = [](const char *type, const QVariant &selected) {
        QVariantMap map{{"type", QString::fromLatin1(type)}};
        if (selected.isValid())
            map.insert("selected", selected);
        return QVariant(map);
    };
    struct Failed {
        const char *what;
        QString ao;
        std::optional<QVariant> tracks;
        bool failed;
    };
    // No output counts as a failure only together with an audio track that is known to be
    // selected; a silent video is no fault. In the last case such a track is present, but the
    // entry before it is no map, and then the whole list is not believed.
    const Failed failures[] = {
        {"an output", "pipewire", QVariantList{track("audio", true)}, false},
        {"no output, a selected audio track", "", QVariantList{track("video", true), track("audio", true)}, true},
        {"no output, only video", "", QVariantList{track("video", true)}, false},
        {"no output, audio not selected", "", QVariantList{track("audio", false)}, false},
        {"no output, selection unknown", "", QVariantList{track("audio", QVariant())}, false},
        {"no track list", "", std::nullopt, false},
        {"a track that is not a map", "", QVariantList{QVariant(3), track("audio", true)}, false},
    };
    for (const Failed &f : failures) {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(player::audio_output_failed(f.ao, f.tracks), f.failed);
    }
    // The cast picks the form that asks the engine for both values itself; a bare nullptr has no
    // type to choose by.
    EXPECT_FALSE(player::audio_output_failed(static_cast<mpv_handle *>(nullptr)));
}

// ---- dropped-frame watch ----

TEST(DropWatch, WarmUpCountAndSeeks)
{
    using player::DropResult;
    using player::DropWatch;
    // A DropWatch is written as start position, drops at that point, and whether the warm-up is
    // over. `next` is empty once the count has ended, and `result` is filled in just then: dropped
    // frames, seconds played, and whether that is too many.
    struct Case {
        const char *what;
        DropWatch watch;
        double pos;
        std::int64_t drops;
        std::optional<double> fps;
        std::optional<DropWatch> next;
        std::optional<DropResult> result;
    };
    // Drops during the warm-up are left out: at 11.5 the base moves to 104, so the four frames
    // lost since 100 do not count. The count then needs 6 s, so 25.9 goes on from 20.0 and 26.0
    // ends it with 111 - 100 = 11. A step back, or one of more than 30 s ahead, is a seek and sets
    // a new base without losing the armed state, while exactly 30 s still counts as played.
    const Case cases[] = {
        {"warm-up goes on", {10.0, 100, false}, 11.0, 103, 24.0, DropWatch{10.0, 100, false}, {}},
        {"warm-up ends: count starts here", {10.0, 100, false}, 11.5, 104, 24.0, DropWatch{11.5, 104, true}, {}},
        {"count goes on", {20.0, 100, true}, 25.9, 150, 24.0, DropWatch{20.0, 100, true}, {}},
        {"11 of 6 s at 24 fps", {20.0, 100, true}, 26.0, 111, 24.0, {}, DropResult{11, 6.0, true}},
        {"10 of 6 s at 24 fps", {20.0, 100, true}, 26.0, 110, 24.0, {}, DropResult{10, 6.0, false}},
        {"jump back restarts, still armed", {20.0, 100, true}, 5.0, 130, 24.0, DropWatch{5.0, 130, true}, {}},
        {"jump back in warm-up warms up again", {20.0, 100, false}, 19.0, 130, 24.0, DropWatch{19.0, 130, false}, {}},
        {"exactly 30 s ahead ends the count", {20.0, 100, true}, 50.0, 100, 24.0, {}, DropResult{0, 30.0, false}},
        {"30.5 s ahead restarts", {20.0, 100, true}, 50.5, 140, 24.0, DropWatch{50.5, 140, true}, {}},
        {"15 s ahead counts as played", {20.0, 100, true}, 35.0, 160, 24.0, {}, DropResult{60, 15.0, true}},
        {"a position that is no number changes nothing", {20.0, 100, true},
         std::numeric_limits<double>::quiet_NaN(), 160, 24.0, DropWatch{20.0, 100, true}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const player::DropStep step = player::drop_watch_step(c.watch, c.pos, c.drops, c.fps);
        EXPECT_EQ(step.watch, c.next);
        EXPECT_EQ(step.result, c.result);
    }
}

TEST(DropWatch, FivePercentAndTheFloor)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::int64_t dropped;
        double seconds;
        std::optional<double> fps;
        bool too_many;
    };
    // Too many means more than 5 % of the frames and more than 10. At 60 fps, 6 s are 360 frames,
    // so 18 pass and 19 do not. At 24 fps the share would be 7.2 of 144, so the floor of 10
    // decides. A rate that is absent, zero, negative or NaN leaves the floor alone. Without a
    // positive length of time there is no verdict, not even for 100 drops.
    const Case cases[] = {
        {18, 6.0, 60.0, false}, {19, 6.0, 60.0, true},  {15, 6.0, 50.0, false}, {16, 6.0, 50.0, true},
        {10, 6.0, 24.0, false}, {11, 6.0, 24.0, true},  {10, 6.0, {}, false},   {11, 6.0, {}, true},
        {11, 6.0, 0.0, true},   {11, 6.0, -5.0, true},  {11, 6.0, nan, true},   {19, 6.0, 1e9, false},
        {100, 0.0, 24.0, false}, {100, -1.0, 24.0, false}, {100, nan, 24.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.dropped) + " in " + std::to_string(c.seconds));
        EXPECT_EQ(player::too_many_dropped_frames(c.dropped, c.seconds, c.fps), c.too_many);
    }
}

// ---- upscaling and deband ----

TEST(Upscaling, LevelsAndStandardValues)
{
    // The values to go back to. An empty `dscale` is a value too and must be written back like the
    // others, or the filter of a higher level would stay on.
    const OptionList standard{{"scale", "bilinear"}, {"dscale", ""}, {"deband", "no"}};
    EXPECT_EQ(player::upscaling_properties("sharp", standard),
              (OptionList{{"scale", "spline36"}, {"cscale", "spline36"}, {"dscale", "mitchell"}}));
    EXPECT_EQ(player::upscaling_properties("high"),
              (OptionList{{"scale", "ewa_lanczossharp"},
                          {"cscale", "ewa_lanczossharp"},
                          {"dscale", "mitchell"},
                          {"correct-downscaling", "yes"},
                          {"sigmoid-upscaling", "yes"},
                          {"deband", "yes"}}));
    EXPECT_EQ(player::upscaling_properties("standard", standard), standard);
    // An unknown level is treated like "standard", so a damaged setting takes the picture back to
    // its usual values.
    EXPECT_EQ(player::upscaling_properties("ultra", standard), standard);
    // Without values to go back to there is nothing to write.
    EXPECT_TRUE(player::upscaling_properties("standard").empty());

    struct Case {
        bool on;
        const char *level;
        bool blocked;
        bool deband;
    };
    // "high" always debands, whatever the user's switch or the block says. On the other levels the
    // switch decides and the block overrules it.
    for (const Case &c : {Case{false, "high", true, true}, Case{true, "high", true, true},
                          Case{true, "sharp", false, true}, Case{true, "standard", true, false},
                          Case{false, "standard", false, false}}) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(player::deband_value(c.on, c.level, c.blocked), c.deband);
    }
}

// ---- shaders ----

namespace {

// Makes an empty file. The function returns nothing because ASSERT_TRUE needs that; a failure
// leaves this helper, not the test that called it.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

}  // namespace

TEST(Shaders, FindsShaderFilesInFoldedNameOrder)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // The extension is matched without regard to case, and a file named just "glsl" has none. A
    // link counts by what it leads to: a file is taken, while a folder or a missing target is not.
    // Sorting by bytes would put "B.GLSL" before "a.hook", so the expected order shows the
    // folding.
    touch(root + "/B.GLSL");
    touch(root + "/a.hook");
    touch(root + "/c.txt");
    touch(root + "/glsl");
    ASSERT_TRUE(QDir(root).mkdir("d.glsl"));
    ASSERT_TRUE(QFile::link(root + "/a.hook", root + "/link.glsl"));
    ASSERT_TRUE(QFile::link(root + "/d.glsl", root + "/folderlink.glsl"));
    ASSERT_TRUE(QFile::link(root + "/missing", root + "/dangling.hook"));
    EXPECT_EQ(player::find_user_shaders(root),
              (QStringList{root + "/a.hook", root + "/B.GLSL", root + "/link.glsl"}));

    QTemporaryDir many;
    // Twenty files from "sa" to "St", made in reverse and with the first letter's case
    // alternating. Folded order ignores that case, so the limit keeps sa to Sp, 16 files. A list
    // cut before sorting, or sorted by bytes, would have other ends.
    for (int i = 19; i >= 0; --i)
        touch(many.path() + QStringLiteral("/%1%2.glsl").arg(i % 2 ? "S" : "s").arg(QChar(u'a' + i)));
    const QStringList found = player::find_user_shaders(many.path());
    ASSERT_EQ(found.size(), player::MAX_USER_SHADERS);
    EXPECT_TRUE(found.first().endsWith("/sa.glsl"));
    EXPECT_TRUE(found.last().endsWith("/Sp.glsl"));

    // A missing folder, a plain file in place of a folder and a null path all give an empty list
    // and no error.
    EXPECT_TRUE(player::find_user_shaders(root + "/nowhere").isEmpty());
    EXPECT_TRUE(player::find_user_shaders(root + "/c.txt").isEmpty());
    EXPECT_TRUE(player::find_user_shaders(QString()).isEmpty());
}

TEST(Shaders, WhichFilesForWhichVideo)
{
    QTemporaryDir dir;
    const QString builtin = dir.path() + "/builtin.glsl";
    touch(builtin);
    const QStringList own{"/x/1.glsl", "/x/2.hook"};
    struct Case {
        const char *mode;
        std::optional<std::int64_t> height;
        QString builtin;
        QStringList expected;
    };
    // "auto" reaches up to and including 720 lines and needs the built-in shader to be an existing
    // file, so a folder at that path gives nothing. An unknown height or 0 switches off the help,
    // as the size of the picture cannot be judged. The user's own files are passed on without
    // being looked for: the two paths here do not exist.
    const Case cases[] = {
        {"auto", 720, builtin, {builtin}},
        {"auto", 721, builtin, {}},
        {"auto", 240, dir.path() + "/missing.glsl", {}},
        {"auto", 240, dir.path(), {}},
        {"auto", 240, "", {}},
        {"auto", 0, builtin, {}},
        {"auto", {}, builtin, {}},
        {"own", 576, builtin, own},
        {"own", 1080, builtin, {}},
        {"off", 240, builtin, {}},
        {"bogus", 240, builtin, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.height.value_or(-1)));
        EXPECT_EQ(player::enhance_shaders(c.mode, c.height, c.builtin, own), c.expected);
    }
}

TEST(Shaders, BuiltInSharpenerShipsWithTheProgram)
{
    // The path is put together from the program's own constants, so renaming the file or its
    // folder without them fails here and not when a small video is played.
    QFile shader(testsupport::source_dir() + "/resources/" + player::BUILTIN_SHADER_DIR + "/"
                 + player::BUILTIN_SHADER);
    ASSERT_TRUE(shader.open(QIODevice::ReadOnly));
    const QByteArray text = shader.readAll();
    // Two marks of an mpv user shader: the line that attaches it to the brightness plane, and the
    // function the engine calls for a pixel.
    EXPECT_TRUE(text.contains("//!HOOK LUMA"));
    EXPECT_TRUE(text.contains("vec4 hook()"));
}

// ---- sound filters and ReplayGain ----

TEST(SoundFilters, ChainOrderAndExclusiveAudio)
{
    // The presets are written out in full, so a changed number in one of them shows up as a
    // failure. The normaliser comes from its constant, as its place in the chain is what matters
    // here.
    const QString night = "lavfi=[acompressor=threshold=0.125:ratio=4:attack=20:release=300:makeup=2]";
    const QString bass = "lavfi=[bass=g=5:f=110,volume=-3dB]";
    const QString norm = player::NORMALIZE_FILTER;
    struct Case {
        bool normalize;
        const char *preset;
        bool exclusive;
        QString chain;
    };
    // The preset comes first and the normaliser after it, so the loudness is evened out on the
    // sound the preset has already shaped. Exclusive audio drops the preset and keeps the
    // normaliser. An unknown preset adds no filter, just like "off".
    const Case cases[] = {
        {false, "night", false, night},
        {true, "night", false, night + "," + norm},
        {true, "bass", false, bass + "," + norm},
        {true, "bass", true, norm},
        {false, "bass", true, ""},
        {false, "off", false, ""},
        {true, "off", false, norm},
        {false, "disco", false, ""},
        {false, "voice", false, "lavfi=[highpass=f=100,equalizer=f=3000:t=q:w=1.2:g=4,volume=-2dB]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.preset) + (c.normalize ? " +norm" : "") + (c.exclusive ? " exclusive" : ""));
        EXPECT_EQ(player::audio_filter_chain(c.normalize, c.preset, c.exclusive), c.chain);
    }
    EXPECT_TRUE(player::is_sound_preset("night"));
    EXPECT_FALSE(player::is_sound_preset("disco"));
    // The preset is a valid one, so the refusal comes from the null handle.
    EXPECT_FALSE(player::set_audio_filter(nullptr, true, "bass"));
}

TEST(ReplayGain, ModesAndTheFolderRule)
{
    const QString path = "/music/Album/02.flac";
    struct Case {
        const char *what;
        const char *setting;
        QStringList neighbours;
        bool shuffle;
        bool exclusive;
        const char *mode;
    };
    // "track" and "album" are the user's word and hold under shuffle and exclusive audio. "auto"
    // gives "no" under exclusive audio and "track" under shuffle. Otherwise it gives "album" when
    // a neighbour lies in exactly the same folder: other letter case, a subfolder or the file
    // itself do not count, and an empty text stands for a row that is not there.
    const Case cases[] = {
        {"track stays", "track", {}, true, true, "track"},
        {"album stays under exclusive audio", "album", {}, false, true, "album"},
        {"off", "off", {"/music/Album/01.flac"}, false, false, "no"},
        {"unknown setting", "loud", {"/music/Album/01.flac"}, false, false, "no"},
        {"auto under exclusive audio", "auto", {"/music/Album/01.flac"}, false, true, "no"},
        {"auto with shuffle", "auto", {"/music/Album/01.flac", "/music/Album/03.flac"}, true, false, "track"},
        {"auto, previous in the folder", "auto", {"/music/Album/01.flac", "/music/Other/x.flac"}, false, false,
         "album"},
        {"auto, next in the folder", "auto", {"", "/music/Album/03.flac"}, false, false, "album"},
        {"auto, the only row", "auto", {"", ""}, false, false, "track"},
        {"auto, no neighbours", "auto", {}, false, false, "track"},
        {"auto, the same path is no neighbour", "auto", {path, ""}, false, false, "track"},
        {"auto, other letter case", "auto", {"/music/album/01.flac"}, false, false, "track"},
        {"auto, a subfolder", "auto", {"/music/Album/CD2/01.flac"}, false, false, "track"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(player::replaygain_mode(c.setting, path, c.neighbours, c.shuffle, c.exclusive), c.mode);
    }
    // Without a path there is no folder to compare, so the neighbour cannot make it an album.
    EXPECT_EQ(player::replaygain_mode("auto", "", {"/music/Album/01.flac"}, false, false), "track");
}

// ---- with a real engine ----

namespace {

// An engine with the program's start options, silent and without a picture.
class Engine : public ::testing::Test {
protected:
    // After a fatal failure here GoogleTest skips the test body, so the tests can use `lib` and
    // `handle` without asking. TearDown still runs, which is why it checks the handle.
    void SetUp() override
    {
        player::load_engine_library(QCoreApplication::applicationDirPath());
        lib = player::mpv();
        ASSERT_NE(lib, nullptr);
        player::MpvOptionsArgs args;
        // Platform, environment and kernel text are fixed, so the options do not follow the
        // machine that runs the test.
        args.platform = QStringLiteral("linux");
        args.environ = std::vector<std::pair<QString, QString>>{};
        args.proc_version = QStringLiteral("Linux version 6.1.0");
        OptionList options = player::mpv_options(args);
        player::remove_option(options, "wid");
        player::set_option(options, "vo", "null");
        player::set_option(options, "ao", "null");
        player::set_option(options, "loop-file", "inf");  // the test files last two seconds
        const player::EngineStart start = player::start_mpv(player::create_engine, options);
        ASSERT_NE(start.handle, nullptr);
        handle = start.handle;
    }
    void TearDown() override
    {
        if (handle)
            lib->terminate_destroy(handle);
    }

    QString text(const QString &name)
    {
        const std::optional<QVariant> value = player::get_node(handle, name).value;
        return value ? value->toString() : QStringLiteral("<none>");
    }
    // An absent value becomes an invalid QVariant, whose toList() is empty, so callers can go
    // straight on to the list.
    QVariant node(const QString &name) { return player::get_node(handle, name).value.value_or(QVariant()); }
    // Lets the engine play on for a moment, as between two choices of a user.
    void settle()
    {
        // The waits also take events off the queue. No event thread runs in this fixture, so the
        // tests have to do that themselves.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 150)
            lib->wait_event(handle, 0.05);
    }
    // Loads `file` and waits until it plays (true) or 10 s pass.
    bool play(const QString &file)
    {
        if (!player::command(handle, {"loadfile", file}).ok())
            return false;
        // The wait is cut into slices of 0.2 s, so the limit is checked even while the engine
        // sends nothing; a slice that runs out gives an event of kind NONE and never a null
        // pointer.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            const mpv_event *event = lib->wait_event(handle, 0.2);
            if (event->event_id == MPV_EVENT_PLAYBACK_RESTART)
                return true;
        }
        return false;
    }

    const player::MpvLibrary *lib = nullptr;
    mpv_handle *handle = nullptr;
};

}  // namespace

TEST_F(Engine, AudioFilterListIsSetAndCleared)
{
    ASSERT_TRUE(play(testsupport::media_file("tone.wav")));
    // The normaliser is on in each round, so two filters are expected. A list that was added to
    // and not replaced would have grown to four by the second preset.
    for (const char *preset : {"bass", "voice", "night"}) {
        SCOPED_TRACE(preset);
        ASSERT_TRUE(player::set_audio_filter(handle, true, preset));
        settle();
        const QVariantList filters = node("af").toList();
        ASSERT_EQ(filters.size(), 2);
        EXPECT_EQ(filters.at(0).toMap().value("name").toString(), "lavfi");
        EXPECT_EQ(filters.at(1).toMap().value("name").toString(), "lavfi");
    }
    // The same preset under exclusive audio: the one filter left is the normaliser.
    ASSERT_TRUE(player::set_audio_filter(handle, true, "bass", true));
    settle();
    EXPECT_EQ(node("af").toList().size(), 1);
    // Turning both off has to write an empty chain. If nothing were sent, the normaliser from the
    // step before would stay in the engine.
    ASSERT_TRUE(player::set_audio_filter(handle, false, "off"));
    EXPECT_TRUE(node("af").toList().isEmpty());
    // The engine still plays after all of it.
    EXPECT_EQ(text("current-ao"), "null");
}

TEST_F(Engine, ShaderListIsSetAndCleared)
{
    QTemporaryDir dir;
    touch(dir.path() + "/one.glsl");
    touch(dir.path() + "/two.hook");
    const QStringList files = player::find_user_shaders(dir.path());
    ASSERT_TRUE(player::apply_user_shaders(handle, files));
    EXPECT_EQ(node("glsl-shaders").toStringList(), files);
    // One file fewer than before: the new list replaces the old one, so the dropped shader must be
    // gone from the engine too.
    ASSERT_TRUE(player::apply_user_shaders(handle, files.mid(1)));
    EXPECT_EQ(node("glsl-shaders").toStringList(), files.mid(1));
    ASSERT_TRUE(player::apply_user_shaders(handle, {}));
    EXPECT_TRUE(node("glsl-shaders").toStringList().isEmpty());
    EXPECT_FALSE(player::apply_user_shaders(nullptr, files));
}

TEST_F(Engine, DeviceListAndOutputState)
{
    const std::optional<QVariant> list = player::get_node(handle, "audio-device-list").value;
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->typeId(), QMetaType::QVariantList);
    // How many devices there are depends on the machine, and there may be none. The check is on
    // the kind of those that are listed.
    for (const player::DirectDevice &d : player::exclusive_devices(list))
        EXPECT_TRUE(d.name.startsWith("alsa/"));

    ASSERT_TRUE(play(testsupport::media_file("tone.wav")));
    EXPECT_FALSE(player::audio_output_failed(handle));  // the null output plays
    EXPECT_TRUE(player::command(handle, {"ao-reload"}).ok());
    // The output opens again on the engine's own thread.
    QElapsedTimer timer;
    timer.start();
    while (text("current-ao") != "null" && timer.elapsed() < 5000)
        lib->wait_event(handle, 0.05);
    EXPECT_EQ(text("current-ao"), "null");
}

TEST_F(Engine, AnOutputThatCannotOpenIsAFailedOutput)
{
    // No sound card here: a direct ALSA device cannot open, and the engine
    // plays on without sound. The engine says so in its log; right after that
    // it also drops the audio track, so the output test sees the failure only
    // for a moment and is not waited for.
    lib->set_property_string(handle, "options/ao", "alsa");
    lib->set_property_string(handle, "options/audio-device", "alsa/hw:CARD=NoSuchCard");
    // Log messages reach a client only after it has asked for them, so this stands before the load
    // whose failure is to be heard.
    lib->request_log_messages(handle, "error");
    // The file stays loaded however slowly this test is scheduled.
    lib->set_property_string(handle, "options/loop-file", "inf");
    ASSERT_TRUE(player::command(handle, {"loadfile", testsupport::media_file("tone.wav")}).ok());
    bool said_no_sound = false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000 && !said_no_sound) {
        const mpv_event *event = lib->wait_event(handle, 0.1);
        // The kind of event is checked before the cast, since `data` points to a different record
        // for each kind.
        if (event->event_id == MPV_EVENT_LOG_MESSAGE) {
            const auto *msg = static_cast<const mpv_event_log_message *>(event->data);
            const QString text = QString::fromUtf8(msg->text);
            // Both phrases have to stand in the same message. The loop ends with the first that
            // has them, so a later message cannot set the flag back to false.
            said_no_sound = text.contains("audio device") && text.contains("no sound");
        }
    }
    EXPECT_TRUE(said_no_sound);
    // Without any sound output and with the track dropped, nothing is selected.
    EXPECT_TRUE(player::get_text(handle, "current-ao").value.value_or(QString()).isEmpty());
}
