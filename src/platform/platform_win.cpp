/*
 * Finds the startup folder, judges whether a path's drive has a Recycle Bin, deletes files, shows
 * them in Explorer and locates the running program. System calls go through winsys when
 * ORVO_WINDOWS_CALLS is defined; other builds hand recycling to platform_linux, unlink directly
 * for a permanent delete, or give a fixed answer. Path building is plain text work in Windows
 * style, so it gives the same form on either build. The namespace-level constants are filled once
 * at load, top to bottom, and later ones read earlier ones, so their order matters.
 */
#include "platform/platform_win.h"

#include "core/logsetup.h"
#include "core/media.h"
#include "core/pathrules.h"
#include "core/paths.h"
#include "platform/platform_linux.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "platform/platform_win_calls.h"

#if defined(ORVO_WINDOWS_CALLS)
#include "platform/win32/winsys.h"
#else
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform_win {

namespace {

using pathrules::Style;

// Fixed when the program is built; the queries below fall back on it when the caller names no
// platform.
QString running_platform()
{
#if defined(ORVO_WINDOWS_CALLS)
    return QStringLiteral("win32");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QStringLiteral("other");
#endif
}

bool is_windows(const QString &platform)
{
    // An exact match, unlike the Linux test, which accepts any name that starts with "linux".
    return platform == QLatin1String("win32");
}

bool is_linux(const QString &platform)
{
    return platform_linux::is_linux(platform);
}

QString windows_join(std::initializer_list<QStringView> parts)
{
    QString path;
    // While the result is still empty the next part replaces it, so empty leading parts add no
    // separator.
    for (const QStringView part : parts)
        path = path.isEmpty() ? part.toString() : pathrules::join(path, part, Style::Windows);
    return path;
}

// Each block is sorted by itself, so audio stays ahead of video and video ahead of playlists.
// MEDIA_MENU_EXTENSIONS takes its entries from the front and relies on this; one sort over the
// whole array would mix playlists into it.
std::array<QStringView, ASSOC_EXTENSION_COUNT> assoc_extensions()
{
    std::array<QStringView, ASSOC_EXTENSION_COUNT> all{};
    auto out = all.begin();
    const auto append_sorted = [&out](const auto &block) {
        const auto first = out;
        out = std::copy(block.begin(), block.end(), out);
        std::sort(first, out);  // by UTF-16 code unit: plain character order for these
    };
    append_sorted(media::AUDIO_EXTENSIONS);
    append_sorted(media::VIDEO_EXTENSIONS);
    append_sorted(media::PLAYLIST_EXTENSIONS);
    return all;
}

QString environment_value(const char *name)
{
    return qEnvironmentVariable(name);
}

}  // namespace

// ---- Names ------------------------------------------------------------------------

QString startup_dir_for(const QString &appdata, const QString &shell_startup, const QString &home)
{
    // Without APPDATA, a folder below the home folder would be one Windows
    // never starts anything from: the shell's own answer comes first.
    if (appdata.isEmpty() && !shell_startup.isEmpty())
        return shell_startup;
    // The home folder is used only when both APPDATA and the shell's answer are empty.
    const QString base = appdata.isEmpty() ? home : appdata;
    return windows_join({base, u"Microsoft\\Windows\\Start Menu\\Programs\\Startup"});
}

namespace {

QString shell_startup_folder()
{
#if defined(ORVO_WINDOWS_CALLS)
    // The shell is asked only when APPDATA is empty, since startup_dir_for ignores its answer
    // otherwise.
    if (environment_value("APPDATA").isEmpty()) {
        if (const std::optional<std::wstring> folder = winsys::known_startup_folder())
            return from_wide(*folder);
    }
#endif
    return {};
}

}  // namespace

// The environment is read once, before main runs; a later change to APPDATA moves neither this
// folder nor the shortcut path below.
const QString WIN_STARTUP_DIR =
    startup_dir_for(environment_value("APPDATA"), shell_startup_folder(), QDir::homePath());
const QString WIN_SHORTCUT = windows_join({WIN_STARTUP_DIR, u"ORVO.lnk"});

const std::array<QStringView, ASSOC_EXTENSION_COUNT> ALL_ASSOC_EXTENSIONS = assoc_extensions();
// The leading part of ALL_ASSOC_EXTENSIONS, which must already be filled: audio and video without
// playlists.
const std::array<QStringView, MENU_EXTENSION_COUNT> MEDIA_MENU_EXTENSIONS = [] {
    std::array<QStringView, MENU_EXTENSION_COUNT> menu{};
    std::copy_n(ALL_ASSOC_EXTENSIONS.begin(), menu.size(), menu.begin());
    return menu;
}();
namespace {

template <std::size_t N>
Extensions wide_list(const std::array<QStringView, N> &list)
{
    Extensions out;
    out.reserve(N);
    for (const QStringView extension : list)
        out.push_back(extension.toString().toStdWString());
    return out;
}

}  // namespace

Extensions assoc_extension_list()
{
    return wide_list(ALL_ASSOC_EXTENSIONS);
}

Extensions menu_extension_list()
{
    return wide_list(MEDIA_MENU_EXTENSIONS);
}

// assoc_extensions copies without a bounds check: a count too small would write past the array,
// one too large would leave empty extensions at the end.
static_assert(ASSOC_EXTENSION_COUNT == media::AUDIO_EXTENSIONS.size() +
                                           media::VIDEO_EXTENSIONS.size() +
                                           media::PLAYLIST_EXTENSIONS.size());
// Makes the copied front part end exactly where the playlists begin.
static_assert(MENU_EXTENSION_COUNT ==
              media::AUDIO_EXTENSIONS.size() + media::VIDEO_EXTENSIONS.size());

// ---- System queries -----------------------------------------------------------------

bool system_high_contrast()
{
#if defined(ORVO_WINDOWS_CALLS)
    return winsys::high_contrast_on();
#else
    return false;
#endif
}

// Any platform that is not Linux, "other" included, gets the Windows name.
QString bin_name(const Platform &platform)
{
    return is_linux(platform.value_or(running_platform())) ? QStringLiteral("Trash")
                                                            : QStringLiteral("Recycle Bin");
}

// The root ends in exactly one backslash: "C:\Music\a.mp3" gives "C:\", and a share
// "\\server\share\x" gives "\\server\share\". A path without a drive has no value.
std::optional<QString> drive_root(QStringView path)
{
    QStringView drive = pathrules::split_drive(path, Style::Windows).drive;
    if (drive.isEmpty())
        return std::nullopt;
    while (!drive.isEmpty() && (drive.back() == u'\\' || drive.back() == u'/'))
        drive.chop(1);
    return drive.toString() + u'\\';
}

unsigned get_drive_type(const QString &path)
{
#if defined(ORVO_WINDOWS_CALLS)
    // Made absolute first, because a relative path carries no drive of its own.
    const std::optional<std::wstring> absolute = winsys::full_path(wide(path));
    if (!absolute)
        return DRIVE_UNKNOWN;
    const std::optional<QString> root = drive_root(from_wide(*absolute));
    if (!root)
        return DRIVE_UNKNOWN;
    // Network shares, and every other root written that way, without asking.
    if (root->startsWith(QLatin1String("\\\\")))
        return DRIVE_REMOTE;
    return winsys::drive_type(wide(*root));
#else
    Q_UNUSED(path);
    return DRIVE_UNKNOWN;
#endif
}

bool recycle_bin_available(const QString &path, const Platform &platform,
                           const DriveTypeFunc &drive_type_func)
{
    const QString system = platform.value_or(running_platform());
    if (is_linux(system)) {
        platform_linux::Inputs in;
        // The resolved name is passed on so that trash_available judges the same platform; its
        // other inputs keep their defaults.
        in.platform = system;
        return platform_linux::trash_available(path, in);
    }
    if (!is_windows(system))
        return false;
    // A caller's function replaces the system query. Only a fixed drive counts, so removable,
    // network and unknown drives all answer false.
    const unsigned type = drive_type_func ? drive_type_func(path) : get_drive_type(path);
    return type == DRIVE_FIXED;
}

// ---- Deleting a file ----------------------------------------------------------------

DeleteResult send_to_recycle_bin(const QString &file_path, bool permanent, quintptr hwnd)
{
#if defined(ORVO_WINDOWS_CALLS)
    const std::optional<winsys::ShellDelete> reply =
        winsys::shell_delete(wide(file_path), recycle_flags(permanent), hwnd);
    if (!reply) {
        logsetup::error(QStringLiteral("Recycle Bin call failed for %1").arg(file_path),
                        QStringLiteral("the path has no absolute form"));
        return DELETE_FAILED;
    }
    // Tested before the code, so a cancelled delete is reported as cancelled even if the call also
    // returned an error number.
    if (reply->aborted)
        return DELETE_CANCELLED;
    if (reply->code != 0) {
        // The number goes in first: it holds no percent sign, whereas a path containing "%2" would
        // be altered by a second substitution.
        logsetup::warning(
            QStringLiteral("SHFileOperationW returned %1 for %2").arg(reply->code).arg(file_path));
        return DELETE_FAILED;
    }
    // A zero code alone is not taken as success; a file that is still there means the delete
    // failed.
    if (winsys::path_exists(wide(file_path)))
        return DELETE_FAILED;
    return DELETE_OK;
#else
    Q_UNUSED(hwnd);
    if (!permanent)
        return platform_linux::move_to_trash(file_path);  // never a permanent delete instead
    // One file, never a folder and never anything below one; a link goes as
    // itself, not what it points to.
    const QByteArray native = QFile::encodeName(file_path);
    struct stat info {};
    if (native.isEmpty() || ::lstat(native.constData(), &info) != 0 || S_ISDIR(info.st_mode) ||
        ::unlink(native.constData()) != 0) {
        const int error = errno;
        logsetup::warning(QStringLiteral("Could not delete %1: %2")
                              .arg(file_path, QString::fromLocal8Bit(std::strerror(error))));
        return DELETE_FAILED;
    }
    return DELETE_OK;
#endif
}

// ---- Window frame, Explorer, program file -----------------------------------------------

bool restore_window_frame(quintptr hwnd)
{
    if (hwnd == 0)
        return false;
#if defined(ORVO_WINDOWS_CALLS)
    // True means that something was changed. An intact frame and a failed repair both answer
    // false, and only the failure reaches the log line.
    switch (winsys::restore_window_frame(hwnd)) {
    case winsys::FrameRepair::Repaired:
        return true;
    case winsys::FrameRepair::Intact:
        return false;
    case winsys::FrameRepair::Failed:
        break;
    }
    logsetup::debug(QStringLiteral("Could not restore the window frame"));
#endif
    return false;
}

QString windows_dir()
{
    // The first variable that is not empty wins; the fixed folder serves only when both are
    // missing or empty.
    for (const char *name : {"SystemRoot", "windir"}) {
        const QString value = environment_value(name);
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("C:\\Windows");
}

QString windows_powershell_path()
{
    return windows_join({windows_dir(), u"System32", u"WindowsPowerShell", u"v1.0",
                         u"powershell.exe"});
}

namespace {

QString explorer_path()
{
    return windows_join({windows_dir(), u"explorer.exe"});
}

}  // namespace

QString explorer_command_line(const QString &path)
{
    // Both values go in with one call, so a "%2" inside a path is not taken for a placeholder.
    // With the default folder, C:/Music/a.mp3 gives "C:\Windows\explorer.exe"
    // /select,"C:\Music\a.mp3".
    return QStringLiteral("\"%1\" /select,\"%2\"")
        .arg(explorer_path(), pathrules::normalise(path, Style::Windows));
}

bool show_in_explorer(const QString &path)
{
#if defined(ORVO_WINDOWS_CALLS)
    const std::optional<std::wstring> error =
        winsys::start_process(wide(explorer_path()), wide(explorer_command_line(path)));
    // A value here is the error text; no value means that the process started, which says nothing
    // about whether Explorer found the file.
    if (error) {
        logsetup::error(QStringLiteral("Could not open Explorer for %1").arg(path),
                        from_wide(*error));
        return false;
    }
    return true;
#else
    Q_UNUSED(path);
    return false;
#endif
}

std::optional<QString> resolve_app_exe_path()
{
#if defined(ORVO_WINDOWS_CALLS)
    // Order is preference: the loop below returns the first candidate that is neither empty nor an
    // interpreter and that program_file accepts.
    QStringList candidates;
    if (const std::optional<std::wstring> module = winsys::module_file_name())
        candidates << from_wide(*module);
    else
        logsetup::debug(QStringLiteral("GetModuleFileNameW failed"));
    // A one-file launcher would name itself here; this program has none.
    candidates << QString();
    // Qt's argument list needs an application object; without one the list is empty and value(0)
    // yields an empty string, which the loop skips.
    const QStringList arguments =
        QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    candidates << arguments.value(0);
    if (paths::is_compiled())
        candidates << windows_join({paths::app_dir(), u"ORVO.exe"});
    if (QCoreApplication::instance())
        candidates << QCoreApplication::applicationFilePath();
    for (const QString &candidate : std::as_const(candidates)) {
        if (candidate.isEmpty())
            continue;
        // Lowercased before the lookup, so the entries of INTERPRETER_NAMES must be lowercase to
        // match.
        const QString name = pathrules::base_name(candidate, Style::Windows).toString().toLower();
        if (std::find(INTERPRETER_NAMES.begin(), INTERPRETER_NAMES.end(), name) !=
            INTERPRETER_NAMES.end())
            continue;
        if (const std::optional<std::wstring> file = winsys::program_file(wide(candidate)))
            return from_wide(*file);
    }
    return std::nullopt;
#else
    // The kernel's link to the running program; when it cannot be read the target is empty and
    // there is no answer.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (exe.isEmpty())
        return std::nullopt;
    return exe;
#endif
}

}  // namespace platform_win
