// Decisions about Qt's platform plugin taken before the application object
// exists: the Windows platform options, and on Linux whether the X11 client
// libraries that Qt's xcb platform needs can be found.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace qtplatform {

// Qt's Windows platform with the GDI font engine: DirectWrite makes Qt read
// every installed font at start, which delays the first window by seconds.
inline constexpr const char WINDOWS_QT_PLATFORM[] = "windows:fontengine=gdi";

struct X11Library {
    const char *file;     // shared library, by its bare file name
    const char *package;  // the Debian/Ubuntu package that ships it
};

// The libraries Qt's xcb platform loads, in the order they are checked and named.
inline constexpr std::array<X11Library, 7> X11_RUNTIME_PACKAGES{{
    {"libxkbcommon-x11.so.0", "libxkbcommon-x11-0"},
    {"libxcb-cursor.so.0", "libxcb-cursor0"},
    {"libxcb-icccm.so.4", "libxcb-icccm4"},
    {"libxcb-image.so.0", "libxcb-image0"},
    {"libxcb-keysyms.so.1", "libxcb-keysyms1"},
    {"libxcb-render-util.so.0", "libxcb-render-util0"},
    {"libxcb-xkb.so.1", "libxcb-xkb1"},
}};

// The running system's identifier as the rules below expect it: "win32" on
// Windows, "linux" elsewhere.
QString current_platform();

// The value to give QT_QPA_PLATFORM, or no value to leave it as it is.
// Only Windows gets a value: the GDI font engine is added to the user's
// windows options unless they chose a font engine themselves, and options
// written with "," (which Qt ignores) are rewritten with ":".
std::optional<QString> qt_platform_override(const QProcessEnvironment &environ,
                                            const std::optional<QString> &platform = std::nullopt);

// Tries to load a shared library by its bare file name through the system's
// search; answers whether that worked.
using LibraryLoader = std::function<bool(const QString &file)>;

// The system's dynamic loader as a LibraryLoader.
bool load_system_library(const QString &file);

// Files of X11_RUNTIME_PACKAGES that are neither in one of `bundled_dirs`
// nor loadable, in table order. Logs nothing; the caller does.
QStringList missing_x11_libraries(const QStringList &bundled_dirs, const LibraryLoader &loader = {});

// What the user is told to install for `missing` (files of X11_RUNTIME_PACKAGES).
QString x11_missing_message(const QStringList &missing);

}  // namespace qtplatform
