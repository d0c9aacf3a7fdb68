// Main window core: construction in its fixed order, the playing-row
// properties, the first size on the screen and the single-instance channel.
#include "ui/mainwindow.h"

#include "core/orvo.h"
#include "core/paths.h"
#include "platform/platform_win.h"
#include "ui/playlist_model.h"
#include "ui/pointer_leave.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSplitter>
#include <QTimer>

MediaWindow::MediaWindow(double scale, QWidget *parent) : QMainWindow(parent), running_scale(scale)
{
    setWindowTitle(QStringLiteral("%1 %2").arg(QLatin1String(orvo::APP_TITLE), QLatin1String(orvo::VERSION)));
    setAcceptDrops(true);
    // By Tab only: Qt gives a click on a tab-only button to its nearest
    // ancestor that takes the focus by click, and the window would then take
    // it away from the search box or the list.
    setFocusPolicy(Qt::TabFocus);
    if (const QString icon = paths::get_app_icon_path(); !icon.isEmpty())
        setWindowIcon(QIcon(icon));

    settings = settings::effective_settings(json::Value(settings::load_settings()));

    model = new PlaylistModel(&store, this);
    model->set_queued([this](const QString &path) { return _queue_position(path); });

    _high_contrast = settings::wanted_high_contrast(settings, system_high_contrast());
    // The playing row takes the look's accent from the start, not only after a switch.
    model->set_accent(QColor(theme::accent(_high_contrast)));
    _video_size = settings.video_size;

    const auto make_timer = [this](int interval, bool single_shot, void (MediaWindow::*slot)()) {
        auto *timer = new QTimer(this);
        if (interval >= 0)
            timer->setInterval(interval);
        timer->setSingleShot(single_shot);
        connect(timer, &QTimer::timeout, this, slot);
        return timer;
    };
    _sleep_timer = make_timer(-1, true, &MediaWindow::_sleep_timer_fired);
    _sleep_tip_timer = make_timer(20000, false, &MediaWindow::_update_sleep_button);
    _fade_timer = make_timer(1000, false, &MediaWindow::_apply_sleep_fade);

    _bridge = new Bridge(this);
    connect(_bridge, &Bridge::startup_done, this, &MediaWindow::_on_startup_result);
    connect(_bridge, &Bridge::sorted_ready, this, &MediaWindow::_on_sorted_ready);
    connect(_bridge, &Bridge::rows_sorted, this, &MediaWindow::_on_rows_sorted);
    connect(_bridge, &Bridge::playlist_saved, this, &MediaWindow::_on_playlist_saved);

    if (settings.resume_long_files)
        _positions = settings::load_positions();
    else
        settings::forget_positions();  // no place outlives the option being off
    for (const char *name : logic::PICTURE_PROPERTIES)
        _picture[QLatin1String(name)] = 0;
    for (const QString &kind : sync_kinds())
        _sync[kind] = 0.0;
    track_timer = make_timer(250, false, &MediaWindow::_poll_player_metrics);
    hide_timer = make_timer(3000, false, &MediaWindow::_hide_fullscreen_overlays);
    _fs_cursor_timer = make_timer(200, false, &MediaWindow::_poll_fs_cursor);
    // Every start sets the search's wait first (it grows with the list).
    _filter_timer = make_timer(180, true, &MediaWindow::_apply_filter);
    // One timer drives the insert pump, so stopping it (clearing the list)
    // leaves no turn queued and a new batch never starts a second chain.
    _chunk_timer = make_timer(0, true, &MediaWindow::_add_next_chunk);
    _settle_timer = make_timer(0, true, &MediaWindow::_settle_list);
    _error_retry_timer = make_timer(700, true, &MediaWindow::_retry_after_error);

    // Each step needs the one before: the engine draws into the video surface
    // the tree makes, the settings reach widgets and engine, the first size
    // splits the splitter.
    _build_ui();
    _setup_shortcuts();
    _init_player();
    _apply_settings();
    _size_to_screen();
    // Once on its screen: "always" enlarges the start screen from the start.
    _apply_tv_mode();

    welcome_widget->show();
    welcome_widget->raise();

    QTimer::singleShot(0, this, &MediaWindow::_sync_video_overlays);
    QTimer::singleShot(0, this, &MediaWindow::_update_bar_mode);
    QTimer::singleShot(400, this, &MediaWindow::_start_media_controls);
    installEventFilter(this);
    // Pop-ups that leave a widget looking hovered are put right app-wide:
    // the settings window's drop-downs too.
    pointer_leave::install(qApp);
    search_edit->installEventFilter(this);
    playlist->installEventFilter(this);
    QTimer::singleShot(100, this, &MediaWindow::_initial_focus);
}

MediaWindow::~MediaWindow()
{
    // The settings window goes while the window is whole: its closing handler uses the window.
    delete _settings_dialog.data();
    _remove_event_filters();
    _end_player();  // a window destroyed without a close still ends its engine first
    // Scanners belong to no parent: stop them all first, then wait for each.
    QList<scanner::FolderScanner *> scanners = std::exchange(_old_scanners, {});
    if (scanner)
        scanners << std::exchange(scanner, nullptr);
    for (scanner::FolderScanner *walk : scanners)
        walk->requestInterruption();
    qDeleteAll(scanners);
}

QStringList MediaWindow::files() const
{
    return store.paths();
}

int MediaWindow::current_index() const
{
    return model->current();
}

void MediaWindow::set_current_index(int row)
{
    model->set_current(row);
}

std::optional<QString> MediaWindow::current_path() const
{
    const int row = current_index();
    if (row < 0 || row >= store.size())
        return std::nullopt;
    return store.path(row);
}

int MediaWindow::_queue_position(const QString &path) const
{
    const qsizetype place = queue.indexOf(path);
    return place < 0 ? 0 : int(place) + 1;
}

void MediaWindow::_size_to_screen()
{
    QScreen *screen = this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen || !splitter) {
        resize(ui::WINDOW_FALLBACK_W, ui::WINDOW_FALLBACK_H);
        return;
    }
    const ui::FirstPlacement place = ui::first_placement(screen->availableGeometry());
    resize(place.geometry.size());
    move(place.geometry.topLeft());
    splitter->setSizes(place.split);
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
