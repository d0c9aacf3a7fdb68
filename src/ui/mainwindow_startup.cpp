// Start at sign-in: the hidden "Run at Startup" box that holds the state the
// settings window shows. On Windows the state is the shortcut in the user's
// Startup folder, written by PowerShell on a worker thread; on Linux it is the
// autostart entry. At start the same code keeps the program's Windows entries
// pointing at the running program file.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "core/paths.h"
#include "platform/platform_linux.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QThread>

#include <thread>

namespace {

// Runs `body` on a thread of its own that nothing waits for, not even the end
// of the program.
void start_and_forget(const char *what, std::function<void()> body)
{
    try {
        std::thread([body = std::move(body)] { logsetup::run_thread_body(body); }).detach();
    } catch (const std::system_error &error) {
        logsetup::error(QStringLiteral("Could not start the %1").arg(QLatin1String(what)),
                        QString::fromLocal8Bit(error.what()));
    }
}

}  // namespace

void MediaWindow::check_startup_state()
{
    if (platform_linux::is_linux(platform_name)) {
        _set_startup_box(QFileInfo::exists(ui::LINUX_DESKTOP_FILE()));
        return;
    }
    if (platform_name != QLatin1String("win32")) {
        _set_startup_box(false);
        return;
    }
    // Only existence counts: a shortcut to an older program file is on, and
    // the repair below points it here.
    const bool on = system_calls.shortcut_exists();
    _set_startup_box(on);
    const std::optional<QString> exe = system_calls.program_file();
    if (system_calls.is_compiled() && exe) {
        if (on)
            start_and_forget("startup shortcut check", [repair = system_calls.repair_shortcut, path = *exe] {
                repair(path);
            });
        start_and_forget("right-click entries check", [refresh = system_calls.refresh_menu_entries, path = *exe] {
            refresh(path);
        });
    }
    system_calls.remove_legacy_run_value();
}

void MediaWindow::_set_startup_box(bool checked)
{
    {
        const QSignalBlocker quiet(startup_checkbox);
        startup_checkbox->setChecked(checked);
    }
    // Not a change the user asked for: only the settings window follows it.
    emit startup_box_set(checked);
}

void MediaWindow::toggle_startup(bool checked)
{
    if (platform_linux::is_linux(platform_name)) {
        _toggle_autostart_entry(checked);
        return;
    }
    if (platform_name != QLatin1String("win32")) {
        _set_startup_box(false);
        return;
    }
    const auto refuse = [this](const QString &text) {
        _set_startup_box(false);
        const auto guard = _modal();
        QMessageBox::warning(this, QStringLiteral("Notice"), text);
    };
    if (!system_calls.is_compiled())
        return refuse(QStringLiteral("Run at Startup only works in the compiled .exe version."));
    const std::optional<QString> exe = system_calls.program_file();
    if (!exe || !QFileInfo::exists(*exe))
        return refuse(QStringLiteral("Could not locate ORVO.exe, so Run at Startup was not changed."));

    if (!checked) {
        // The busy mark guards turning on only.
        if (const std::optional<QString> error = system_calls.remove_shortcut()) {
            logsetup::error(QStringLiteral("Could not remove the startup shortcut"), QStringLiteral("OSError: ") + *error);
            _set_startup_box(true);  // the shortcut is still there
            const auto guard = _modal();
            QMessageBox::critical(this, QStringLiteral("Startup Error"),
                                  QStringLiteral("Could not remove ORVO from Windows startup:\n") + *error);
            return;
        }
        _status(QStringLiteral("ORVO removed from Windows startup."));
        return;
    }

    if (_startup_busy)
        return;
    _startup_busy = true;
    startup_checkbox->setEnabled(false);
    _status(QStringLiteral("Adding ORVO to Windows startup..."));

    // The worker reports through a sender of its own, connected to the
    // bridge: Qt cuts that connection when the bridge goes with the window,
    // so a result that comes later is dropped without touching the window.
    auto sender = std::make_shared<Bridge>();
    connect(sender.get(), &Bridge::startup_done, _bridge, &Bridge::startup_done);
    QThread *thread = QThread::create([write = system_calls.write_shortcut, path = *exe, sender]() mutable {
        SystemChangeResult result;
        try {
            result = write(path);
        } catch (const std::exception &error) {
            result = {false, QString::fromLocal8Bit(error.what())};
        } catch (...) {
            result = {false, QStringLiteral("unknown error")};
        }
        emit sender->startup_done(result.ok, result.message);
        sender.reset();
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    sender->moveToThread(thread);
    sender.reset();
    thread->start();
    if (!thread->isRunning() && !thread->isFinished()) {
        delete thread;
        _on_startup_result(false, QStringLiteral("the worker thread could not be started"));
    }
}

void MediaWindow::_on_startup_result(bool ok, const QString &details)
{
    _startup_busy = false;
    startup_checkbox->setEnabled(true);
    if (ok) {
        _set_startup_box(true);
        _status(QStringLiteral("ORVO will now start when you sign in to Windows."));
        return;
    }
    logsetup::warning(QStringLiteral("Run at Startup failed: ") + details);
    _set_startup_box(false);
    _status(QStringLiteral("Run at Startup could not be turned on."));
    if (_closing)
        return;
    const auto guard = _modal();
    QMessageBox::warning(this, QStringLiteral("Run at Startup"),
                         QStringLiteral("Windows did not allow ORVO to add itself to startup, so nothing was changed."
                                        "\n\nThis can happen on school or office computers. Details were saved in "
                                        "orvo.log."));
}

void MediaWindow::_toggle_autostart_entry(bool checked)
{
    const QString entry = ui::LINUX_DESKTOP_FILE();
    if (!checked) {
        const SystemChangeResult removed = platform_linux::remove_autostart_entry(entry);
        if (!removed.ok) {
            _set_startup_box(true);
            _status(QStringLiteral("Could not stop ORVO starting when you sign in: ") + removed.message);
            return;
        }
        _status(QStringLiteral("ORVO will no longer start when you sign in."));
        return;
    }
    const std::optional<QString> exe = system_calls.program_file();
    if (!exe || !QFileInfo::exists(*exe)) {
        _set_startup_box(false);
        _status(QStringLiteral("Could not find the ORVO program, so nothing was changed."));
        return;
    }
    const SystemChangeResult written = platform_linux::install_autostart_entry(entry, *exe, paths::get_app_icon_path());
    if (!written.ok) {
        _set_startup_box(false);
        _status(QStringLiteral("Could not make ORVO start when you sign in: ") + written.message);
        return;
    }
    _status(QStringLiteral("ORVO will now start when you sign in."));
}
