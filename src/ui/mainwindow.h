// The main window: one class whose methods live in mainwindow_*.cpp by concern.
#pragma once

#include "core/handover.h"
#include "core/settings.h"

#include <QMainWindow>
#include <QStringList>

#include <mpv/client.h>

#include <utility>
#include <vector>

class QLabel;

class MediaWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MediaWindow(double running_scale = 1.0, QWidget *parent = nullptr);
    ~MediaWindow() override;

    // ---- Start-up and the status line (mainwindow_core.cpp) ----
    // Shows `text` in the status line unless the window is closing.
    void notify_error(const QString &text);
    // Connects the single-instance channel: lists that waited arrive now.
    void attach_ipc_server(PathListSource *server);
    // Whether a folder scan still runs.
    bool any_scan_running() const;

    // ---- Files handed over from outside (mainwindow_external.cpp) ----
    void open_external(QStringList paths, int wait_ms = 250);

    // ---- Playlist handling (mainwindow_playlist.cpp) ----
    void set_playlist_panel(bool visible, bool automatic = false);
    void restore_last_playlist();
    // Hands targets (files, folders, playlist files) to the scan queue;
    // `external` plays the first file found.
    void scan_targets(const QStringList &paths, bool external);

    // ---- State ----
    double running_scale = 1.0;
    settings::EffectiveSettings settings;
    bool _restart_requested = false;
    PathListSource *ipc_server = nullptr;
    // The engine handle; none before creation and after a failed one.
    mpv_handle *player = nullptr;
    QLabel *status_label = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void _status(const QString &text);
    void _drain_external();
    void _bring_to_front();
    bool _engine_busy() const;

    bool _closing = false;
    // Files handed over from outside, waiting for their drain.
    QStringList _ext_queue;
    bool _ext_add_only = false;
    double _last_ext_time = -1e9;
    // Targets waiting for the folder scan, each with its "play the first file" flag.
    std::vector<std::pair<QStringList, bool>> _scan_queue;
    bool _playlist_visible = true;
    bool _playlist_auto_hidden = false;
};
