/*
 * Tests how the start options of the mpv engine are built, how a refused start is tried again, and
 * how a real libmpv behaves with those options. The option tests pass the platform, environment
 * and kernel text in as plain arguments, so that one machine can run the branches of several
 * systems. The StartMpv tests replace the engine by a factory that records the option lists it
 * gets. The RealEngine tests load the library first, because every later call goes through the
 * table that loading provides, and they send picture and sound to null outputs.
 */
#include "engine/player.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>
#include <sys/stat.h>

using player::OptionList;

namespace {

QStringList names(const OptionList &options)
{
    QStringList out;
    for (const auto &pair : options)
        out << pair.first;
    return out;
}

QString value(const OptionList &options, const char *name)
{
    return player::option_value(options, QLatin1String(name)).value_or(QStringLiteral("<none>"));
}

using Env = std::vector<std::pair<QString, QString>>;

// Stands for a plain X11 session unless the caller says otherwise: no environment, an ordinary
// kernel text and a graphics device.
player::MpvOptionsArgs linux_args(Env env = {}, QString proc = QStringLiteral("Linux version 6.1.0"),
                                  bool graphics_device = true)
{
    player::MpvOptionsArgs args;
    args.wid = 42;
    args.platform = QStringLiteral("linux");
    args.environ = std::move(env);
    args.proc_version = std::move(proc);
    args.graphics_device = graphics_device;
    // False is an answer, not a gap: with it set, the options don't depend on the sound server of
    // the machine that runs the tests. A test that wants the lookup itself has to reset this
    // field, and likewise graphics_device.
    args.pipewire = false;
    return args;
}

// The Linux start options without a window, a picture or a sound output.
OptionList silent_options()
{
    player::MpvOptionsArgs args = linux_args();
    args.wid = 0;
    OptionList options = player::mpv_options(args);
    player::remove_option(options, "wid");
    player::set_option(options, "vo", "null");
    player::set_option(options, "ao", "null");
    return options;
}

// The result is null when loading failed, so callers assert on it before using it;
// MPV_IMPORT_ERROR() then holds the reason.
const player::MpvLibrary *loaded_library()
{
    player::load_engine_library(QCoreApplication::applicationDirPath());
    return player::mpv();
}

}  // namespace

TEST(MpvOptions, WindowsDefaultsAreTheFixedRowsAndGaplessPairs)
{
    player::MpvOptionsArgs args;
    args.wid = 123456;
    args.platform = QStringLiteral("win32");
    // When this is false no audio-exclusive row follows prefetch-playlist, which is why the list
    // below can end there.
    args.audio_exclusive = false;
    const OptionList o = player::mpv_options(args);
    // The whole list is compared, order included, so an option that is added, lost or moved fails
    // here and this list has to change with it.
    const QStringList expected = {
        "wid", "osc", "input-default-bindings", "input-vo-keyboard", "keep-open", "idle", "hwdec",
        "cursor-autohide", "ytdl", "load-scripts", "load-stats-overlay", "load-osd-console",
        "load-auto-profiles", "config", "demuxer-max-bytes", "demuxer-max-back-bytes",
        "volume-max", "sub-scale", "sub-auto", "sub-visibility", "audio-client-name", "title", "gapless-audio",
        "prefetch-playlist"};
    EXPECT_EQ(names(o), expected);
    EXPECT_EQ(value(o, "wid"), "123456");
    EXPECT_EQ(value(o, "volume-max"), "100");
    EXPECT_EQ(value(o, "sub-scale"), "1.0");
    EXPECT_EQ(value(o, "sub-visibility"), "no");
    EXPECT_EQ(value(o, "audio-client-name"), "ORVO");
    // This is mpv's own property expansion: the ${?...} part shows the media title while there is
    // one, and the ${!...} part shows ORVO while there is none.
    EXPECT_EQ(value(o, "title"), "${?media-title:${media-title}}${!media-title:ORVO}");
    // Gapless playback switched off gives "weak", not "no"; the next test covers the "yes" of the
    // switched-on case.
    EXPECT_EQ(value(o, "gapless-audio"), "weak");
    EXPECT_EQ(value(o, "prefetch-playlist"), "no");
}

