/*
 * Runs one process of the player from the command line to its exit code, with main as the sequence
 * and the other functions as its steps. The data folder, log and single-instance lock come first,
 * since a second start may hand its paths to the running copy and leave without a window. The
 * scale and the Qt platform are then settled through environment variables, which Qt reads when
 * the application object is built. File scanning and engine loading overlap with that
 * construction, and the engine must be present before the window is made. After the event loop,
 * the lock is released before a restarted copy is launched, and the log is finished last.
 */
#include "app/app.h"

#include "app/ipc.h"
#include "app/sessionend.h"
#include "core/benchwatch.h"
#include "core/cleanup.h"
#include "core/datafolder.h"
#include "core/logsetup.h"
#include "core/numbers.h"
#include "core/orvo.h"
#include "core/pathrules.h"
#include "core/paths.h"
#include "core/qtplatform.h"
#include "core/scanner.h"
#include "core/screensize.h"
#include "core/settings.h"
#include "engine/player_library.h"
#include "platform/platform_win.h"
#include "platform/titlefonts.h"
#include "platform/windisplay.h"
#include "platform/x11_connection.h"
#include "platform/x11_theme.h"
#include "ui/mainwindow.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLocalServer>
#include <QMessageBox>
#include <QProcess>
#include <QSessionManager>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace app {

namespace {

QString quoted(const QString &text)
{
    return u'\'' + text + u'\'';
}

QChar path_list_separator()
{
#ifdef Q_OS_WIN
    return u';';
#else
    return u':';
#endif
}

}  // namespace

// Qt's event dispatch is not built to have exceptions pass through it, so each delivery is wrapped
// here. With a watch current, the delivery is passed to it as a callable, and both ways stay
// inside the same try block. After an exception the event counts as not handled.
bool OrvoApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        if (benchwatch::EventLoopWatch *const watch = benchwatch::EventLoopWatch::current())
            return watch->timed(receiver, event, [&] { return QApplication::notify(receiver, event); });
        return QApplication::notify(receiver, event);
    } catch (...) {
        logsetup::orvo_excepthook(std::current_exception());
        return false;
    }
}

// The loop starts at 1 because the first entry is the program itself. With the arguments ORVO,
// --add, a.mkv and the folder /v, the flag is set and the only path is /v/a.mkv. Anything that
// begins with a dash is dropped as an option, so a file named -a.mkv has to be given as ./-a.mkv.
CommandLine parse_command_line(const QStringList &argv, const QString &cwd)
{
    CommandLine line;
    for (qsizetype i = 1; i < argv.size(); ++i) {
        const QString &arg = argv.at(i);
        if (arg == QLatin1String(platform_win::ADD_FLAG))
            line.add_flag = true;
        if (arg.isEmpty() || arg.startsWith(u'-'))
            continue;
        line.cli_paths << pathrules::make_absolute(arg, cwd);
    }
    return line;
}

// The size test comes first, so first() is not reached on an empty list. A folder or a path that
// does not exist gives false.
bool opens_single_file(const QStringList &cli_paths)
{
    return cli_paths.size() == 1 && QFileInfo(cli_paths.first()).isFile();
}

// A value of the user's wins and is only reported back: set_scale_factor stays empty, and text
// that is no finite number counts as 1.0. Otherwise the resolved scale is compared with the
// threshold: 1.25 is 0.25 away from 1.0 and yields a text to set, while 1.005 is 0.005 away and
// yields none, though scale still holds 1.005.
ScaleDecision decide_scale(const std::optional<QString> &user_scale_factor, std::optional<double> ui_scale,
                           const std::function<double(std::optional<double>)> &resolve)
{
    ScaleDecision decision;
    if (user_scale_factor) {
        const std::optional<double> value = numbers::parse_float(*user_scale_factor);
        decision.scale = value && std::isfinite(*value) ? *value : 1.0;
        return decision;
    }
    // Set for an explicit ui_scale too, as resolve runs in both cases. This is why
    // set_interface_scale tests ui_scale as well before it logs the screen report.
    decision.screen_checked = true;
    decision.scale = resolve(ui_scale);
    if (std::fabs(decision.scale - 1.0) > SCALE_SET_THRESHOLD)
        decision.set_scale_factor = numbers::float_repr(decision.scale);
    return decision;
}

