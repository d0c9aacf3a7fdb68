// Linux integration that needs no desktop session: the freedesktop Trash
// (platform_linux_trash.cpp) and the desktop entry that puts ORVO into the
// application menu and can make it the default player
// (platform_linux_desktop.cpp).
//
// Every call is safe on any system. Whatever depends on the machine (the
// platform, the environment, the home folder, the user id, the mount table,
// the time, the way a command is run) comes in through `Inputs`; a field left
// empty takes the live value, so the rules can be exercised anywhere.
#pragma once

#include "platform/results.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace platform_linux {

// ---- Shared values -------------------------------------------------------------

inline constexpr DeleteResult DELETE_OK = DeleteResult::Ok;
inline constexpr DeleteResult DELETE_CANCELLED = DeleteResult::Cancelled;  // never answered here
inline constexpr DeleteResult DELETE_FAILED = DeleteResult::Failed;

// Runs one system command (program first, found through PATH, no shell);
// answers true when it ran and ended with status 0.
using RunFn = std::function<bool(const QStringList &cmd)>;

// The machine as the functions below see it; an empty field is the live value.
struct Inputs {
    std::optional<QString> platform{};  // "linux..." on Linux, "win32" on Windows
    std::optional<QProcessEnvironment> environ{};
    std::optional<QString> home{};         // the user's home folder
    std::optional<unsigned> uid{};         // the real user id
    std::optional<QString> mounts_text{};  // the text of /proc/self/mounts
    std::optional<double> when{};          // seconds since 1970-01-01 UTC
    RunFn run{};                           // default: _run
};

// True when the platform text begins with "linux".
bool is_linux(const std::optional<QString> &platform = std::nullopt);

// XDG_DATA_HOME when it is set to an absolute path, else ~/.local/share.
QString _xdg_data_home(const Inputs &in = {});

// ---- The Trash -----------------------------------------------------------------

// File-system types (as the mount table names them) that never get a drive
// Trash: memory, network and optical/image file systems.
inline constexpr std::array<std::string_view, 20> NO_TRASH_FS_TYPES{
    "tmpfs", "ramfs", "devtmpfs",
    "nfs", "nfs4", "cifs", "smbfs", "smb3", "sshfs", "fuse.sshfs", "davfs", "afs", "ceph", "glusterfs", "9p",
    "fuse.gvfsd-fuse", "fuse.rclone",
    "iso9660", "udf", "squashfs"};
bool is_no_trash_fs_type(const QString &type);

// The home Trash ("Trash" in the data home); it need not exist.
QString home_trash(const Inputs &in = {});
// The device of `path`, or of its nearest existing parent (links followed);
// no value when even the root cannot be examined.
std::optional<quint64> _existing_parent_dev(const QString &path);
// The top folder of the drive that holds `path` (a link at its end is not
// followed); no value when `path` cannot be examined.
std::optional<QString> mount_point(const QString &path);
// A mount-table field with "\040", "\011", "\012" and "\134" undone.
QString _unescape_mount(const QString &text);
// The type of the mount at `mount_dir` ("ext4", "vfat", "tmpfs", ...): the last
// matching line of the mount table wins; "" when none matches or the table
// cannot be read.
QString filesystem_type(const QString &mount_dir, const std::optional<QString> &mounts_text = std::nullopt);

// Where a file goes. `path` is the file as the Trash sees it: absolute, with
// any link in its folder part resolved (a link at the end stays a link), so
// the mount-point walk and the restore path name the drive the file is on.
struct TrashPlace {
    std::optional<QString> folder;  // the Trash folder; no value: no Trash for this file
    std::optional<QString> topdir;  // the drive's top for a drive Trash
    QString path;
};
TrashPlace trash_dir_for(const QString &path, const Inputs &in = {});

// True when "files" and "info" exist in `folder` (made 0700 when missing, with
// any missing folders above them) and can be written.
bool _usable_trash(const QString &folder);
// True when "files" and "info" in `folder` can be written, or could be made
// where they are missing; creates nothing.
bool _trash_could_be_used(const QString &folder);
// True when the file can go to a Trash it can be restored from. Creates
// nothing: a missing Trash is made by the first move into it. Always false off
// Linux.
bool trash_available(const QString &path, const Inputs &in = {});

// The .trashinfo text: "[Trash Info]", the escaped restore path (relative to
// `topdir` for a drive Trash) and the local deletion time, each line ended.
QString trashinfo_text(const QString &original_path, const std::optional<QString> &topdir = std::nullopt,
                       std::optional<double> when = std::nullopt);
// The n-th choice of a Trash name for `name` (n = 1 is the name itself).
QString trash_name_choice(const QString &name, int n);

// A reserved Trash name: its info file was created exclusively and is open
// for writing. `fd` is -1 and `error` says why when no name could be had.
struct ReservedName {
    QString name;
    int fd = -1;
    QString error;
};
inline constexpr int TRASH_NAME_CHOICES = 9999;
// Reserves the first free name among the choices for `name`. A name that
// already stands in `files_dir` (left there without its info file) is passed
// over, so nothing in the Trash is ever replaced.
ReservedName _reserve_name(const QString &info_dir, const QString &name, const QString &files_dir);

