/*
 * Checks two things against fixed expectations: which QT_QPA_PLATFORM value, if any, replaces the
 * one in the environment, and which X11 libraries are reported missing and in what words.
 * Environment, system name, bundle folders and library loader are passed in as arguments, so most
 * cases do not depend on the machine that runs them. The list from missing_x11_libraries is what
 * x11_missing_message turns into install advice, and both keep a fixed order that the tests rely
 * on.
 */
#include "core/qtplatform.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Passing std::nullopt leaves the variable out, while an empty string sets it to nothing, so the
// two states can be tested apart. The environment starts empty, which keeps the real
// QT_QPA_PLATFORM of the test run out of the results.
QProcessEnvironment environment_with(const std::optional<QString> &qpa)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), QStringLiteral("/home/someone"));
    if (qpa)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), *qpa);
    return env;
}

}  // namespace

TEST(QtPlatformOverride, WindowsTable)
{
    struct Case {
        std::optional<QString> value;
        // std::nullopt here means that no override is made and the user's setting stands.
        std::optional<QString> answer;
    };
    const QString gdi = QStringLiteral("windows:fontengine=gdi");
    // Splitting at commas decides whether a font engine counts as chosen: "darkmode=0,
    // fontengine=freetype" becomes two options and gets nothing appended, while "dpiawareness=0,1"
    // stays whole because "1" is no option. Option names match exactly, so "FontEngine=gdi", or a
    // space before "fontengine", still gets ":fontengine=gdi" added.
    const Case cases[] = {
        {std::nullopt, gdi},
        {QStringLiteral(""), gdi},
        {QStringLiteral("windows"), gdi},
        {QStringLiteral("windows:"), gdi},
        {QStringLiteral("windows:fontengine=gdi"), std::nullopt},
        {QStringLiteral("windows:fontengine=freetype"), std::nullopt},
        {QStringLiteral("windows:darkmode=0"), QStringLiteral("windows:darkmode=0:fontengine=gdi")},
        {QStringLiteral("windows:fontengine=gdi,darkmode=0"), QStringLiteral("windows:fontengine=gdi:darkmode=0")},
        {QStringLiteral("windows:darkmode=0, fontengine=freetype"),
         QStringLiteral("windows:darkmode=0:fontengine=freetype")},
        {QStringLiteral("windows:dpiawareness=0,1"), QStringLiteral("windows:dpiawareness=0,1:fontengine=gdi")},
        {QStringLiteral("windows::darkmode=0"), QStringLiteral("windows:darkmode=0:fontengine=gdi")},
        {QStringLiteral("Windows:darkmode=0"), QStringLiteral("Windows:darkmode=0:fontengine=gdi")},
        {QStringLiteral("windows:FontEngine=gdi"), QStringLiteral("windows:FontEngine=gdi:fontengine=gdi")},
        {QStringLiteral("windows: fontengine=freetype"),
         QStringLiteral("windows: fontengine=freetype:fontengine=gdi")},
        {QStringLiteral("xcb"), std::nullopt},
        {QStringLiteral("offscreen"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("wayland:windows"), std::nullopt},
        {QStringLiteral("windowsx:darkmode=0"), std::nullopt},
        // The platform name is recognised after trimming and written back as it was.
        {QStringLiteral(" windows "), QStringLiteral(" windows :fontengine=gdi")},
        {QStringLiteral("\x1fwindows:darkmode=0"), QStringLiteral("\x1fwindows:darkmode=0:fontengine=gdi")},
        // Comma lists whose pieces are all options are split, also with empty values.
        {QStringLiteral("windows:a=,b_c"), QStringLiteral("windows:a=:b_c:fontengine=gdi")},
        {QStringLiteral("windows:a=1,"), QStringLiteral("windows:a=1,:fontengine=gdi")},
        {QStringLiteral("windows:darkmode=0,font2=x"), QStringLiteral("windows:darkmode=0,font2=x:fontengine=gdi")},
    };
    for (const Case &c : cases) {
        const auto answer = qtplatform::qt_platform_override(environment_with(c.value), QStringLiteral("win32"));
        // An unset variable prints as "<not set>", otherwise a failure would look the same as one
        // for the empty string.
        EXPECT_EQ(answer, c.answer) << (c.value ? c.value->toStdString() : std::string("<not set>"));
    }
}

TEST(QtPlatformOverride, OtherSystemsAreLeftAlone)
{
    // "windows:darkmode=0" is rewritten under "win32", so its std::nullopt here comes from the
    // system name alone.
    for (const char *value : {"", "windows", "windows:darkmode=0", "xcb"}) {
        EXPECT_EQ(qtplatform::qt_platform_override(environment_with(QString::fromLatin1(value)),
                                                   QStringLiteral("linux")),
                  std::nullopt)
            << value;
    }
    // "darwin" contains "win", so a loose substring match on the system name would fail here.
    EXPECT_EQ(qtplatform::qt_platform_override(environment_with(std::nullopt), QStringLiteral("darwin")),
              std::nullopt);
#ifndef Q_OS_WIN
    // With no platform given, the running system's is used.
    EXPECT_EQ(qtplatform::qt_platform_override(environment_with(std::nullopt)), std::nullopt);
#endif
}

TEST(X11Libraries, BundledLibrariesAreNotLoaded)
{
    QTemporaryDir empty;
    // Listed second, after the empty folder, so the search has to go on past a folder that lacks
    // the file.
    QTemporaryDir bundled;
    ASSERT_TRUE(empty.isValid() && bundled.isValid());
    // Zero-byte files are enough, since a bundled library only has to be present and is not opened
    // by the loader.
    for (const auto &library : qtplatform::X11_RUNTIME_PACKAGES) {
        QFile file(QDir(bundled.path()).filePath(QString::fromLatin1(library.file)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    int calls = 0;
    // Refusing each request means a library that wrongly reached the loader would show up both in
    // the result and in the count.
    const auto loader = [&calls](const QString &) {
        ++calls;
        return false;
    };
    EXPECT_TRUE(qtplatform::missing_x11_libraries({empty.path(), bundled.path()}, loader).isEmpty());
    EXPECT_EQ(calls, 0);
}

TEST(X11Libraries, MissingOnesAreNamedWithTheirPackages)
{
    QStringList asked;
    const auto loader = [&asked](const QString &file) {
        asked.append(file);
        return file != u"libxcb-cursor.so.0" && file != u"libxcb-xkb.so.1";
    };
    // With no bundle folders, each library has to go through the loader.
    const QStringList missing = qtplatform::missing_x11_libraries({}, loader);
    EXPECT_EQ(missing, (QStringList{QStringLiteral("libxcb-cursor.so.0"), QStringLiteral("libxcb-xkb.so.1")}));
    // Seven requests show that the search continues after a refusal; a change to the table's
    // length must be matched here.
    EXPECT_EQ(asked.size(), 7);
    EXPECT_EQ(asked.first(), u"libxkbcommon-x11.so.0");  // the table's order, by bare file name

    const QString message = qtplatform::x11_missing_message(missing);
    EXPECT_TRUE(message.startsWith(QStringLiteral(
        "ORVO needs a few X11 libraries that are not installed on this computer (ORVO shows video inside "
        "its window through X11, also on Wayland).\n\nInstall them with your package manager, for example "
        "on Debian or Ubuntu:\n\n    sudo apt install libxcb-cursor0 libxcb-xkb1\n\n(Fedora: ")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral(
        "Arch: libxkbcommon-x11 xcb-util-cursor.)\n\nMissing: libxcb-cursor.so.0, libxcb-xkb.so.1")))
        << message.toStdString();
}

TEST(X11Libraries, MessageFollowsTheOrderGiven)
{
    // This is the reverse of the table's order, where libxkbcommon-x11 comes first, so a message
    // built by walking the table would fail.
    const QString message = qtplatform::x11_missing_message(
        {QStringLiteral("libxcb-xkb.so.1"), QStringLiteral("libxkbcommon-x11.so.0")});
    EXPECT_TRUE(message.contains(QStringLiteral("sudo apt install libxcb-xkb1 libxkbcommon-x11-0\n\n")));
    EXPECT_TRUE(message.endsWith(QStringLiteral("Missing: libxcb-xkb.so.1, libxkbcommon-x11.so.0")));
}

#ifndef Q_OS_WIN
// Unlike the tests above, this one uses the real loader and depends on the machine: it needs a C
// library named libc.so.6 and the X11 libraries installed.
TEST(X11Libraries, SystemLoaderUsesTheLibrarySearch)
{
    EXPECT_TRUE(qtplatform::load_system_library(QStringLiteral("libc.so.6")));
    EXPECT_FALSE(qtplatform::load_system_library(QStringLiteral("liborvo-no-such-library.so.0")));
    // Qt's own xcb platform is installed on this machine, so nothing is missing.
    EXPECT_TRUE(qtplatform::missing_x11_libraries({}).isEmpty());
}
#endif