TEST(MpvOptions, ValuesFollowTheArguments)
{
    player::MpvOptionsArgs args;
    args.platform = QStringLiteral("win32");
    args.boost = true;
    args.subtitle_scale = 1.5;
    args.show_subtitles = true;
    args.gapless = true;
    args.shader_cache_dir = QStringLiteral("/data/shader-cache");
    args.audio_exclusive = true;
    const OptionList o = player::mpv_options(args);
    EXPECT_EQ(value(o, "volume-max"), "150");
    EXPECT_EQ(value(o, "sub-scale"), "1.5");
    EXPECT_EQ(value(o, "sub-visibility"), "yes");
    EXPECT_EQ(value(o, "gapless-audio"), "yes");
    EXPECT_EQ(value(o, "gpu-shader-cache-dir"), "/data/shader-cache");
    // The exclusive row comes after the gapless pairs, which end the list when exclusive sound is
    // off.
    EXPECT_EQ(names(o).last(), "audio-exclusive");
    EXPECT_EQ(value(o, "audio-exclusive"), "yes");

    // The other arguments stay as they were. audio_exclusive is still true, so the missing row
    // below shows that the darwin options leave it out, and an empty cache folder gives no row at
    // all instead of a row with an empty value.
    args.shader_cache_dir = QString();
    args.platform = QStringLiteral("darwin");
    const OptionList other = player::mpv_options(args);
    EXPECT_EQ(value(other, "gpu-shader-cache-dir"), "<none>");
    EXPECT_EQ(value(other, "audio-exclusive"), "<none>");
    EXPECT_EQ(value(other, "input-cursor"), "<none>");
}

