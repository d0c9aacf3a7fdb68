// Where the program's files are: what ships with it (the program folder, only
// read) and where it may write (the Data folder next to it, or the per-user
// folders when that cannot be written).
//
// The rules are plain functions of the environment, the program folder and the
// path style; the functions without those arguments apply them to this process.
#pragma once

#include "core/pathrules.h"

#include <QString>
#include <QStringList>

#include <filesystem>

namespace paths {

// The Data folder inside the program folder.
inline constexpr const char DATA_DIR_NAME[] = "Data";
// Names another Data folder, used as it stands.
inline constexpr const char DATA_DIR_ENV[] = "ORVO_DATA_DIR";
// The empty file written to prove that a folder can be written.
inline constexpr const char WRITE_PROBE[] = ".orvo-write-test";
// Last part of both per-user folders.
inline constexpr const char USER_FOLDER_NAME[] = "ORVO";

// What the folder rules read from outside; an empty text stands for a
// variable that is not set.
struct Environment {
    QString data_dir{};        // ORVO_DATA_DIR
    QString appdata{};         // APPDATA
    QString localappdata{};    // LOCALAPPDATA
    QString xdg_cache_home{};  // XDG_CACHE_HOME
    QString home{};            // the user's home folder
};

// The folder the settings files go to, and whether it is the Data folder.
struct DataDirChoice {
    QString folder;
    bool portable = false;
};

// ---- rules with their inputs passed in ----

// APPDATA, else ".config" in the home folder; then "ORVO".
QString legacy_settings_dir(const Environment &env, pathrules::Style style = pathrules::NATIVE);
// LOCALAPPDATA, else XDG_CACHE_HOME, else ".cache" in the home folder; then "ORVO".
QString legacy_log_dir(const Environment &env, pathrules::Style style = pathrules::NATIVE);
// ORVO_DATA_DIR as it stands, else "Data" in the program folder.
QString portable_data_dir(const Environment &env, const QString &app_dir,
                          pathrules::Style style = pathrules::NATIVE);
// The Data folder when it can be written, else the per-user settings folder.
// Probes the file system (it creates the Data folder).
DataDirChoice choose_data_dir(const Environment &env, const QString &app_dir,
                              pathrules::Style style = pathrules::NATIVE);
// `relative_path` joined to the program folder; the file need not exist.
QString resource_path(const QString &app_dir, const QString &relative_path,
                      pathrules::Style style = pathrules::NATIVE);
// The icon file names tried in the program folder, in order.
QStringList app_icon_names(pathrules::Style style = pathrules::NATIVE);
// The first icon of `app_icon_names` that exists in `app_dir`, or "".
QString app_icon_path(const QString &app_dir, pathrules::Style style = pathrules::NATIVE);

// True when the folder exists or could be created and an empty probe file
// could be written and deleted in it. A leftover probe is removed without
// following a link planted under its name, and the new one is created only
// if nothing has taken the name meanwhile.
bool folder_is_writable(const QString &folder);

// ---- this process ----

Environment process_environment();
// Always true: the program runs as a built executable.
bool is_compiled();
// The folder of the running executable.
QString app_dir();
QString get_resource_path(const QString &relative_path);
QString get_app_icon_path();
QString legacy_settings_dir();
QString legacy_log_dir();
QString portable_data_dir();
// Decides once, at start, before any file is read or written.
DataDirChoice init_data_dir();
bool data_dir_is_portable();
// The folder ORVO_DATA_DIR named when the Data folder was chosen, whether it
// could be written or not; empty when it named none or nothing was chosen yet.
QString named_data_dir();
// The folder of settings.json, positions.json, last-playlist.m3u8,
// startup_target.txt and the shader cache.
QString get_settings_dir();
// The folder of orvo.log, orvo.log.1 and the media-controls start marker.
QString get_log_dir();

// A path as the standard library's file functions take it.
std::filesystem::path native_path(const QString &path);
// The text of a path that the standard library's file functions gave.
QString from_native_path(const std::filesystem::path &path);

}  // namespace paths