// Must run before the application object is built, because Qt reads QT_SCALE_FACTOR while it
// starts. A variable that is set but empty still counts as the user's choice, hence the test for
// being set and not for being empty.
ScaleDecision set_interface_scale(std::optional<double> ui_scale, screensize::AutomaticCheck &check)
{
    const std::optional<QString> user_scale =
        qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? std::optional(qEnvironmentVariable("QT_SCALE_FACTOR"))
                                                     : std::nullopt;
    const ScaleDecision scale =
        decide_scale(user_scale, ui_scale, [&check](std::optional<double> value) { return check.resolve_ui_scale(value); });
    if (scale.screen_checked && !ui_scale) {
        const QString report = check.screen_report();
        if (!report.isEmpty())
            logsetup::info(report);
    }
    // The second variable marks the factor as this program's own. restart_environment relies on it
    // to tell that factor from one the user set, so the two must be written together.
    if (scale.set_scale_factor) {
        qputenv("QT_SCALE_FACTOR", scale.set_scale_factor->toUtf8());
        qputenv("ORVO_SET_SCALE_FACTOR", "1");
    }
    return scale;
}

bool choose_xcb(const QProcessEnvironment &environ, const QString &platform)
{
    // Without an X display (no XWayland) Qt's X11 platform could not start:
    // Qt then keeps its Wayland platform.
    return platform.startsWith(QLatin1String("linux")) && !environ.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
        && !environ.value(QStringLiteral("DISPLAY")).isEmpty()
        && environ.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty();
}

namespace {

// Qt's words when a platform could not reach its display server.
constexpr const char *NO_CONNECTION_TEXTS[] = {"could not connect to display", "Failed to create wl_display"};

// The handler that was installed before the watch; null stands for Qt's default handler, and
// passing null back to qInstallMessageHandler restores that one.
QtMessageHandler g_before_platform = nullptr;
// Collects what Qt says between watch_platform_start and platform_started, so that a fatal message
// can be explained with the ones before it.
QStringList g_platform_messages;

// Each message goes on to the earlier handler and is then stored, before the fatal test, so that
// the text built below includes the fatal message itself. Other message types simply return.
void on_platform_message(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_before_platform)
        g_before_platform(type, context, message);
    g_platform_messages << message;
    if (type != QtFatalMsg)
        return;
    // Qt aborts once this returns. Another thread (the command line's walk)
    // may run: no exit handlers either.
    const QString text = platform_failure_message(g_platform_messages, QProcessEnvironment::systemEnvironment());
    // The text may hold several lines, such as Qt's own reasons; the log entry takes the first
    // line and the terminal gets them all.
    logsetup::error(text.section(u'\n', 0, 0));
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    // _Exit is not required to flush stdio buffers, so all output streams are flushed by hand
    // first.
    std::fflush(nullptr);
    std::_Exit(NO_DISPLAY_EXIT_CODE);
}

// An empty variable is reported like a missing one. DISPLAY with the value :0 gives: DISPLAY is
// ":0".
QString display_named(const QProcessEnvironment &environ, const QString &name)
{
    const QString value = environ.value(name);
    return value.isEmpty() ? name + QStringLiteral(" is not set") : name + QStringLiteral(" is \"%1\"").arg(value);
}

}  // namespace

// One stored message that contains one of the known phrases, matched with case, is enough for the
// display text. With DISPLAY set to :5 and no Wayland variable, the brackets read: DISPLAY is
// ":5", WAYLAND_DISPLAY is not set.
QString platform_failure_message(const QStringList &qt_messages, const QProcessEnvironment &environ)
{
    const bool unreachable = std::any_of(qt_messages.begin(), qt_messages.end(), [](const QString &message) {
        return std::any_of(std::begin(NO_CONNECTION_TEXTS), std::end(NO_CONNECTION_TEXTS),
                           [&message](const char *text) { return message.contains(QLatin1String(text)); });
    });
    if (unreachable) {
        // Both values go into a single arg call, which replaces the markers in one pass. In
        // chained calls, a display name that contained %2 would itself be taken for a marker.
        return QStringLiteral("ORVO cannot start: no display could be reached (%1, %2).")
            .arg(display_named(environ, QStringLiteral("DISPLAY")),
                 display_named(environ, QStringLiteral("WAYLAND_DISPLAY")));
    }
    return QStringLiteral("ORVO cannot start: Qt could not start its display platform.\n")
        + qt_messages.join(u'\n').trimmed();
}

