/*
 * Checks the decisions the program takes around its start and restart by calling the app functions
 * directly, without starting a window. Tables of cases feed hand-built arguments and
 * QProcessEnvironment objects, and the platform is passed as text, so Windows answers are checked
 * on Linux as well. A few tests touch the real machine: temporary files and folders, the C
 * library's allocator, the screen and the path of the test program. The tests share no state
 * except the process-wide allocator setting, which stays in force after the memory test.
 */
#include "app/app.h"

#include "core/screensize.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#endif

TEST(CommandLine, PathsFlagsAndEmptyArguments)
{
    // The expected outcome for one argument list; argv includes the program's name as its first
    // element.
    struct Case {
        QStringList argv;
        QStringList paths;
        bool add;
    };
    const Case cases[] = {
        {{"ORVO"}, {}, false},
        {{"ORVO", "a.mp3", "/music/b.flac"}, {"/work/a.mp3", "/music/b.flac"}, false},
        {{"ORVO", "--add", "x/../y.mp4", ""}, {"/work/y.mp4"}, true},
        {{"ORVO", "a.mp3", "--add"}, {"/work/a.mp3"}, true},
        {{"ORVO", "-v", "--fullscreen", "./c.ogg"}, {"/work/c.ogg"}, false},
        {{"--add", "d.wav"}, {"/work/d.wav"}, false},  // the program's own name is never a flag
        {{"ORVO", "//srv/x//y/./z.mkv"}, {"//srv/x/y/z.mkv"}, false},
    };
    for (const Case &c : cases) {
        // Relative paths are resolved against "/work" and then cleaned, so "x/../y.mp4" becomes
        // "/work/y.mp4", while the leading "//" of a network share survives the cleaning. Empty
        // arguments and unknown options leave no path behind, and "--add" counts before or after
        // the files.
        const app::CommandLine line = app::parse_command_line(c.argv, "/work");
        EXPECT_EQ(line.cli_paths, c.paths) << c.argv.join(' ').toStdString();
        EXPECT_EQ(line.add_flag, c.add) << c.argv.join(' ').toStdString();
    }
}