TEST(MpvOptions, LinuxBranches)
{
    struct Case {
        const char *what;
        Env env;
        QString proc;
        bool graphics_device;
        QStringList tail;        // names after "audio-channels"
        QString hwdec;
        QString vo;              // "<none>" when the engine chooses
        QString gpu_context;
    };
    const QString gpu = QLatin1String(player::EMBEDDED_VIDEO_OUTPUTS);
    // Spelled out instead of taken from the player's constant, so a change of that constant shows
    // up here. The trailing comma matters to mpv: it allows outputs outside the list once xv and
    // x11 have failed.
    const QString software = QStringLiteral("xv,x11,");
    const QString none = QStringLiteral("<none>");
    const QStringList x11 = {"ao", "vo", "gpu-context"};
    // The rows fix an order of precedence. A non-empty ORVO_VO beats the rest: in its row hwdec
    // stays "auto" in spite of the Microsoft kernel text and the missing graphics device. Next
    // comes a kernel text with "microsoft" in any letter case, which gives x11 without hardware
    // decoding. After that, X11 is embedded when xcb is named, even as "xcb;foo" inside Wayland,
    // or when neither a platform nor a Wayland display is named. In the remaining rows the engine
    // chooses its output.
    const Case cases[] = {
        {"plain X11", {}, "Linux version 6.1.0", true, x11, "auto", gpu, "x11egl"},
        {"plain X11 without a graphics device", {}, "Linux version 6.1.0", false, x11, "no", software, "x11egl"},
        {"X11 named", {{"QT_QPA_PLATFORM", "xcb"}}, "Linux version 6.1.0", true, x11, "auto", gpu, "x11egl"},
        {"X11 named without a graphics device", {{"QT_QPA_PLATFORM", "xcb"}}, "Linux version 6.1.0", false, x11,
         "no", software, "x11egl"},
        {"no window system", {{"QT_QPA_PLATFORM", "offscreen"}}, "Linux version 6.1.0", true, {"ao"}, "auto", none,
         none},
        {"ORVO_VO wins over everything",
         {{"ORVO_VO", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "xcb"}},
         "Linux version 5.15 Microsoft", false, {"ao", "vo"}, "auto", "x11", none},
        {"empty ORVO_VO is ignored", {{"ORVO_VO", ""}}, "Linux version 6.1.0", true, x11, "auto", gpu, "x11egl"},
        {"under Windows", {{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "xcb"}},
         "Linux version 5.15.90.1-MiCrOsOfT-standard-WSL2", true, {"ao", "vo", "profile", "vd-lavc-fast"}, "no",
         "x11", none},
        {"X11 inside Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "xcb;foo"}},
         "Linux version 6.1.0", true, x11, "auto", gpu, "x11egl"},
        {"Wayland without xcb nor a graphics device",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}}, "Linux version 6.1.0", false, {"ao"},
         "no", none, none},
        {"Wayland, platform unset", {{"WAYLAND_DISPLAY", "wayland-0"}}, "Linux version 6.1.0", true, {"ao"}, "auto",
         none, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const OptionList o = player::mpv_options(linux_args(c.env, c.proc, c.graphics_device));
        const QStringList all = names(o);
        const qsizetype at = all.indexOf(QStringLiteral("audio-channels"));
        // indexOf() gives -1 for a missing name, and the lookup of the row before it would then
        // run out of range, so the test has to stop here.
        ASSERT_GE(at, 0);
        EXPECT_EQ(all.at(at - 1), "input-cursor");
        EXPECT_EQ(all.mid(at + 1), c.tail);
        // The same place as in the Windows list: the branches change the value of hwdec, not its
        // position.
        EXPECT_EQ(all.indexOf(QStringLiteral("hwdec")), 6);
        EXPECT_EQ(value(o, "hwdec"), c.hwdec);
        EXPECT_EQ(value(o, "vo"), c.vo);
        EXPECT_EQ(value(o, "gpu-context"), c.gpu_context);
    }
}

TEST(MpvOptions, TheSoundServerThatRunsIsTriedFirst)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QTemporaryDir pipewire_runtime;
    ASSERT_TRUE(pipewire_runtime.isValid());
    // The socket the server listens on; its presence is what counts.
    QLocalServer server;
    // A full path makes QLocalServer create the socket at exactly that place. The server has to
    // outlive the loop below, because it removes the socket file when it closes.
    ASSERT_TRUE(server.listen(pipewire_runtime.filePath("pipewire-0"))) << server.errorString().toStdString();
    const QString pipewire = QLatin1String(player::PIPEWIRE_AUDIO_OUTPUTS);
    const QString pulse = QLatin1String(player::PULSE_AUDIO_OUTPUTS);
    struct Case {
        const char *what;
        Env env;
        QString ao;
    };
    // The folder is taken from PIPEWIRE_RUNTIME_DIR before XDG_RUNTIME_DIR, and the socket name
    // from PIPEWIRE_REMOTE, with pipewire-0 when none is given. In the fourth row the folder does
    // hold pipewire-0, but the name asked for is pipewire-1, so the Pulse list is expected.
    const Case cases[] = {
        {"no server named, no socket", {{"XDG_RUNTIME_DIR", runtime.path()}}, pulse},
        {"the socket in the runtime folder", {{"XDG_RUNTIME_DIR", pipewire_runtime.path()}}, pipewire},
        {"PipeWire's own runtime folder first",
         {{"XDG_RUNTIME_DIR", runtime.path()}, {"PIPEWIRE_RUNTIME_DIR", pipewire_runtime.path()}}, pipewire},
        {"a remote named that is not there",
         {{"XDG_RUNTIME_DIR", pipewire_runtime.path()}, {"PIPEWIRE_REMOTE", "pipewire-1"}}, pulse},
        {"no runtime folder at all", {}, pulse},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        player::MpvOptionsArgs args = linux_args(c.env);
        // linux_args() sets this to false, which would settle the matter without a look at the
        // socket. Empty means "find out", and only then do the folders above count.
        args.pipewire.reset();
        EXPECT_EQ(value(player::mpv_options(args), "ao"), c.ao);
    }
}

