// The playlist's context menu, copying paths and showing a file in its
// folder; moving rows and the background sort; the "+ Add Media" menu;
// saving and opening playlist files.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "core/numbers.h"
#include "core/pathrules.h"
#include "core/playlist_write.h"
#include "platform/platform_win.h"
#include "ui/filedialogs.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

const char SORT_THREAD_NAME[] = "orvo-sort";

QString count_text(qsizetype n)
{
    return numbers::group_thousands(static_cast<std::int64_t>(n));
}

// The words after "Playlist sorted" for each sort.
QString sorted_words(const QString &how)
{
    if (how == u"name")
        return QStringLiteral(" by name");
    if (how == u"folder")
        return QStringLiteral(" by folder");
    if (how == u"reverse")
        return QStringLiteral(" in reverse order");
    return QString();
}

}  // namespace

// ---- The playlist's context menu ----

void MediaWindow::show_playlist_menu(const QPoint &pos)
{
    QModelIndex index = playlist->indexAt(pos);
    if (!index.isValid())
        index = playlist->currentIndex();
    if (index.isValid()) {
        // A right-click inside a selection keeps it; elsewhere it selects the row.
        QItemSelectionModel *selection = playlist->selectionModel();
        if (selection && selection->isSelected(index))
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        else
            playlist->setCurrentIndex(index);
    }
    // The entries act on the files chosen now, wherever the list puts them
    // by the time one is chosen: a search that runs, a sort that ends or the
    // next track that starts while the menu is open moves the view's rows,
    // its selection and its current row.
    // One copy for every entry: a selection of the whole list is large.
    const auto chosen = std::make_shared<const ChosenRows>(_keep_rows(_selected_source_rows()));
    const std::size_t count = chosen->rows.size();
    const int src = index.isValid() ? model->source_row(index.row()) : -1;
    const ChosenRows clicked = _keep_rows(src >= 0 ? std::vector<int>{src} : std::vector<int>());
    const auto play = [this, clicked] {
        if (const std::vector<int> rows = _rows_now(clicked); !rows.empty()) {
            play_index(rows.front());
            _finish_search();
        }
    };
    const auto remove = [this, chosen] {
        if (const std::vector<int> rows = _rows_now(*chosen); !rows.empty())
            _remove_chosen(rows);
    };
    const auto delete_files = [this, chosen] {
        if (const std::vector<int> rows = _rows_now(*chosen); !rows.empty())
            _delete_chosen(rows);
    };

    QMenu *menu = _new_menu();
    if (index.isValid() && count > 1) {
        const QString n = QString::number(count);
        menu->addAction(QStringLiteral("Play"), this, play);
        menu->addSeparator();
        menu->addAction(QStringLiteral("Remove %1 items from list (Delete)").arg(n), this, remove);
        menu->addAction(QStringLiteral("Copy %1 file paths").arg(n), this, [this, chosen] {
            QStringList paths;
            for (const int row : _rows_now(*chosen))
                paths.push_back(store.path(row));
            _copy_paths(paths);
        });
        menu->addSeparator();
        menu->addAction(QStringLiteral("Delete %1 files... (Shift+Delete)").arg(n), this, delete_files);
        menu->addSeparator();
    } else if (index.isValid()) {
        // Bound to a copy of the path: these entries act on this file even
        // when it left the list while the menu was open.
        const std::optional<QString> path = src >= 0 ? std::optional<QString>(store.path(src)) : std::nullopt;
        menu->addAction(QStringLiteral("Play"), this, play);
        if (path && queue.contains(*path))
            menu->addAction(QStringLiteral("Remove from \"Play next\""), this, [this, p = *path] { _unqueue(p); });
        else
            menu->addAction(QStringLiteral("Play next"), this, [this, path] { queue_next(path); });
        menu->addSeparator();
        const bool movable = !model->filtered();
        const auto move = [this, clicked](int delta) {
            if (const std::vector<int> rows = _rows_now(clicked); !rows.empty())
                _move_row(rows.front(), delta);
        };
        QAction *up = menu->addAction(QStringLiteral("Move up"), this, [move] { move(-1); });
        QAction *down = menu->addAction(QStringLiteral("Move down"), this, [move] { move(1); });
        up->setEnabled(movable && src > 0);
        down->setEnabled(movable && src >= 0 && src < store.size() - 1);
        menu->addSeparator();
        menu->addAction(QStringLiteral("Remove from list (Delete)"), this, remove);
        menu->addAction(QStringLiteral("Show in folder"), this, [this, path] { show_in_folder(path); });
        menu->addAction(QStringLiteral("Copy file path"), this, [path] {
            QGuiApplication::clipboard()->setText(path.value_or(QString()));
        });
        menu->addSeparator();
        menu->addAction(QStringLiteral("Delete file... (Shift+Delete)"), this, delete_files);
        menu->addSeparator();
    }
    _fill_sort_menu(menu->addMenu(QStringLiteral("Sort the playlist")));
    menu->addAction(QStringLiteral("Add files..."), this, [this] { choose_files(); });
    menu->addAction(QStringLiteral("Add folder..."), this, [this] { choose_folder(); });
    if (!store.empty())
        menu->addAction(QStringLiteral("Clear the playlist"), this, [this] { clear_playlist(); });
    menu->popup(playlist->viewport()->mapToGlobal(pos));
}