TEST(CommandLine, OnlyASingleFileHidesThePlaylistPanel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath("a.mp3");
    const QString b = dir.filePath("b.mp3");
    // Empty files are enough here: the answer rests on the path being an existing file, not on its
    // content.
    for (const QString &path : {a, b}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(app::opens_single_file({a}));
    EXPECT_FALSE(app::opens_single_file({}));
    EXPECT_FALSE(app::opens_single_file({a, b}));
    EXPECT_FALSE(app::opens_single_file({dir.path()}));  // a folder
    EXPECT_FALSE(app::opens_single_file({dir.filePath("missing.mp3")}));
}

namespace {
// Takes the place of the screen check in decide_scale. A number passes through, and "auto" gives
// 1.75, a value that no other row uses, so the result shows which way was taken.
double fixed_auto(std::optional<double> ui_scale)
{
    return ui_scale.value_or(1.75);
}
}  // namespace

// Under AddressSanitizer its own allocator serves every block.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
TEST(Memory, LargeBlocksGoBackToTheSystemAndBlocksOfAMegabyteStayInTheHeap)
{
    // Has to come before the 16 MiB block: glibc raises its own limit when such a block is freed,
    // and later blocks below the raised limit would then come from the heap.
    app::keep_large_blocks_apart();
    // Left alone, the C library would take this block's size as the size from
    // which blocks get memory of their own.
    void *volatile large = std::malloc(16u << 20);
    std::free(large);
    // hblkhd counts the bytes in blocks mapped on their own. Taken as a baseline after the free,
    // it leaves out whatever the process had mapped before.
    const std::size_t mapped = mallinfo2().hblkhd;
    const std::size_t size = 2 * app::LARGE_BLOCK_BYTES;
    // The volatile pointer keeps the compiler from removing a malloc and free pair whose memory is
    // never used.
    void *volatile block = std::malloc(size);
    // At least, not exactly: a mapping is rounded up to whole pages and also holds the allocator's
    // header.
    EXPECT_GE(mallinfo2().hblkhd, mapped + size) << "memory of its own";
    std::free(block);
    EXPECT_EQ(mallinfo2().hblkhd, mapped) << "given back with the block";
    // A block of a megabyte, as a long list's reading takes and gives back
    // all the time, stays in the heap for the next one.
    void *volatile read_block = std::malloc(1u << 20);
    EXPECT_EQ(mallinfo2().hblkhd, mapped) << "from the heap";
    std::free(read_block);
}
#endif

TEST(InterfaceScale, DecidedBeforeQtStarts)
{
    // `user` is the scale factor already present in the environment and `set` the one to be put
    // there; nullopt means absent in both. `checked` is expected even when ui_scale is a plain
    // number, and is false only where the user's value is present.
    struct Case {
        std::optional<QString> user;
        std::optional<double> ui_scale;
        double scale;
        std::optional<QString> set;
        bool checked;
    };
    const Case cases[] = {
        {std::nullopt, 1.5, 1.5, QString("1.5"), true},
        {std::nullopt, 2.0, 2.0, QString("2.0"), true},
        {std::nullopt, 1.005, 1.005, std::nullopt, true},   // within 0.01 of 1.0: nothing set
        {std::nullopt, 1.0099, 1.0099, std::nullopt, true},
        {std::nullopt, 0.9901, 0.9901, std::nullopt, true},
        {std::nullopt, 1.011, 1.011, QString("1.011"), true},  // further than 0.01: set
        {std::nullopt, 0.989, 0.989, QString("0.989"), true},
        {std::nullopt, 1.0, 1.0, std::nullopt, true},
        {std::nullopt, std::nullopt, 1.75, QString("1.75"), true},  // "auto": the screen check
        {QString("2"), 1.5, 2.0, std::nullopt, false},       // the user's own value rules
        {QString("abc"), 1.5, 1.0, std::nullopt, false},
        {QString(""), 1.5, 1.0, std::nullopt, false},         // present, even when empty
        {QString("nan"), 1.5, 1.0, std::nullopt, false},
    };
    for (const Case &c : cases) {
        // A present user value ends the decision: "2" gives 2.0, and text that is no usable number
        // gives 1.0 instead of falling back to ui_scale 1.5. Otherwise the scale is kept exactly,
        // and only a distance from 1.0 beyond 0.01 sets the variable: 1.0099 sets nothing, 1.011
        // sets "1.011".
        const app::ScaleDecision d = app::decide_scale(c.user, c.ui_scale, fixed_auto);
        EXPECT_DOUBLE_EQ(d.scale, c.scale);
        // Compared as text, so the form counts too: 2.0 has to be written "2.0", not "2".
        EXPECT_EQ(d.set_scale_factor, c.set);
        EXPECT_EQ(d.screen_checked, c.checked);
    }
    EXPECT_DOUBLE_EQ(screensize::resolve_ui_scale(1.25), 1.25);
    // This call asks the real screen of the machine running the test, so only the lower bound can
    // be expected.
    EXPECT_GE(screensize::resolve_ui_scale(std::nullopt), 1.0);
}

TEST(QtPlatform, X11ChosenOnlyInsideWaylandWithAnXDisplayAndWithoutTheUsersChoice)
{
    // A null pointer leaves the variable out and "" inserts it empty; the rows expect the same
    // answer for both.
    struct Case {
        const char *wayland;   // WAYLAND_DISPLAY, or none
        const char *display;   // DISPLAY, or none
        const char *qpa;       // QT_QPA_PLATFORM, or none
        const char *platform;
        bool xcb;
    };
    const Case cases[] = {
        {"wayland-0", ":0", nullptr, "linux", true},      // Wayland with XWayland
        {"wayland-0", ":0", "", "linux", true},           // an empty choice is none
        {"wayland-0", nullptr, nullptr, "linux", false},  // no X server: Qt keeps Wayland
        {"wayland-0", "", nullptr, "linux", false},
        {"wayland-0", ":0", "wayland", "linux", false},   // the user's own choice
        {"wayland-0", ":0", "xcb", "linux", false},
        {nullptr, ":0", nullptr, "linux", false},         // plain X11: Qt's own choice is X11
        {"", ":0", nullptr, "linux", false},
        {nullptr, nullptr, nullptr, "linux", false},
        {"wayland-0", ":0", nullptr, "win32", false},
    };
    for (const Case &c : cases) {
        // Starts empty, not from the system's environment, so the desktop running the test cannot
        // leak into a case.
        QProcessEnvironment e;
        if (c.wayland)
            e.insert("WAYLAND_DISPLAY", c.wayland);
        if (c.display)
            e.insert("DISPLAY", c.display);
        if (c.qpa)
            e.insert("QT_QPA_PLATFORM", c.qpa);
        EXPECT_EQ(app::choose_xcb(e, c.platform), c.xcb)
            << (c.wayland ? c.wayland : "-") << " " << (c.display ? c.display : "-") << " "
            << (c.qpa ? c.qpa : "-") << " " << c.platform;
    }
}

TEST(RuntimeFolder, GoesFirstOnPathWithoutEmptyElements)
{
    QTemporaryDir dir;
    const QString runtime = dir.filePath("runtime");
    // The same path is tried as nothing, as a file and as a folder; only the folder gives a value.
    EXPECT_EQ(app::runtime_path_value(runtime, "/usr/bin", u':'), std::nullopt);  // missing
    QFile file(runtime);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));  // a file of that name is no folder
    file.close();
    EXPECT_EQ(app::runtime_path_value(runtime, "/usr/bin", u':'), std::nullopt);
    // The file has to go first, since mkpath cannot make a folder where a file of that name
    // stands.
    file.remove();
    ASSERT_TRUE(QDir().mkpath(runtime));
    EXPECT_EQ(app::runtime_path_value(runtime, "/usr/bin:/bin", u':'), runtime + ":/usr/bin:/bin");
    // With an empty PATH no separator may follow: "runtime:" would end in an empty element, which
    // Unix systems read as the current folder.
    EXPECT_EQ(app::runtime_path_value(runtime, "", u':'), runtime);
    EXPECT_EQ(app::runtime_path_value(runtime, "C:\\Windows", u';'), runtime + ";C:\\Windows");
}

