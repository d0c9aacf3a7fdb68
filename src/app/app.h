// The program's start-up and shut-down sequence and its support functions.
#pragma once

#include "core/screensize.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class MediaWindow;

namespace app {

// The whole life of one process: from the command line to the exit code.
int main(int argc, char **argv);

// The application object: an error that escapes an event handler, slot or
// timer callback is logged and shown, and the program keeps running.
class OrvoApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};

// ---- Memory ----
// Blocks of at least this many bytes come from the system and go back to it
// when they are freed; a heap keeps at most twice as much free at its top.
inline constexpr int LARGE_BLOCK_BYTES = 4 << 20;
// Holds the C library to LARGE_BLOCK_BYTES for good (glibc; nothing elsewhere).
// Left alone, glibc raises that size to that of each large block freed, up to
// 32 MiB, and later blocks below it stay in its heaps once freed, spread over
// the heaps of the threads that made them: a long list loaded while files
// play (the engine's buffers among them) kept tens of megabytes there. A lower
// size costs time instead: blocks of a megabyte, which a long list's reading
// takes and gives back all the time, would be fresh memory every time.
// Called first thing.
void keep_large_blocks_apart();

// ---- Signals ----
// A write into a connection whose other end went away (the display's, when
// its server ends; a pipe) fails instead of ending the process with SIGPIPE,
// so that the loss is seen and what it allows is saved. Nothing off Unix.
void ignore_broken_pipes();

// ---- The command line ----
struct CommandLine {
    QStringList cli_paths;  // absolute, normalised, in the order given
    bool add_flag = false;  // "--add" among the arguments after the first
};
CommandLine parse_command_line(const QStringList &argv, const QString &cwd);
// True when the only path of the command line is a file: the window then
// starts with its playlist panel hidden, so the video gets the whole width.
bool opens_single_file(const QStringList &cli_paths);

// ---- Deferred work of the start ----
// The last playlist is opened this long after the timers are armed (when the
// command line holds no paths), the clean-up of old files this long after.
inline constexpr int RESTORE_PLAYLIST_DELAY_MS = 800;
inline constexpr int CLEANUP_DELAY_MS = 5000;

// ---- The interface scale, decided before Qt exists ----
// QT_SCALE_FACTOR is set only for a scale further than this from 1.0.
inline constexpr double SCALE_SET_THRESHOLD = 0.01;
struct ScaleDecision {
    double scale = 1.0;
    // Set QT_SCALE_FACTOR to this text (with ORVO_SET_SCALE_FACTOR "1"), or leave it.
    std::optional<QString> set_scale_factor;
    // Whether the screen was consulted ("auto" and no QT_SCALE_FACTOR of the user's).
    bool screen_checked = false;
};
// `user_scale_factor`: QT_SCALE_FACTOR when present (even empty); `ui_scale`:
// the settings value (no value for "auto"); `resolve`: the screen check.
ScaleDecision decide_scale(const std::optional<QString> &user_scale_factor, std::optional<double> ui_scale,
                           const std::function<double(std::optional<double>)> &resolve);
// Step 5 of the start-up: the scale for `ui_scale` through `check` (unless the
// user set QT_SCALE_FACTOR), the screen report logged for "auto", and
// QT_SCALE_FACTOR with ORVO_SET_SCALE_FACTOR set when the scale is not 1.0.
ScaleDecision set_interface_scale(std::optional<double> ui_scale, screensize::AutomaticCheck &check);

// ---- The Qt platform on Linux ----
// Video is drawn through X11 also in a Wayland desktop: on Linux with a Wayland
// display, an X display beside it (XWayland) and no platform chosen by the
// user, the program picks "xcb". Without an X display Qt keeps Wayland.
bool choose_xcb(const QProcessEnvironment &environ, const QString &platform);

// ---- A display platform that cannot start ----
// The exit status of a start whose display platform could not start.
inline constexpr int NO_DISPLAY_EXIT_CODE = 1;
// What the terminal is told when Qt's display platform could not start, from
// what Qt said meanwhile (its fatal message last) and the environment: that no
// display could be reached, naming the displays set, when Qt could not
// connect to one; else Qt's own reason.
QString platform_failure_message(const QStringList &qt_messages, const QProcessEnvironment &environ);
// Around the application object's construction, where Qt starts its display
// platform: a fatal message of Qt's meanwhile (no display, no usable platform)
// ends the process with NO_DISPLAY_EXIT_CODE after telling the log and the
// terminal, in place of Qt's abort and its core file.
void watch_platform_start();
void platform_started();

// ---- Support functions ----
struct PreparedData {
    QString folder;
    bool portable = false;
    bool moved = false;  // whether the one-time move of older files ran
    QString log_mode;
};
PreparedData prepare_data_folder();

// PATH with the program's "runtime" folder in front, or no value when there is
// no such folder. Separated by the platform's list separator; no empty element.
std::optional<QString> runtime_path_value(const QString &runtime_dir, const QString &old_path, QChar separator);
void _add_runtime_to_path();

void _show_startup_error(const QString &text);

QString engine_missing_message(const QString &error, const QString &platform, bool local_copy);

QStringList restart_command();
// The environment of a restarted copy: without the scale this copy set itself.
QProcessEnvironment restart_environment(QProcessEnvironment environ);
void _spawn_restart();

// Starts the clean-up of old logs and shader caches on the thread "orvo-cleanup".
void _start_cleanup();

// The session's ends besides the window's own close: a closing signal closes
// the window, the display going away saves what needs no display, and a
// session manager's save request saves what closing would.
void _watch_session_end(QGuiApplication &application, MediaWindow &window);

}  // namespace app