void MediaWindow::_copy_selected_paths()
{
    QStringList paths;
    for (const int row : _selected_source_rows())
        paths.push_back(store.path(row));
    _copy_paths(paths);
}

void MediaWindow::_copy_paths(const QStringList &paths)
{
    QGuiApplication::clipboard()->setText(paths.join(QStringLiteral("\r\n")));
    _status(QStringLiteral("Copied %1 file paths").arg(paths.size()));
}

void MediaWindow::show_in_folder(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return;
    if (!QFileInfo::exists(*path)) {
        _status(QStringLiteral("That file is no longer there."));
        return;
    }
    // Windows: Explorer opens the folder with the file selected. Elsewhere,
    // or when Explorer does not start, the desktop opens the folder.
    if (platform_win::show_in_explorer(*path))
        return;
    const QString folder = pathrules::folder_name(*path).toString();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// ---- Moving rows and the background sort ----

void MediaWindow::_move_selected(int delta)
{
    const QModelIndex index = playlist->currentIndex();
    if (index.isValid())
        _move_row(model->source_row(index.row()), delta);
}

void MediaWindow::_move_row(int src, int delta)
{
    if (src < 0 || model->filtered())
        return;
    const int dst = src + delta;
    if (model->move_source(src, dst))
        playlist->setCurrentIndex(model->index(dst, 0));
}

void MediaWindow::_fill_sort_menu(QMenu *menu)
{
    menu->addAction(QStringLiteral("By name (2 before 10)"), this, [this] { sort_playlist(QStringLiteral("name")); });
    menu->addAction(QStringLiteral("By folder, then name"), this,
                    [this] { sort_playlist(QStringLiteral("folder")); });
    menu->addAction(QStringLiteral("Reverse the order"), this, [this] { sort_playlist(QStringLiteral("reverse")); });
    const bool can_sort = !store.empty() && !_sort_busy && !_scan_active && _pending.empty();
    for (QAction *action : menu->actions())
        action->setEnabled(can_sort);
}

namespace {

// Starts a worker whose result travels by its own sender (which then lives
// and ends on the worker); the thread deletes itself when done. False, and
// the thread gone, when no thread could be started.
bool start_worker(QThread *thread, const QString &name, std::shared_ptr<Bridge> sender)
{
    thread->setObjectName(name);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    sender->moveToThread(thread);
    sender.reset();
    thread->start();
    if (thread->isRunning() || thread->isFinished())
        return true;
    delete thread;
    return false;
}

}  // namespace

void MediaWindow::sort_playlist(const QString &how)
{
    if (store.empty() || _sort_busy)
        return;
    // The worker reads the rows through a snapshot and never sees the window;
    // it lays them out in their new order too, so that the window only swaps.
    auto paths = std::make_shared<const store::Snapshot>(store.snapshot());
    _sort_busy = true;
    _status(QStringLiteral("Sorting the playlist..."));

    // The worker's result travels by a sender of its own, connected to the
    // bridge: Qt cuts that connection when the bridge goes with the window,
    // so a late result is dropped without touching anything of the window.
    auto sender = std::make_shared<Bridge>();
    connect(sender.get(), &Bridge::sorted_ready, _bridge, &Bridge::sorted_ready);
    connect(sender.get(), &Bridge::rows_sorted, _bridge, &Bridge::rows_sorted);
    const quint64 version = paths->version();
    QThread *thread = QThread::create([paths, sender, version, how]() mutable {
        std::optional<QList<int>> order;
        std::shared_ptr<store::ReorderedRows> rows;
        try {
            order = ui::sort_order(*paths, how);
            if (std::optional<store::ReorderedRows> laid_out =
                    paths->reordered(std::span<const int>(order->constData(), std::size_t(order->size()))))
                rows = std::make_shared<store::ReorderedRows>(std::move(*laid_out));
        } catch (...) {
            logsetup::error(QStringLiteral("Sorting failed"), logsetup::error_report(std::current_exception()));
        }
        paths.reset();  // blocks the list no longer holds are freed here, not on the GUI thread
        if (rows)
            emit sender->rows_sorted(rows, how);
        else
            emit sender->sorted_ready(order, version, how);
        rows.reset();
        sender.reset();
    });
    if (!start_worker(thread, QString::fromLatin1(SORT_THREAD_NAME), std::move(sender))) {
        // No thread could be made: the sort ends as failed.
        logsetup::error(QStringLiteral("Sorting failed"), QStringLiteral("the sort thread could not be started\n"));
        _on_sorted_ready(std::nullopt, version, how);
    }
}

void MediaWindow::_on_sorted_ready(const std::optional<QList<int>> &order, quint64 version, const QString &how)
{
    _sort_busy = false;
    if (!order) {
        _status(QStringLiteral("The playlist could not be sorted (details in orvo.log)."));
        return;
    }
    if (!model->reorder(std::span<const int>(order->constData(), static_cast<std::size_t>(order->size())),
                        version)) {
        _status(QStringLiteral("The playlist changed while sorting - please sort again."));
        return;
    }
    _show_sorted(how);
}

void MediaWindow::_on_rows_sorted(const std::shared_ptr<store::ReorderedRows> &rows, const QString &how)
{
    _sort_busy = false;
    if (!rows || !model->take_reordered(*rows)) {
        _status(QStringLiteral("The playlist changed while sorting - please sort again."));
        return;
    }
    // The old rows came back in `rows`: tens of megabytes, freed elsewhere.
    auto spent = std::make_shared<store::ReorderedRows>(std::move(*rows));
    QThreadPool::globalInstance()->start([spent]() mutable { spent.reset(); });
    _show_sorted(how);
}

void MediaWindow::_show_sorted(const QString &how)
{
    const int cur = current_index();
    if (cur >= 0) {
        const int row = model->view_row(cur);
        if (row >= 0)
            playlist->scrollTo(model->index(row, 0));
    }
    _status(QStringLiteral("Playlist sorted") + sorted_words(how) + QLatin1Char('.'));
}

// ---- The "+ Add Media" menu ----

void MediaWindow::show_add_media_menu()
{
    QMenu *menu = _new_menu();
    menu->addAction(QStringLiteral("Add files...  (Ctrl+O)"), this, [this] { choose_files(); });
    menu->addAction(QStringLiteral("Add folder...  (Ctrl+Shift+O)"), this, [this] { choose_folder(); });
    menu->addAction(QStringLiteral("Open a playlist file (.m3u, .pls)..."), this, [this] { choose_playlist_file(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Save playlist as M3U..."), this, [this] { save_playlist_m3u(); });
    _fill_sort_menu(menu->addMenu(QStringLiteral("Sort the playlist")));
    menu->addSeparator();
    _fill_sleep_menu(menu->addMenu(QStringLiteral("Sleep timer")));
    QAction *contrast = menu->addAction(QStringLiteral("High contrast theme"));
    contrast->setCheckable(true);
    contrast->setChecked(_high_contrast);
    connect(contrast, &QAction::triggered, this, [this](bool checked) { set_high_contrast(checked); });
    menu->addAction(QStringLiteral("Settings...  (Ctrl+,)"), this, [this] { show_settings(); });
    menu->addAction(QStringLiteral("Help  (F1)"), this, [this] { show_help(); });
    menu->addAction(QStringLiteral("About ORVO"), this, [this] { show_about(); });
    menu->popup(add_media_button->mapToGlobal(QPoint(0, add_media_button->height())));
}

// ---- Saving and opening playlist files ----

QStringList MediaWindow::files_to_save()
{
    if (!model->filtered())
        return store.paths();
    QStringList files;
    const int shown = model->rowCount();
    files.reserve(shown);
    for (int row = 0; row < shown; ++row)
        files.push_back(store.path(model->source_row(row)));
    return files;
}

void MediaWindow::save_playlist_m3u()
{
    if (store.empty()) {
        _status(QStringLiteral("The playlist is empty - nothing to save."));
        return;
    }
    if (!_pending.empty() || _scan_active) {
        _status(QStringLiteral("Still adding files - please wait until loading has finished, then save."));
        return;
    }
    // What is saved matches the search box, also when its search has not run yet.
    if (_filter_timer->isActive()) {
        _filter_timer->stop();
        _apply_filter();
    }
    const bool filtered = model->filtered();
    const int count = filtered ? model->rowCount() : store.size();
    if (count == 0) {
        _status(QStringLiteral("Nothing is shown in the playlist - nothing to save."));
        return;
    }
    const QString title =
        filtered ? QStringLiteral("Save the %1 items shown (search or filter is on) as a playlist").arg(count_text(count))
                 : QStringLiteral("Save Playlist");
    const QString suggested = QDir::homePath() + QStringLiteral("/Music/ORVO-playlist.m3u8");
    QString path;
    {
        const auto guard = _modal();
        path = filedialogs::save_file(this, title, suggested, QStringLiteral("Playlist (*.m3u8 *.m3u)"));
    }
    if (path.isEmpty())
        return;
    const QString name = ui::playlist_save_name(path);
    // The dialog asked about the name as typed; a name completed here that
    // belongs to an existing file is asked about before it is replaced.
    if (name != path && QFileInfo::exists(name)) {
        const auto guard = _modal();
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, QStringLiteral("Save Playlist"),
            QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(pathrules::base_name(name)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }

    // The file is written on a thread of its own from a snapshot of the
    // rows (the rows shown, under a filter); the window hears of the result.
    // Its sender goes with the thread: a result for a window that went
    // meanwhile finds no receiver.
    const store::Snapshot list = store.snapshot();
    auto rows = filtered ? std::make_shared<const std::vector<int>>(model->shown_rows()) : nullptr;
    _save_notes.insert(name, SaveNote{filtered, store.size(), _removed_played_count});
    ++_saves_running;
    _status(QStringLiteral("Saving the playlist..."));
    auto sender = std::make_shared<Bridge>();
    connect(sender.get(), &Bridge::playlist_saved, _bridge, &Bridge::playlist_saved);
    QThread *thread = QThread::create([list, rows, name, sender]() mutable {
        media::WriteResult written;
        try {
            written = media::write_playlist_file(name, list, rows.get());
        } catch (...) {
            logsetup::error(QStringLiteral("Saving a playlist failed"),
                            logsetup::error_report(std::current_exception()));
            written = {false, QStringLiteral("Something went wrong while writing the file."), 0};
        }
        const qint64 given = rows ? qint64(rows->size()) : qint64(list.size());
        rows.reset();
        emit sender->playlist_saved(name, written.ok ? QString() : written.error, given, written.left_out);
        sender.reset();
    });
    _save_threads.removeAll(nullptr);
    _save_threads << thread;
    if (!start_worker(thread, QStringLiteral("orvo-save"), std::move(sender)))
        _on_playlist_saved(name, QStringLiteral("No thread could be started to write it."), count, 0);
}

void MediaWindow::_on_playlist_saved(const QString &name, const QString &error, qint64 rows, qint64 left_out)
{
    _saves_running = std::max(0, _saves_running - 1);
    const SaveNote note = _save_notes.take(name);
    if (!error.isEmpty()) {
        logsetup::error(QStringLiteral("Could not save playlist %1").arg(name), error);
        _status(QStringLiteral("The playlist could not be saved."));
        const auto guard = _modal();
        QMessageBox::warning(this, QStringLiteral("Save Playlist"), QStringLiteral("Could not save the playlist:\n") + error);
        return;
    }
    QString text = QStringLiteral("Saved %1 items to %2").arg(count_text(rows - left_out), pathrules::base_name(name));
    if (note.filtered)
        text += QStringLiteral(" (only what is shown, of %1)").arg(count_text(note.list_rows));
    if (note.removed_played != 0)
        text += QStringLiteral(" (items already played and removed are not included)");
    if (left_out == 1)
        text += QStringLiteral("; 1 file left out (its name holds a line break)");
    else if (left_out > 1)
        text += QStringLiteral("; %1 files left out (their names hold a line break)").arg(count_text(left_out));
    _status(text);
}

void MediaWindow::choose_playlist_file()
{
    QString path;
    {
        const auto guard = _modal();
        path = filedialogs::open_file(this, QStringLiteral("Open Playlist"), QString(),
                                      QStringLiteral("Playlists (*.m3u *.m3u8 *.pls)"));
    }
    if (!path.isEmpty())
        scan_targets({path});
}