// Call right before the application object is built, and platform_started right after. Messages
// left from an earlier watch are cleared first, so they cannot affect the explanation of this
// start.
void watch_platform_start()
{
    g_platform_messages.clear();
    const QtMessageHandler before = qInstallMessageHandler(on_platform_message);
    // On a second call in a row the handler returned is on_platform_message itself. Storing it
    // would make that function call itself without end.
    if (before != on_platform_message)
        g_before_platform = before;
}

// Reached only when the platform did start, since a fatal message ends the process inside the
// handler. Later fatal messages get the earlier handler's treatment again.
void platform_started()
{
    qInstallMessageHandler(g_before_platform);
    g_before_platform = nullptr;
    g_platform_messages.clear();
}

// The order matters: the settings need the folder, the log mode comes from the settings, and the
// log needs the mode. What happened on the way is therefore kept in choice and moved, and is
// logged only once setup_logging has run.
PreparedData prepare_data_folder()
{
    const paths::DataDirChoice choice = paths::init_data_dir();
    settings::use_folder(choice.folder);
    // No value means that no migration was attempted. A value with empty lists means that it ran
    // and found nothing to do, which still sets moved in the result but logs nothing.
    std::optional<datafolder::MigrationResult> moved;
    // Has to come before load_settings, so that a settings file brought over from the old folder
    // already decides the log mode of this run.
    if (datafolder::migration_wanted(choice, paths::process_environment()))
        moved = datafolder::migrate_legacy_files(choice.folder, paths::legacy_settings_dir(), paths::legacy_log_dir());
    const QString log_mode = settings::effective_settings(json::Value(settings::load_settings())).log_mode;
    logsetup::setup_logging(log_mode);
    if (!choice.portable)
        logsetup::info(QStringLiteral("The Data folder next to ORVO cannot be written to; using %1").arg(choice.folder));
    if (moved && (!moved->copied.isEmpty() || !moved->removed.isEmpty() || !moved->error.isEmpty())) {
        logsetup::info(QStringLiteral("Files from an older ORVO: copied %1, removed %2, error: %3")
                           .arg(u'[' + moved->copied.join(QStringLiteral(", ")) + u']')
                           .arg(moved->removed.size())
                           .arg(moved->error.isEmpty() ? QStringLiteral("none") : moved->error));
    }
    return {choice.folder, choice.portable, moved.has_value(), log_mode};
}

// With /opt/orvo/runtime, an old path of /usr/bin and a colon, the result is
// /opt/orvo/runtime:/usr/bin. An empty old path gives the folder alone: a trailing separator would
// leave an empty element, which Unix systems read as the current directory.
std::optional<QString> runtime_path_value(const QString &runtime_dir, const QString &old_path, QChar separator)
{
    if (!QFileInfo(runtime_dir).isDir())
        return std::nullopt;
    return old_path.isEmpty() ? runtime_dir : runtime_dir + separator + old_path;
}

void _add_runtime_to_path()
{
    const std::optional<QString> value = runtime_path_value(
        paths::get_resource_path(QStringLiteral("runtime")), qEnvironmentVariable("PATH"), path_list_separator());
    if (value)
        qputenv("PATH", value->toLocal8Bit());
}

// Works with or without an application object. An existing QApplication is used as it is; with
// none, a temporary one lives just as long as the box. Where no box can be shown, the failure goes
// to the log and the function returns, so callers must not count on the user having seen the text.
void _show_startup_error(const QString &text)
{
    const auto show = [&] {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("ORVO cannot start"), text);
        // The text can carry error details from elsewhere; as plain text, characters such as < are
        // shown and not read as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        show();
        return;
    }
