// The commands that open the help, About and settings windows, the plain
// setters of the settings window, the restart for a new interface size, and
// what the settings window reads of the window.
#include "ui/mainwindow.h"

#include "platform/platform_linux.h"
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QPointer>

#include <cmath>
#include <memory>

namespace {

// Runs `dialog` modally inside the window's modal guard, then lets it go.
// The guard is left however the run ends.
void run_modal(std::unique_ptr<MediaWindow::ModalGuard> guard, QDialog *dialog)
{
    const QPointer<QDialog> alive(dialog);
    dialog->exec();
    if (alive)
        alive->deleteLater();
    guard.reset();
}

}  // namespace

void MediaWindow::show_help()
{
    auto guard = _modal();
    run_modal(std::move(guard), new HelpDialog(this, 0, platform_linux::is_linux(platform_name)));
}

void MediaWindow::show_shortcuts()
{
    auto guard = _modal();
    run_modal(std::move(guard), new HelpDialog(this, 1, platform_linux::is_linux(platform_name)));
}

void MediaWindow::show_about()
{
    auto guard = _modal();
    run_modal(std::move(guard), new AboutDialog(this, dialogs::describe_engine(player)));
}

QDialog *MediaWindow::show_settings()
{
    if (_is_fullscreen)
        _on_fs_activity();
    if (_settings_dialog) {
        _settings_dialog->showNormal();
        _settings_dialog->raise();
        _settings_dialog->activateWindow();
        return _settings_dialog.data();
    }

    // Entered for the whole life of the settings window, and left once: on
    // `finished` or on `destroyed`, whichever comes first.
    auto held = std::make_shared<std::unique_ptr<ModalGuard>>(_modal());
    auto *dialog = new SettingsDialog(*this, platform_linux::is_linux(platform_name));
    dialog->setModal(false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Runs on the first of the two signals only. Until it has run no other
    // settings window can open, so the one the window holds is this one: it
    // is let go without looking at it (on `destroyed` it is half gone, and
    // even reading the typed pointer would cast it).
    const auto closed = [this, held] {
        if (!*held)
            return;  // the other signal came first
        held->reset();
        _settings_dialog.clear();
        if (_is_fullscreen && !_closing && video)
            video->setFocus();
    };
    connect(dialog, &QDialog::finished, this, closed);
    connect(dialog, &QObject::destroyed, this, closed);

    _settings_dialog = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

namespace {

// `current` with `key` set to `value` and validated as at start.
settings::EffectiveSettings with_member(const settings::EffectiveSettings &current, const QString &key,
                                        const json::Value &value)
{
    json::Object members = settings::to_object(current);
    members.set(key, value);
    return settings::effective_settings(json::Value(std::move(members)));
}

}  // namespace

void MediaWindow::set_simple_setting(const QString &key, const json::Value &value)
{
    settings = with_member(settings, key, value);
    _save_setting(key, value);
}

void MediaWindow::save_ui_scale(std::optional<double> value)
{
    const json::Value stored = value ? json::Value(*value) : json::Value(QStringLiteral("auto"));
    settings = with_member(settings, QStringLiteral("ui_scale"), stored);
    _save_setting(QStringLiteral("ui_scale"), stored);
    // The size on screen stays: it is chosen before the application starts.
    if (std::abs(resolve_ui_scale(value) - running_scale) > 0.01)
        _status(QStringLiteral("Interface size saved. It changes when ORVO restarts (Settings > Apply now)."));
}

void MediaWindow::restart_for_new_size()
{
    // The start-up code sees the mark after the event loop and starts a new copy.
    _restart_requested = true;
    close();
}

// ---- What the settings window reads ----------------------------------------------------------

QWidget *MediaWindow::as_widget()
{
    return this;
}

const settings::EffectiveSettings &MediaWindow::window_settings() const
{
    return settings;
}

bool MediaWindow::high_contrast_in_use() const
{
    return _high_contrast;
}

QCheckBox *MediaWindow::startup_box()
{
    return startup_checkbox;
}

void MediaWindow::follow_startup_box(QObject *context, std::function<void(bool)> follow)
{
    connect(this, &MediaWindow::startup_box_set, context, std::move(follow));
}

QCheckBox *MediaWindow::remove_played_box()
{
    return remove_played_checkbox;
}