TEST(EngineMissing, TextForEachPlatform)
{
    // The last argument picks the advice on Linux: true points to the folder next to the program,
    // false to the system's packages. The Windows text also serves every other platform tried
    // here, such as "darwin".
    const QString linux_local = app::engine_missing_message("x", "linux", true);
    EXPECT_TRUE(linux_local.startsWith("The playback engine (libmpv in the mpv-libs folder) could not be loaded.\n\n"));
    EXPECT_TRUE(linux_local.endsWith("next to the ORVO program.\n\nDetails: x"));
    const QString linux_system = app::engine_missing_message("x", "linux", false);
    EXPECT_TRUE(linux_system.contains("\n\n    sudo apt install libmpv2\n\n(Fedora: mpv-libs, Arch: mpv.)\n\nDetails: x"));
    const QString windows = app::engine_missing_message("x", "win32", true);
    EXPECT_TRUE(windows.startsWith("The playback engine (mpv-2.dll) could not be loaded."));
    EXPECT_TRUE(windows.endsWith("restore it there.\n\nDetails: x"));
    EXPECT_EQ(app::engine_missing_message("x", "darwin", true), windows);
}

TEST(NoDisplay, TheTerminalIsToldWhichDisplayCouldNotBeReached)
{
    QProcessEnvironment x11;
    x11.insert("DISPLAY", ":987");
    QProcessEnvironment wayland;
    wayland.insert("WAYLAND_DISPLAY", "wayland-1");
    const QString fatal = "This application failed to start because no Qt platform plugin could be initialized. "
                          "Reinstalling the application may fix this problem.\n\nAvailable platform plugins are: xcb.";
    const struct {
        QStringList qt_said;
        QProcessEnvironment environ;
        QString told;
    } cases[] = {
        {{"could not connect to display :987", "Could not load the Qt platform plugin \"xcb\" in \"\" even though it "
          "was found.", fatal},
         x11,
         "ORVO cannot start: no display could be reached (DISPLAY is \":987\", WAYLAND_DISPLAY is not set)."},
        {{"could not connect to display ", fatal},
         {},
         "ORVO cannot start: no display could be reached (DISPLAY is not set, WAYLAND_DISPLAY is not set)."},
        {{"Failed to create wl_display (No such file or directory)", fatal},
         wayland,
         "ORVO cannot start: no display could be reached (DISPLAY is not set, WAYLAND_DISPLAY is \"wayland-1\")."},
        // Another reason: Qt's own words follow.
        {{"Could not find the Qt platform plugin \"wayland\" in \"\"", fatal},
         wayland,
         "ORVO cannot start: Qt could not start its display platform.\nCould not find the Qt platform plugin "
         "\"wayland\" in \"\"\n" + fatal},
    };
    // Qt's lines decide the kind of message and the environment only fills in the names. A line
    // about a failed X or Wayland connection gives the short text without Qt's words; otherwise
    // all of Qt's lines follow, joined by line feeds.
    for (const auto &[qt_said, environ, told] : cases) {
        SCOPED_TRACE(qt_said.first().toStdString());
        EXPECT_EQ(app::platform_failure_message(qt_said, environ), told);
    }
}

TEST(Restart, DropsOnlyTheScaleThisCopySet)
{
    // With a filled marker the scale came from the program itself. Left in place, the next start
    // would take it for the user's own value and skip the screen check.
    QProcessEnvironment set_by_us;
    set_by_us.insert("ORVO_SET_SCALE_FACTOR", "1");
    set_by_us.insert("QT_SCALE_FACTOR", "1.5");
    set_by_us.insert("HOME", "/home/u");
    QProcessEnvironment e = app::restart_environment(set_by_us);
    EXPECT_FALSE(e.contains("ORVO_SET_SCALE_FACTOR"));
    EXPECT_FALSE(e.contains("QT_SCALE_FACTOR"));
    EXPECT_EQ(e.value("HOME"), "/home/u");

    QProcessEnvironment users;
    users.insert("QT_SCALE_FACTOR", "2");
    EXPECT_EQ(app::restart_environment(users).value("QT_SCALE_FACTOR"), "2");

    // An empty marker does not claim the scale: the marker is dropped, but 1.25 stays as the
    // user's.
    QProcessEnvironment empty_marker;
    empty_marker.insert("ORVO_SET_SCALE_FACTOR", "");
    empty_marker.insert("QT_SCALE_FACTOR", "1.25");
    e = app::restart_environment(empty_marker);
    EXPECT_FALSE(e.contains("ORVO_SET_SCALE_FACTOR"));
    EXPECT_EQ(e.value("QT_SCALE_FACTOR"), "1.25");

    const QStringList command = app::restart_command();
    ASSERT_EQ(command.size(), 1);  // the program alone: no paths, no options
    // Canonical paths are compared, so a symbolic link on the way to the program does not matter.
    EXPECT_EQ(QFileInfo(command.first()).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
}