#ifdef Q_OS_LINUX
    // Without any display Qt would end the process instead of failing.
    const QString qpa = qEnvironmentVariable("QT_QPA_PLATFORM");
    // The offscreen platform needs no display server, so it is let through even when both display
    // variables are empty.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qpa.startsWith(QLatin1String("offscreen"))) {
        logsetup::error(QStringLiteral("Could not show the start-up error"), QStringLiteral("RuntimeError: no display\n"));
        return;
    }
#endif
    if (QCoreApplication::instance()) {
        logsetup::error(QStringLiteral("Could not show the start-up error"),
                        QStringLiteral("RuntimeError: a non-GUI application object exists\n"));
        return;
    }
    // QApplication takes argc by reference and keeps using both it and argv, so they must outlive
    // the object. Static storage ensures that.
    static int argc = 1;
    static char name[] = "ORVO";
    static char *argv[] = {name, nullptr};
    QApplication application(argc, argv);
    show();
}

// local_copy matters on Linux only, where it chooses between unpacking the archive again and
// installing the system package. Each text ends with "Details: ", to which the error is appended.
QString engine_missing_message(const QString &error, const QString &platform, bool local_copy)
{
    QString text;
    if (platform.startsWith(QLatin1String("linux")) && local_copy) {
        text = QStringLiteral(
            "The playback engine (libmpv in the mpv-libs folder) could not be loaded.\n\n"
            "Please unpack the WHOLE ORVO .tar.gz file again, and keep the mpv-libs folder next to the ORVO program.\n\n"
            "Details: ");
    } else if (platform.startsWith(QLatin1String("linux"))) {
        text = QStringLiteral(
            "The playback engine (libmpv) could not be loaded.\n\n"
            "ORVO for Linux uses your system's mpv library. Install it with your package manager, for example on "
            "Debian or Ubuntu:\n\n    sudo apt install libmpv2\n\n(Fedora: mpv-libs, Arch: mpv.)\n\nDetails: ");
    } else {
        text = QStringLiteral(
            "The playback engine (mpv-2.dll) could not be loaded.\n\n"
            "Please extract the WHOLE ORVO zip file again into a folder on this computer, and do not move ORVO.exe "
            "out of that folder. If your antivirus program removed mpv-2.dll, restore it there.\n\nDetails: ");
    }
    return text + error;
}

QStringList restart_command()
{
    // Always the built program: there is no run from a source tree.
    if (const std::optional<QString> exe = platform_win::resolve_app_exe_path())
        return {*exe};
    return {QCoreApplication::applicationFilePath()};
}

// Works on its own copy of the environment. With the marker set and a factor of 1.5, both
// variables go; without the marker, a factor of 1.5 is the user's and stays. If this program's own
// factor were inherited, decide_scale in the new copy would take it for the user's and ignore the
// newly chosen size.
QProcessEnvironment restart_environment(QProcessEnvironment environ)
{
    const QString marker = environ.value(QStringLiteral("ORVO_SET_SCALE_FACTOR"));
    environ.remove(QStringLiteral("ORVO_SET_SCALE_FACTOR"));
    if (!marker.isEmpty())
        environ.remove(QStringLiteral("QT_SCALE_FACTOR"));
    return environ;
}