// Moves one file to its Trash with its restore information. Answers DELETE_OK
// or DELETE_FAILED; never deletes, never copies, never replaces.
DeleteResult move_to_trash(const QString &file_path, const Inputs &in = {});

// ---- The desktop entry ---------------------------------------------------------

inline constexpr const char DESKTOP_FILE_NAME[] = "vantrel-orvo.desktop";
// The desktop file id: DESKTOP_FILE_NAME without ".desktop".
inline constexpr const char DESKTOP_FILE_ID[] = "vantrel-orvo";
inline constexpr const char XDG_MIME_FAILED[] = "xdg-mime is missing or failed (package xdg-utils).";
// How long one system command may run.
inline constexpr int RUN_TIMEOUT_MS = 15000;

// The MIME types the entry claims and MPRIS offers, in their order.
inline constexpr std::array<const char *, 60> MIME_TYPES{
    "audio/mpeg", "audio/mp3", "audio/flac", "audio/x-flac", "audio/ogg", "audio/x-vorbis+ogg",
    "audio/x-opus+ogg", "audio/opus", "audio/wav", "audio/x-wav", "audio/vnd.wave", "audio/mp4",
    "audio/x-m4a", "audio/aac", "audio/x-aac", "audio/x-ms-wma", "audio/x-ape", "audio/x-wavpack",
    "audio/x-aiff", "audio/x-matroska", "audio/x-mpegurl", "audio/mpegurl", "audio/x-scpls",
    "video/mp4", "video/x-matroska", "video/webm", "video/x-msvideo", "video/quicktime", "video/x-ms-wmv",
    "video/mpeg", "video/x-flv", "video/3gpp", "video/mp2t", "video/ogg", "video/x-m4v", "video/vnd.avi",
    "video/avi", "video/3gpp2", "video/dv", "video/x-nsv", "video/x-ogm+ogg",
    "application/vnd.ms-asf", "application/vnd.rn-realmedia", "application/mxf",
    "audio/ac3", "audio/x-aifc", "audio/AMR", "audio/AMR-WB", "audio/basic", "audio/x-dff", "audio/x-dsf",
    "audio/x-m4b", "audio/x-m4r", "audio/mp2", "audio/x-musepack", "audio/vnd.rn-realaudio", "audio/x-tta",
    "audio/webm", "audio/x-mp3", "audio/x-mpeg"};
QStringList mime_types();

// The user's applications folder (not created here).
QString applications_dir(const Inputs &in = {});
// One Exec argument under the quoting rule: returned as it is without a
// reserved character, else in double quotes with \ before " ` $ and \.
QString _desktop_quote(const QString &arg);
// One Exec argument as the entry file holds it: quoted, then every backslash
// doubled (the string escape) and every "%" written "%%" (not a field code),
// so a program path always stays exactly one argument.
QString _exec_argument(const QString &arg);
// A string value as the entry file holds it: "\" written "\\", a leading
// space "\s".
QString _escape_value(const QString &value);
// The whole entry file for the program `exe` and the icon path `icon`.
QString desktop_entry_text(const QString &exe, const QString &icon = {});
// Why a path cannot go into an entry file (it holds a control character, which
// would end the line and add keys); no value when it can.
std::optional<QString> entry_path_problem(const QString &what, const QString &path);
// Whether this program may register itself: Linux, and `exe` an executable
// regular file named exactly "ORVO".
bool can_register(const std::optional<QString> &exe, const std::optional<QString> &platform = std::nullopt);
// Runs one command, output dropped, for at most `timeout_ms`.
bool _run(const QStringList &cmd, int timeout_ms = RUN_TIMEOUT_MS);
// True when the entry is a regular file (a link to one counts).
bool desktop_entry_installed(const Inputs &in = {});
// Writes the entry (through "vantrel-orvo.tmp" and a rename), refreshes the
// folder's cache and, on request, makes ORVO the default for MIME_TYPES.
SystemChangeResult install_desktop_entry(const QString &exe, const QString &icon = {}, bool make_default = false,
                                         const Inputs &in = {});
// Deletes the entry and refreshes the folder's cache; the defaults stay.
SystemChangeResult remove_desktop_entry(const Inputs &in = {});

// ---- Start at sign-in ----------------------------------------------------------

// The autostart entry that starts the program `exe` with no files when the
// user signs in.
QString autostart_entry_text(const QString &exe, const QString &icon = {});
// Writes that entry to `path` (its folder made when missing), replacing a
// file there whole.
SystemChangeResult install_autostart_entry(const QString &path, const QString &exe, const QString &icon = {});
// Deletes the entry at `path`; nothing there is fine.
SystemChangeResult remove_autostart_entry(const QString &path);

}  // namespace platform_linux
