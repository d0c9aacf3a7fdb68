// Main window core: construction, status line, the channel and closing.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "core/media.h"
#include "core/orvo.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>

MediaWindow::MediaWindow(double scale, QWidget *parent)
    : QMainWindow(parent), running_scale(scale),
      settings(settings::effective_settings(json::Value(settings::load_settings())))
{
    setWindowTitle(QStringLiteral("%1 %2").arg(QLatin1String(orvo::APP_TITLE), QLatin1String(orvo::VERSION)));
    status_label = new QLabel(this);
    status_label->setObjectName(QStringLiteral("statusLabel"));
    status_label->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(status_label, 1);
    _bridge = new Bridge(this);
    if (settings.resume_long_files) {
        _positions = settings::load_positions();
    } else {
        settings::forget_positions();
    }
    resize(1200, 700);
    _init_player();
}

MediaWindow::~MediaWindow()
{
    _end_player();  // a window destroyed without a close still ends its engine first
}

void MediaWindow::_status(const QString &text, bool announce)
{
    // Qt 6.4 has no screen-reader announcements: `announce` shows the text only.
    Q_UNUSED(announce);
    if (status_label)
        status_label->setText(media::screen_text(text));
}

std::optional<QString> MediaWindow::current_path() const
{
    if (current_index < 0 || current_index >= store.size())
        return std::nullopt;
    return store.path(current_index);
}

void MediaWindow::notify_error(const QString &text)
{
    if (_closing)
        return;
    _status(text);
}

void MediaWindow::attach_ipc_server(PathListSource *server)
{
    ipc_server = server;
    if (!server || !server->listening()) {
        status_label->setText(
            QStringLiteral("Note: opening files by double-click may not reach this window until ORVO is restarted."));
        return;
    }
    server->set_receiver([this](const QStringList &paths) { open_external(paths); });
}

bool MediaWindow::any_scan_running() const
{
    return false;  // no folder scan runs in this window yet
}

void MediaWindow::closeEvent(QCloseEvent *event)
{
    if (!_closing) {
        _remember_position();
        settings::save_settings_at_close(settings.volume, settings.shuffle, settings.remove_played);
        _closing = true;
        // Last, and before the native video window goes: an engine whose
        // window is gone meets an X error that ends the process.
        _end_player();
    }
    event->accept();
}