// The command holds just the program, so the new copy gets none of this run's paths. It is started
// detached and must outlive this process, so its standard streams go to the null device and not to
// this copy's terminal. A failure is logged and otherwise changes nothing for the caller.
void _spawn_restart()
{
    const QStringList command = restart_command();
    QProcess process;
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    process.setProcessEnvironment(restart_environment(QProcessEnvironment::systemEnvironment()));
    const QString folder = QFileInfo(command.last()).path();
    process.setWorkingDirectory(folder.isEmpty() ? QDir::currentPath() : folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (process.startDetached(&pid))
        logsetup::info(QStringLiteral("Restarting ORVO for the new interface size"));
    else
        logsetup::error(QStringLiteral("Could not restart ORVO"), QStringLiteral("OSError: %1\n").arg(process.errorString()));
}

// Call once the window exists and before the event loop. The callbacks hold a reference to the
// window, so it must live as long as they can be called.
void _watch_session_end(QGuiApplication &application, MediaWindow &window)
{
#ifdef Q_OS_UNIX
    sessionend::watch_signals(&window, [&window](int number) {
        logsetup::info(QStringLiteral("Closing on %1").arg(sessionend::signal_name(number)));
        window.close();
    });
#endif
    // Only saves and does not close the window: once the display is gone, a normal close could not
    // be relied on.
    sessionend::watch_display(&window, [&window] { window.save_without_display(); });
    // Tells the session-end code that the window's close has saved its state.
    QObject::connect(&window, &MediaWindow::closing_saved, &window, [] { sessionend::close_saved(); });
#ifdef Q_OS_LINUX
    // In place of Qt's handler, which ends the process on the thread that met
    // the break (the engine's video output, with a connection of its own).
    if (QGuiApplication::platformName() == QLatin1String("xcb") &&
        !x11_connection::on_connection_lost(&sessionend::display_lost))
        logsetup::warning(QStringLiteral("libX11 could not be loaded: a lost display ends ORVO without saving"));
#endif
    // Saves without closing. The window is the context object, so the connection ends with it.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager &) { window.save_session(); });
}

void _start_cleanup()
{
    cleanup::start_cleanup_thread(paths::get_settings_dir(), paths::get_log_dir());
}

void ignore_broken_pipes()
{
#ifdef Q_OS_UNIX
    // The setting holds for the whole process, threads included. A write to a closed pipe or
    // socket then returns -1 with EPIPE, which the calling code can handle.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
#endif
}

void keep_large_blocks_apart()
{
#ifdef __GLIBC__
    // 4 << 20 is 4,194,304 bytes, and the trim limit below is 8,388,608. Setting either value
    // explicitly also switches off glibc's own adjustment of the thresholds.
    mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK_BYTES);
    mallopt(M_TRIM_THRESHOLD, 2 * LARGE_BLOCK_BYTES);
#endif
}