TEST(MpvOptions, AGraphicsDeviceIsLookedForWhenNotGiven)
{
    player::MpvOptionsArgs args = linux_args();
    // With the field empty, mpv_options() has to look at the machine itself. The expected value
    // comes from the same lookup, so the test holds on machines with and without a graphics
    // device.
    args.graphics_device.reset();
    EXPECT_EQ(value(player::mpv_options(args), "vo"),
              player::graphics_device_present() ? player::EMBEDDED_VIDEO_OUTPUTS
                                                : player::EMBEDDED_SOFTWARE_OUTPUTS);
}

TEST(MpvOptions, AGraphicsDeviceIsADrmNodeOrNvidiasControlDevice)
{
    // A device folder of the test's own. The kernel's nodes are character
    // devices, which a plain listing of files passes over; named pipes stand
    // in for them, special files too and made without privileges.
    const struct {
        const char *what;
        QStringList folders;
        QStringList nodes;
        bool present;
    } cases[] = {
        {"no device folder entries", {}, {}, false},
        {"an empty dri folder", {"dri"}, {}, false},
        {"only the links of dri", {"dri", "dri/by-path"}, {}, false},
        {"a card node", {"dri"}, {"dri/card0"}, true},
        {"a render node only", {"dri"}, {"dri/renderD128"}, true},
        {"NVIDIA's control device", {}, {"nvidiactl"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dev;
        ASSERT_TRUE(dev.isValid());
        // Folders come first, since mkfifo() doesn't create missing parents: dri has to exist
        // before dri/card0 can be made.
        for (const QString &folder : c.folders)
            ASSERT_TRUE(QDir(dev.path()).mkpath(folder));
        for (const QString &name : c.nodes)
            ASSERT_EQ(::mkfifo(QFile::encodeName(dev.filePath(name)).constData(), 0600), 0) << name.toStdString();
        EXPECT_EQ(player::graphics_device_present(dev.path()), c.present);
    }
}

TEST(MpvOptions, ExclusiveAndGaplessFamilies)
{
    using player::exclusive_audio_options;
    // Joining the names checks their order too. These rows spell their names with underscores,
    // audio_exclusive, while the start options further down use hyphens, audio-exclusive.
    const auto keys = [](const OptionList &o) { return names(o).join(u','); };
    EXPECT_EQ(keys(exclusive_audio_options(true, "alsa/x", "win32")), "audio_exclusive");
    EXPECT_EQ(value(exclusive_audio_options(false, "", "win32"), "audio_exclusive"), "no");
    // Switching exclusive sound off on Linux also moves an ALSA device back to "auto"; on Windows
    // the single audio_exclusive row is enough.
    const OptionList off = exclusive_audio_options(false, "alsa/hw:0", "linux");
    EXPECT_EQ(keys(off), "audio_exclusive,audio_device");
    EXPECT_EQ(value(off, "audio_device"), "auto");
    EXPECT_EQ(value(exclusive_audio_options(true, "", "linux"), "audio_exclusive"), "yes");
    // A direct ALSA device turns the request around: audio_exclusive is "no" although exclusive
    // sound was asked for, and a device row joins it. Without a device, as in the call before, the
    // value is a plain "yes".
    const OptionList direct = exclusive_audio_options(true, "alsa/front:CARD=PCH", "linux");
    EXPECT_EQ(keys(direct), "audio_exclusive,audio_device");
    EXPECT_EQ(value(direct, "audio_exclusive"), "no");
    // An HDMI device gets one more row than other ALSA devices, the fixed sample format s32.
    const OptionList hdmi = exclusive_audio_options(true, "alsa/hdmi:CARD=HDMI,DEV=0", "linux");
    EXPECT_EQ(keys(hdmi), "audio_exclusive,audio_device,audio_format");
    EXPECT_EQ(value(hdmi, "audio_format"), "s32");

    player::MpvOptionsArgs args = linux_args();
    args.audio_exclusive = true;
    args.audio_device = QStringLiteral("alsa/hdmi:CARD=HDMI");
    // At the start the whole family has to stand directly behind the gapless pairs, in the same
    // order as the names above but with hyphens.
    const QStringList all = names(player::mpv_options(args));
    EXPECT_EQ(all.mid(all.indexOf(QStringLiteral("prefetch-playlist")) + 1, 3),
              (QStringList{"audio-exclusive", "audio-device", "audio-format"}));

    // Emptying one result must leave the next call's result complete, with both pairs in it.
    OptionList gapless = player::gapless_options(false);
    gapless.clear();
    EXPECT_EQ(player::gapless_options(false).size(), 2u);
}

TEST(PortableLibrary, OnlyAnExistingFileOnLinux)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("mpv-libs"));
    EXPECT_EQ(player::portable_libmpv(dir.path(), "linux"), std::nullopt);
    ASSERT_TRUE(QDir(dir.path()).mkpath("mpv-libs/libmpv.so.2"));  // a folder is not the library
    EXPECT_EQ(player::portable_libmpv(dir.path(), "linux"), std::nullopt);
    // A second folder is needed because the first one now has a directory in the library's place.
    QTemporaryDir other;
    QDir(other.path()).mkpath("mpv-libs");
    QFile file(other.path() + "/mpv-libs/libmpv.so.2");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(player::portable_libmpv(other.path(), "linux"), file.fileName());
    // The library file is there this time, so only the platform name can be the reason for the
    // empty result.
    EXPECT_EQ(player::portable_libmpv(other.path(), "win32"), std::nullopt);
}