// Returns 0 when a second start ends without opening a window, 1 when the X11 libraries or the
// engine are missing, and otherwise the event loop's result. The order of the local objects
// matters as well: they are destroyed in reverse, so the window goes before the application, and
// the lock, if still held, after both.
int main(int argc, char **argv)
{
    keep_large_blocks_apart();  // before any thread has a heap of its own
    ignore_broken_pipes();

    // 1. Files and log.
    QStringList args;
    // Copied before any Qt application object exists, because those objects remove the options
    // they recognise from argc and argv.
    for (int i = 0; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
    const PreparedData prepared = prepare_data_folder();
    logsetup::install_hooks();
    _add_runtime_to_path();

    // 2. Single instance.
    ipc::SingleInstanceLock lock;
    // Relative paths are resolved against this process's folder here, so a path handed over means
    // the same file in the running copy, whatever folder that one was started in.
    const CommandLine line = parse_command_line(args, QDir::currentPath());
    const ipc::LockState lock_state = lock.try_lock();
    const ipc::LockPlan plan = ipc::plan_for_lock(lock_state);

    // 3. A second start hands its paths over and exits.
    ipc::HandOver hand_over = ipc::HandOver::Unanswered;
    if (plan.hand_over) {
        {
            // Lives in a block of its own because Qt allows one application object at a time: this
            // one must be gone before OrvoApplication is built below.
            QCoreApplication core(argc, argv);
            // The flag goes in front of the paths, wherever it stood on the command line: a.mkv
            // --add is sent as --add followed by the absolute path.
            QStringList message = line.cli_paths;
            if (line.add_flag)
                message.prepend(QLatin1String(platform_win::ADD_FLAG));
            hand_over = ipc::hand_over_paths(message, plan, lock);
        }
        if (hand_over == ipc::HandOver::Sent)
            return 0;
        if (hand_over == ipc::HandOver::Unanswered && plan.exit_when_unanswered) {
            logsetup::warning(QStringLiteral("Could not reach the running ORVO; %1 file(s) were not passed on")
                                  .arg(line.cli_paths.size()));
            return 0;
        }
        // The running copy ended while it was tried (its window had closed),
        // or the lock could not be made at all and no copy answered: run as
        // the first copy.
    }

    // 4. This process is the running copy.
    if (prepared.log_mode == QLatin1String(logsetup::LOG_MODE_KEEP))
        logsetup::start_new_run_log();
    if (hand_over == ipc::HandOver::TookOver)
        logsetup::info(QStringLiteral("The running ORVO closed meanwhile; this copy opens the files itself"));

    // 5. Interface scale, before Qt exists.
    screensize::set_windows_display(windisplay::system_display());
    const settings::EffectiveSettings first = settings::effective_settings(json::Value(settings::load_settings()));
    const ScaleDecision scale = set_interface_scale(first.ui_scale, screensize::process_check());

    // 6. Qt platform, before Qt exists.
    const QString platform = qtplatform::current_platform();
    const std::optional<QString> qpa = qtplatform::qt_platform_override(QProcessEnvironment::systemEnvironment());
    if (qpa) {
        const QString old = qEnvironmentVariable("QT_QPA_PLATFORM");
        if (!old.isEmpty())
            logsetup::info(QStringLiteral("QT_QPA_PLATFORM %1 used as %2 (quick GDI font list)").arg(quoted(old), quoted(*qpa)));
        qputenv("QT_QPA_PLATFORM", qpa->toUtf8());
    }
    // The environment is read afresh here, so an override written just above counts as a chosen
    // platform and keeps xcb from replacing it.
    const bool forced_xcb = choose_xcb(QProcessEnvironment::systemEnvironment(), platform);
    if (forced_xcb)
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (forced_xcb && qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("xcb")) {
        const QStringList missing = qtplatform::missing_x11_libraries({paths::app_dir()});
        if (!missing.isEmpty()) {
            logsetup::error(QStringLiteral("X11 libraries missing: %1").arg(missing.join(QStringLiteral(", "))));
            const QString message = qtplatform::x11_missing_message(missing);
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
            if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
                return 1;
            // The box cannot use X11 without its libraries, so it is sent to Wayland. This works
            // because no application object exists yet: _show_startup_error builds one, which
            // reads the variable.
            qputenv("QT_QPA_PLATFORM", "wayland");
            _show_startup_error(message);
            return 1;
        }
    }

    // From here on this thread changes no environment variable (which other
    // threads may read): the command line's paths, or else the last playlist
    // when it is to be opened, are read while Qt, the display, the engine and
    // the window start, and the engine's library is loaded meanwhile.
    std::unique_ptr<scanner::EarlyScan> early_scan;
    if (!line.cli_paths.isEmpty()) {
        early_scan = std::make_unique<scanner::EarlyScan>(line.cli_paths);
    } else if (first.restore_playlist) {
        // A last playlist that is no longer a file starts no scan. early_scan then stays null,
        // which step 13 uses to choose the delay.
        if (const QString last = settings::last_playlist_path(); QFileInfo(last).isFile())
            early_scan = std::make_unique<scanner::EarlyScan>(QStringList{last});
    }
    // Destroying a std::thread that is still joinable ends the program, so no return may be put
    // between here and the join in step 8. If the thread could not be created, the object is not
    // joinable and the join is skipped.
    std::thread engine_loader;
    try {
        engine_loader = std::thread([] { player::preload_engine_library(paths::app_dir()); });
    } catch (const std::system_error &) {
        // No thread: the library is loaded below, on this one.
    }

    // 7. The application object.
    watch_platform_start();
    // Qt starts its display platform inside this constructor, so the two calls around it must stay
    // next to it.
    OrvoApplication application(argc, argv);
    platform_started();
    QApplication::setApplicationName(QLatin1String(orvo::APP_SHORT));
    QApplication::setApplicationVersion(QLatin1String(orvo::VERSION));

    // 8. The engine must be there before any window.
    if (engine_loader.joinable())
        engine_loader.join();
    // Must follow the application object: on Unix its constructor adopts the user's locale, which
    // may use a decimal comma, while libmpv requires the C numeric locale. It runs whether or not
    // the preload thread could be started.
    player::load_engine_library(paths::app_dir());  // and the numeric locale libmpv requires
    if (const std::optional<QString> error = player::MPV_IMPORT_ERROR()) {
        logsetup::error(QStringLiteral("libmpv could not be loaded (%1): %2").arg(player::MPV_LIBRARY(), quoted(*error)));
        _show_startup_error(engine_missing_message(
            *error, platform, player::MPV_LIBRARY() != QLatin1String("system")));
        return 1;
    }
#ifdef Q_OS_LINUX
    // Dark frames from every window's first Show on; nothing happens off X11.
    x11_theme::install(&application);
#endif

    // 9. The channel listens before the window exists.
    auto *server = new ipc::SingleInstanceServer(ipc::IPC_NAME, &application);
    server->listen();
    logsetup::debug(QStringLiteral("Qt platform: %1").arg(QGuiApplication::platformName()));

    // 10. The look.
    const settings::EffectiveSettings migrated = settings::migrate_settings_file();
    application.setStyleSheet(
        theme::stylesheet(settings::wanted_high_contrast(migrated, platform_win::system_high_contrast())));
    const QString icon = paths::get_app_icon_path();
    if (!icon.isEmpty())
        QApplication::setWindowIcon(QIcon(icon));
    const QStringList removed = settings::remove_legacy_history_files();
    if (!removed.isEmpty())
        logsetup::info(QStringLiteral("Removed old history files from earlier versions: %1").arg(removed.join(QStringLiteral(", "))));

    // 11. The window.
    MediaWindow window(scale.scale);
    logsetup::set_exception_notify([&window](const QString &text) { window.notify_error(text); });
    window.show();
    logsetup::info(QStringLiteral("Start-up: window shown after %1 s")
                       .arg(numbers::format_fixed(logsetup::seconds_since_start(), 1)));

    // 12. Thin title-bar fonts (GDI font engine).
    if (qpa || qEnvironmentVariable("QT_QPA_PLATFORM").contains(QLatin1String("fontengine=gdi"))) {
        const QStringList fonts = titlefonts::register_thin_title_fonts();
        logsetup::debug(QStringLiteral("Thin title-bar fonts added: %1").arg(fonts.join(QStringLiteral(", "))));
    }

    // 13. What to open, and the deferred work.
    if (!line.cli_paths.isEmpty()) {
        if (opens_single_file(line.cli_paths))
            window.set_playlist_panel(false, true);
        // Ownership of the scan passes to the window before open_external is called, so the window
        // already holds it when it is told to open the same paths.
        window.adopt_early_scan(std::move(early_scan));
        window.open_external(line.cli_paths, 0);
    } else if (migrated.restore_playlist) {
        // Read meanwhile: the list goes in at once. Otherwise it is read
        // once the window has settled.
        const int delay = early_scan ? 0 : RESTORE_PLAYLIST_DELAY_MS;
        // The move leaves early_scan null, so the delay has to be worked out before it: 0 ms when
        // a scan was started, 800 ms when not.
        window.adopt_early_scan(std::move(early_scan));
        QTimer::singleShot(delay, &window, [&window] { window.restore_last_playlist(); });
    }
    QTimer::singleShot(CLEANUP_DELAY_MS, &application, [] { _start_cleanup(); });
    window.attach_ipc_server(server);
    // A window that has closed takes no more files: a second start then waits
    // for this copy to end and runs in its place.
    QObject::connect(&window, &MediaWindow::closing_saved, server, &ipc::SingleInstanceServer::close);
    _watch_session_end(application, window);

    // 14. The event loop (timed when the load benchmark asks).
    benchwatch::EventLoopWatch::start_if_asked(&window);
    const int rc = application.exec();
    // The event loop has ended, so a display that goes away from here on must no longer call back
    // into the window.
    sessionend::stop_watching_display();
#ifdef Q_OS_UNIX
    sessionend::end_at_next_signal();  // the window has saved and closed
#endif

    // 15.-16. A restart at a new interface size.
    const QString log_mode = window.settings.log_mode;
    // The lock and the channel are given up before the new copy starts. Otherwise it could find
    // the lock taken and hand over to this closing process instead of opening its own window.
    if (window._restart_requested) {
        lock.unlock();
        if (QLocalServer *local = server->server())
            local->close();
        _spawn_restart();
    }

    // 17. The end.
    logsetup::finish_logging(log_mode);
    if (window.any_scan_running()) {
        // A scan thread that does not stop must not be destroyed while it
        // runs: leave at once; the log is already complete.
        std::fflush(nullptr);
        // Unlike a return, _exit runs no destructors or exit handlers and flushes no stdio
        // buffers, hence the flush before it.
        _exit(rc);
    }
    return rc;
}

}  // namespace app