TEST(ImportMpv, BrokenLibraryFileIsAnErrorNotACrash)
{
    QTemporaryDir dir;
    QFile file(dir.path() + "/libmpv.so.2");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists and can be read, so the failure comes from the loader and not from a check
    // for a missing file.
    file.write("not a shared object");
    file.close();
    const player::ImportResult result = player::import_mpv(file.fileName());
    EXPECT_EQ(result.library, nullptr);
    ASSERT_TRUE(result.error.has_value());
    // The loader's own message, as the user sees it after "Details: ".
    ASSERT_EQ(dlopen(QFile::encodeName(file.fileName()).constData(), RTLD_NOW | RTLD_LOCAL), nullptr);
    // dlerror() hands out the latest failure once and then forgets it, so it is read straight
    // after the failed dlopen() and before any other loader call.
    const QString loader = QString::fromLocal8Bit(dlerror());
    EXPECT_EQ(*result.error, loader);
    EXPECT_TRUE(result.error->startsWith(file.fileName())) << result.error->toStdString();
}

TEST(StartMpv, RefusedHintIsDroppedOnce)
{
    struct Case {
        const char *what;
        OptionList options;
        QString refused;     // the option whose value the engine refuses
        bool invalid_value;
        int expected_calls;
        bool expect_handle;
    };
    const OptionList with_hint = {{"vo", "gpu"}, {"gpu-context", "x11egl"}, {"idle", "yes"}};
    const OptionList with_profile = {{"vo", "x11"}, {"profile", "fast"}, {"vd-lavc-fast", "yes"}};
    const OptionList embedding = {{"vo", player::EMBEDDED_VIDEO_OUTPUTS}, {"gpu-context", "x11egl"}, {"idle", "yes"}};
    const OptionList software = {{"vo", player::EMBEDDED_SOFTWARE_OUTPUTS}, {"gpu-context", "x11egl"}};
    // Only hints may be dropped: gpu-context, profile, and a vo that equals one of the player's
    // own two lists. A vo such as "gpu" or "x11:bad=1" counts as a choice, so its refusal is final
    // after one call. A retry also needs an invalid-value error and an option that is really in
    // the list.
    const Case cases[] = {
        {"gpu-context refused", with_hint, "gpu-context", true, 2, true},
        {"the embedding outputs refused", embedding, "vo", true, 2, true},
        {"the software outputs refused", software, "vo", true, 2, true},
        {"the user's own output refused", {{"vo", "x11:bad=1"}}, "vo", true, 1, false},
        {"profile refused", with_profile, "profile", true, 2, true},
        {"other option refused", with_hint, "vo", true, 1, false},
        {"hint named but not in options", {{"vo", "gpu"}}, "gpu-context", true, 1, false},
        {"not an invalid-value refusal", with_hint, "gpu-context", false, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        std::vector<OptionList> seen;
        // The address is never followed; the handle only has to differ from null.
        auto *fake = reinterpret_cast<mpv_handle *>(0x1);
        const player::EngineFactory factory = [&](const OptionList &opts) -> player::EngineStart {
            ++calls;
            seen.push_back(opts);
            // The first call always fails, even when the named option isn't in the list, and later
            // calls fail for as long as it is still there. Take gpu-context: call 1 is refused,
            // start_mpv() drops the row, and call 2 sees only vo and idle and succeeds. The
            // details say "gpu-context=x" while the list holds "x11egl", so the row has to be
            // found by its name and not by its value.
            if (calls == 1 || player::option_value(opts, c.refused))
                return {nullptr, player::EngineError{c.invalid_value, "option error", c.refused + "=x"}};
            return {fake, std::nullopt};
        };
        const player::EngineStart start = player::start_mpv(factory, c.options);
        EXPECT_EQ(calls, c.expected_calls);
        EXPECT_EQ(start.handle != nullptr, c.expect_handle);
        // Only a second call has a second list to compare.
        if (calls == 2) {
            OptionList expected = c.options;
            player::remove_option(expected, c.refused);
            EXPECT_EQ(seen[1], expected);  // same order, the hint gone
        }
    }
}

TEST(StartMpv, TheEmbeddingOutputsLoseTheirGpuOutputsWithTheirContext)
{
    // Without its X11 context a GPU output would probe every other one: the
    // second try keeps to the X11 outputs, with no way on to the others.
    for (const char *outputs : {player::EMBEDDED_VIDEO_OUTPUTS, player::EMBEDDED_SOFTWARE_OUTPUTS}) {
        SCOPED_TRACE(outputs);
        std::vector<OptionList> seen;
        const player::EngineFactory factory = [&](const OptionList &opts) -> player::EngineStart {
            seen.push_back(opts);
            // Acts like an engine that doesn't know the context: it refuses for as long as the row
            // is present, whatever vo says.
            if (player::option_value(opts, "gpu-context"))
                return {nullptr, player::EngineError{true, "option error", "gpu-context=x11egl"}};
            return {reinterpret_cast<mpv_handle *>(0x1), std::nullopt};
        };
        const OptionList options = {{"vo", outputs}, {"gpu-context", "x11egl"}, {"idle", "yes"}};
        EXPECT_NE(player::start_mpv(factory, options).handle, nullptr);
        ASSERT_EQ(seen.size(), 2u);
        // Losing gpu-context also rewrites vo here, unlike in the test above, where a vo of "gpu"
        // stays as it was. Both of the player's lists shrink to "xv,x11" without the trailing
        // comma, because that comma would let mpv go on to the remaining outputs.
        EXPECT_EQ(seen[1], (OptionList{{"vo", "xv,x11"}, {"idle", "yes"}}));
    }
}

TEST(RealEngine, CreatesWithTheStartOptionsAndRefusesBadValues)
{
    const player::MpvLibrary *lib = loaded_library();
    ASSERT_NE(lib, nullptr) << player::MPV_IMPORT_ERROR().value_or("").toStdString();
    EXPECT_FALSE(player::MPV_IMPORT_ERROR().has_value());
    EXPECT_EQ(player::MPV_LIBRARY(), "system");

    OptionList options = silent_options();
    player::EngineStart start = player::start_mpv(player::create_engine, options);
    ASSERT_NE(start.handle, nullptr) << start.error->details.toStdString();
    // mpv allocates this string for the caller, so it has to go back through the library's own
    // free(). The value shows that the limit to local files has reached the running engine.
    char *whitelist = lib->get_property_string(start.handle, "stream-lavf-o");
    ASSERT_NE(whitelist, nullptr);
    EXPECT_STREQ(whitelist, "protocol_whitelist=file");
    lib->free(whitelist);
    lib->terminate_destroy(start.handle);

    // A real refusal takes the path that the fake factories imitate: the bad context is dropped
    // and the second try gives a handle.
    player::set_option(options, "gpu-context", "no-such-context");
    start = player::start_mpv(player::create_engine, options);
    ASSERT_NE(start.handle, nullptr);  // started again without the hint
    lib->terminate_destroy(start.handle);

    // hwdec stands before volume-max in the start options, yet the error has to name volume-max,
    // so an unknown decoder name must not be what stops the start.
    player::set_option(options, "hwdec", "definitely-not");
    player::set_option(options, "volume-max", "not-a-number");
    start = player::start_mpv(player::create_engine, options);
    EXPECT_EQ(start.handle, nullptr);
    ASSERT_TRUE(start.error.has_value());
    EXPECT_TRUE(start.error->invalid_value);
    // The details have the form name=value, which the fake factories above copy for start_mpv() to
    // read.
    EXPECT_EQ(start.error->details, "volume-max=not-a-number");
}

namespace {

// Threads of this process right now.
int thread_count()
{
    // Linux keeps one folder per thread here; "." and ".." have to be left out or the count would
    // be two too high.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace

TEST(RealEngine, ARefusedStartLeavesNoEngineRunning)
{
    // Every engine runs a thread of its own from its creation on, so one left
    // alive after a refusal shows as a thread that stays.
    ASSERT_NE(loaded_library(), nullptr);
    OptionList options = silent_options();
    OptionList refused_option = options;
    player::set_option(refused_option, "volume-max", "not-a-number");  // refused while options are set
    OptionList refused_start = options;
    player::set_option(refused_start, "gpu-context", "no-such-context");
    player::set_option(refused_start, "volume-max", "not-a-number");  // refused again after the retry

    // A first refusal starts what lives as long as the library.
    EXPECT_EQ(player::start_mpv(player::create_engine, refused_option).handle, nullptr);
    // Counted only after that first refusal, so that the lasting threads belong to the baseline
    // and don't look like leftovers.
    const int before = thread_count();
    // Several rounds make a leak add up: one forgotten engine per refusal would leave at least
    // eight more threads.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(player::start_mpv(player::create_engine, refused_option).handle, nullptr);
        EXPECT_EQ(player::start_mpv(player::create_engine, refused_start).handle, nullptr);
    }
    // A finished thread can take a moment to vanish from /proc, hence the wait of up to 10 s. The
    // count may also fall below the baseline when an older thread ends, so equality would be too
    // strict.
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread_count() <= before; }, 10000))
        << thread_count() << " threads, " << before << " before";
}

namespace {

// Plays `file` in `handle` until the engine is idle again; false after 15 s.
bool play_to_end(const player::MpvLibrary *lib, mpv_handle *handle, const QString &file)
{
    // The command array only points into this buffer, so it needs a name and has to live until the
    // command has been given.
    const QByteArray path = file.toUtf8();
    const char *cmd[] = {"loadfile", path.constData(), nullptr};
    if (lib->command(handle, cmd) < 0)
        return false;
    QElapsedTimer timer;
    timer.start();
    // An engine started with idle=yes may still have an idle event queued from before the file, so
    // idle counts only after an end. The end alone is too early as well: a playlist file ends
    // first, and its entries are played after it.
    bool ended = false;
    while (timer.elapsed() < 15000) {
        // On a timeout mpv returns an event of type MPV_EVENT_NONE, not null, so the pointer can
        // be read every time. The short wait lets the loop check its 15 s limit even when nothing
        // happens.
        const mpv_event *event = lib->wait_event(handle, 0.2);
        if (event->event_id == MPV_EVENT_END_FILE)
            ended = true;
        else if (event->event_id == MPV_EVENT_IDLE && ended)
            return true;
    }
    return false;
}

}  // namespace

TEST(RealEngine, LocalFilesNeverReachTheNetwork)
{
    const player::MpvLibrary *lib = loaded_library();
    ASSERT_NE(lib, nullptr);
    QTcpServer listener;
    // Port 0 lets the system pick a free port, which is why the address is built only after this
    // call.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(listener.serverPort());

    QTemporaryDir dir;
    QFile playlist(dir.path() + "/song.mp4");  // really a playlist pointing outside
    ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
    playlist.write(("#EXTM3U\n" + url + "track.mp3\n").toUtf8());
    playlist.close();
    QFile manifest(dir.path() + "/movie.mkv");  // really a stream manifest
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    // A complete HLS playlist with a single 2 s segment, whose address leads to the listener. Its
    // name ends in .mkv, so only a look at the content reveals what it is.
    manifest.write(("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + url + "seg0.ts\n#EXT-X-ENDLIST\n").toUtf8());
    manifest.close();

    const auto connections_while_playing = [&](mpv_handle *handle) {
        int count = 0;
        for (const QString &file : {playlist.fileName(), manifest.fileName()}) {
            EXPECT_TRUE(play_to_end(lib, handle, file)) << file.toStdString();
            // No event loop runs during playback, so connections queue up in the system and are
            // collected here afterwards. The loop ends once 100 ms pass without another one, which
            // leaves the listener empty for the next file.
            while (listener.waitForNewConnection(100)) {
                ++count;
                delete listener.nextPendingConnection();
            }
        }
        return count;
    };

    // Our engine: nothing may arrive.
    OptionList options = player::mpv_options(linux_args());
    // The window number in linux_args() is made up, so the row has to go before a real engine gets
    // the list.
    player::remove_option(options, "wid");
    player::set_option(options, "vo", "null");
    player::set_option(options, "ao", "null");
    const player::EngineStart start = player::start_mpv(player::create_engine, options);
    ASSERT_NE(start.handle, nullptr);
    // Both files also have to finish playing, because play_to_end() is checked inside: a count of
    // 0 from an engine that hangs would prove nothing.
    EXPECT_EQ(connections_while_playing(start.handle), 0);
    lib->terminate_destroy(start.handle);

    // The same files in an engine without our restrictions do connect: the
    // listener above really would have seen a connection.
    mpv_handle *plain = lib->create();
    lib->set_option_string(plain, "vo", "null");
    lib->set_option_string(plain, "ao", "null");
    // Keeps the engine alive after a file and brings the idle event that play_to_end() waits for.
    lib->set_option_string(plain, "idle", "yes");
    // Lifts mpv's own limit on what a playlist may load, so that this limit can't be what keeps
    // the listener quiet.
    lib->set_option_string(plain, "load-unsafe-playlists", "yes");
    // The system accepts the connection but nobody answers it during playback. The short timeout
    // makes mpv give up well within the 15 s of play_to_end().
    lib->set_option_string(plain, "network-timeout", "2");
    ASSERT_GE(lib->initialize(plain), 0);
    // Retries make the exact number uncertain, so one connection is enough.
    EXPECT_GT(connections_while_playing(plain), 0);
    lib->terminate_destroy(plain);
}
