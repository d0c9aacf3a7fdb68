// Releasing the playing file for a question, and deleting files to the bin
// or for good.
//
// A deletion runs nested event loops (its question, and the wait for the
// engine to let go of the file) in which queued signals still arrive: scan
// batches, a finished sort, files from a second start. So it keeps paths,
// never rows, and looks the rows up again after each loop.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "core/media.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int IDLE_CHECK_MS = 30;
// The questions name at most this many files, the error box as many paths.
constexpr qsizetype NAMES_SHOWN = 5;

QString number(qsizetype n)
{
    return QString::number(n);  // plain digits: counts of files, not of rows
}

QString screen_name(const QString &path)
{
    return media::screen_text(store::PlaylistStore::name_of(path));
}

// "\n... and N more" when `total` is above what a list shows.
QString more_than_shown(qsizetype total)
{
    return total > NAMES_SHOWN ? QStringLiteral("\n... and ") + number(total - NAMES_SHOWN) + QStringLiteral(" more")
                               : QString();
}

bool file_exists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Held over a deletion from its question on: a close that comes meanwhile
// waits for its end, so that the engine is never ended under it; it is made
// again afterwards. Taking it pauses playback for the question and keeps
// what the question and the way back need.
class DeleteRoad
{
public:
    explicit DeleteRoad(MediaWindow &w) : _w(w)
    {
        ++_w._delete_depth;
        was_fullscreen = _w._is_fullscreen;
        was_playing = _w._pause_for_question();
        _w.video->setMouseTracking(true);
    }
    DeleteRoad(const DeleteRoad &) = delete;
    DeleteRoad &operator=(const DeleteRoad &) = delete;
    ~DeleteRoad()
    {
        if (--_w._delete_depth > 0 || !std::exchange(_w._close_held, false))
            return;
        MediaWindow *w = &_w;
        QTimer::singleShot(0, w, [w] { w->close(); });
    }

    bool was_fullscreen = false;
    bool was_playing = false;

private:
    MediaWindow &_w;
};

// The wait cursor over the system calls, taken back on every way out.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The question: true for Yes. Enter answers No, the default button.
bool ask(MediaWindow &w, const QString &title, const QString &message, const QString &yes_text,
         bool was_fullscreen)
{
    bool accepted = false;
    {
        const auto guard = w._modal();
        auto *dialog = new CustomConfirmDialog(&w, title, message, yes_text);
        dialog->setModal(true);
        accepted = dialog->exec() == QDialog::Accepted;
        dialog->deleteLater();
    }
    if (was_fullscreen)
        w.video->setFocus();
    return accepted;
}

// Playback goes on after the question when it ran before it, unless the
// window is to close: the place the user left it at is the one kept.
void resume_after_question(MediaWindow &w, bool was_playing)
{
    if (!was_playing || !w.player || w._close_held)
        return;
    w._set_mpv_pause(false);
    w._set_play_ui(true);
}

// Stops the engine on the playing file and waits until it has let go of it;
// answers the position it was at, when that could be read.
std::optional<double> release_playing_file(MediaWindow &w)
{
    std::optional<double> kept;
    const player::Read<double> pos = player::get_double(w.player, QStringLiteral("time-pos"));
    std::optional<QString> error = pos.error;
    if (!error) {
        kept = pos.value;
        error = player::command(w.player, {QStringLiteral("stop")}).error;
    }
    if (error)
        logsetup::error(QStringLiteral("Could not stop playback before delete"), *error);
    w._wait_until_idle();
    return kept;
}

// The playing file was not deleted: it comes back at its place, paused again
// when it was paused. Not when it left the list, or another file became the
// playing one during the wait.
void take_back(MediaWindow &w, int row, bool was_playing, std::optional<double> kept)
{
    if (row < 0 || row != w.current_index())
        return;
    if (!was_playing && (!kept || *kept == 0))
        return;  // paused at the very start, or no place known: it stays stopped
    w.play_index(row, false, kept);
    if (!was_playing) {
        w._set_mpv_pause(true);
        w._set_play_ui(false);
    }
}

// The owner of any dialog the system shows; 0 when the window has none.
quintptr window_handle(const MediaWindow &w)
{
    return quintptr(w.internalWinId());
}

bool has_bin_for(const MediaWindow &w, const QString &path)
{
    return w.system_calls.recycle_bin_available(path);
}

DeleteResult delete_one(const MediaWindow &w, const QString &path, bool permanent, quintptr hwnd)
{
    return w.system_calls.send_to_recycle_bin(path, permanent, hwnd);
}

// The question for several files: title, message and the Yes button.
struct Question {
    QString title;
    QString message;
    QString yes_text;
};

Question several_files_question(qsizetype n, qsizetype without_bin, const QString &names)
{
    const QString &bin = ui::BIN();
    if (without_bin == 0)
        return {QStringLiteral("Delete ") + number(n) + QStringLiteral(" Files"),
                QStringLiteral("Send these ") + number(n) + QStringLiteral(" files to the ") + bin
                    + QStringLiteral("?\n\n") + names + QStringLiteral("\n\nYou can restore them from the ") + bin
                    + QStringLiteral(" later."),
                QStringLiteral("Yes, to ") + bin};
    const bool all = without_bin == n;
    const QString which = all ? QStringLiteral("These ") + number(n) + QStringLiteral(" files are")
                              : number(without_bin) + QStringLiteral(" of these ") + number(n)
                                    + QStringLiteral(" files are");
    const QString others = all ? QString() : QStringLiteral(" The others go to the ") + bin + QStringLiteral(".");
    const QString title = QStringLiteral("Delete ") + number(n)
                          + (all ? QStringLiteral(" Files Permanently?") : QStringLiteral(" Files?"));
    return {title,
            which + QStringLiteral(" on a drive with no ") + bin
                + QStringLiteral(" (for example a USB stick, memory card or network drive). They will be deleted "
                                 "PERMANENTLY and cannot be restored.")
                + others + QStringLiteral("\n\n") + names + QStringLiteral("\n\nDelete them anyway?"),
            QStringLiteral("Yes, delete")};
}

}  // namespace

// ---- Pausing and releasing the engine ----------------------------------------------------

void MediaWindow::_set_mpv_pause(bool value)
{
    if (!player)
        return;
    if (player::set_property(player, QStringLiteral("pause"), value).ok())
        return;
    const player::CallResult again = player::set_property(player, QStringLiteral("pause"), value);
    if (!again.ok())
        logsetup::write(logsetup::Level::Debug, QStringLiteral("pause failed"), *again.error);
}

bool MediaWindow::_pause_for_question()
{
    if (!player)
        return false;
    const player::Read<bool> paused = player::get_flag(player, QStringLiteral("pause"));
    const player::Read<bool> idle = player::get_flag(player, QStringLiteral("idle-active"));
    if (paused.failed() || idle.failed()) {
        logsetup::error(QStringLiteral("Could not pause before delete"),
                        paused.error.value_or(idle.error.value_or(QString())));
        return false;
    }
    const bool playing = !paused.value.value_or(true) && !idle.value.value_or(true);
    if (playing)
        _set_mpv_pause(true);
    return playing;
}

void MediaWindow::_wait_until_idle(int timeout_ms)
{
    if (!player)
        return;
    const double deadline = monotonic() + timeout_ms / 1000.0;
    // A property that cannot be read counts as idle: there is nothing to wait for.
    const auto idle = [this] {
        if (!player)
            return true;
        const player::Read<bool> read = _read_idle();
        return read.failed() || read.value.value_or(false);
    };
    if (idle())
        return;
    // Painting, timers and queued signals go on; clicks and keys wait for the end.
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(IDLE_CHECK_MS);
    connect(&tick, &QTimer::timeout, &loop, [&] {
        if (idle() || monotonic() >= deadline)
            loop.quit();
    });
    tick.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    tick.stop();
}

// ---- Deleting one file ---------------------------------------------------------------------

void MediaWindow::delete_selected_file()
{
    _delete_chosen(_selected_source_rows());
}

void MediaWindow::_delete_chosen(const std::vector<int> &rows)
{
    if (rows.empty()) {
        const auto guard = _modal();
        QMessageBox::warning(this, QStringLiteral("Delete File"),
                             QStringLiteral("Please select a file in the playlist to delete."));
        return;
    }
    if (rows.size() > 1) {
        _delete_files(rows);
        return;
    }
    int src = rows.front();
    const QString path = src < store.size() ? store.path(src) : QString();
    if (!file_exists(path)) {
        _status(QStringLiteral("File no longer exists."));
        return;
    }

    const DeleteRoad road(*this);
    const bool has_bin = has_bin_for(*this, path);
    const QString name = screen_name(path);
    const QString &bin = ui::BIN();
    const bool accepted =
        has_bin ? ask(*this, QStringLiteral("Delete File"),
                      QStringLiteral("Send this file to the ") + bin + QStringLiteral("?\n\n") + name
                          + QStringLiteral("\n\nYou can restore it from the ") + bin + QStringLiteral(" later."),
                      QStringLiteral("Yes, to ") + bin, road.was_fullscreen)
                : ask(*this, QStringLiteral("Delete File Permanently?"),
                      QStringLiteral("This drive has no ") + bin
                          + QStringLiteral(" (for example a USB stick, memory card or network drive).\n\nThe file "
                                           "will be deleted PERMANENTLY and cannot be restored:\n\n")
                          + name + QStringLiteral("\n\nDelete it anyway?"),
                      QStringLiteral("Yes, delete"), road.was_fullscreen);
    if (!accepted) {
        resume_after_question(*this, road.was_playing);
        return;
    }

    src = store.index_of(path, src);
    if (src < 0) {
        _status(QStringLiteral("The selected file is no longer in the playlist."));
        resume_after_question(*this, road.was_playing);
        return;
    }
    // Read only now: the media keys may have changed the track during the question.
    const bool is_currently_playing = src == current_index();
    std::optional<double> kept;
    if (is_currently_playing && player)
        kept = release_playing_file(*this);

    _status(QStringLiteral("Deleting..."));
    const quintptr hwnd = window_handle(*this);
    DeleteResult result = DeleteResult::Failed;
    {
        const WaitCursor wait;
        result = delete_one(*this, path, !has_bin, hwnd);
    }

    // The wait ran queued signals too (a sort may have moved the row): the
    // row is the one that holds the path now.
    const int row = store.index_of(path, src);
    const bool still_current = row >= 0 && row == current_index();
    if (result == DeleteResult::Ok) {
        if (row >= 0)
            model->remove_source(row);
        if (queue.removeAll(path) > 0)
            model->refresh_all();  // the marks of the files queued after it move up
        _update_playlist_count();
        _status(has_bin ? QStringLiteral("File sent to ") + bin + QStringLiteral(": ") + name
                        : QStringLiteral("File deleted permanently: ") + name,
                true);
        if (still_current)
            _after_current_removed(row);
        else if (!is_currently_playing)
            resume_after_question(*this, road.was_playing);
        return;
    }
    if (result == DeleteResult::Cancelled) {
        _status(QStringLiteral("Not deleted: ") + name);
    } else {
        _status(QStringLiteral("Could not delete: ") + name);
        const auto guard = _modal();
        QMessageBox::critical(this, QStringLiteral("Delete Error"),
                              QStringLiteral("Could not delete this file. It was not changed:\n") + path);
    }
    if (is_currently_playing)
        take_back(*this, row, road.was_playing, kept);
    else
        resume_after_question(*this, road.was_playing);
}

// ---- Deleting several files ------------------------------------------------------------------

void MediaWindow::_delete_files(const std::vector<int> &rows)
{
    QStringList paths;
    QHash<QString, int> first_row;  // where each path was, the hint for finding it again
    for (const int row : rows) {
        const QString path = row >= 0 && row < store.size() ? store.path(row) : QString();
        if (file_exists(path)) {
            paths << path;
            first_row.insert(path, row);
        }
    }
    if (paths.isEmpty()) {
        _status(QStringLiteral("These files no longer exist."));
        return;
    }

    const DeleteRoad road(*this);
    const qsizetype n = paths.size();
    QSet<QString> no_bin;
    for (const QString &path : std::as_const(paths)) {
        if (!has_bin_for(*this, path))
            no_bin.insert(path);
    }
    QStringList shown;
    for (const QString &path : paths.first(std::min(n, NAMES_SHOWN)))
        shown << store::PlaylistStore::name_of(path);
    const QString names = media::screen_text(shown.join(u'\n')) + more_than_shown(n);

    const Question question = several_files_question(n, no_bin.size(), names);
    if (!ask(*this, question.title, question.message, question.yes_text, road.was_fullscreen)) {
        resume_after_question(*this, road.was_playing);
        return;
    }

    // Read only now: the media keys may have changed the track during the question.
    const std::optional<QString> playing_path = current_path();
    const bool playing_hit = playing_path && paths.contains(*playing_path);
    std::optional<double> kept;
    if (playing_hit && player)
        kept = release_playing_file(*this);

    _status(QStringLiteral("Deleting ") + number(n) + QStringLiteral(" files..."));
    const quintptr hwnd = window_handle(*this);
    QStringList deleted;
    QStringList failed;
    bool cancelled = false;
    {
        const WaitCursor wait;
        for (const QString &path : std::as_const(paths)) {
            const DeleteResult result = delete_one(*this, path, no_bin.contains(path), hwnd);
            if (result == DeleteResult::Ok) {
                deleted << path;
            } else if (result == DeleteResult::Cancelled) {
                cancelled = true;
                break;  // the files after it are not tried
            } else {
                failed << path;
            }
        }
    }

    // The list may have changed during the question and the wait: each row is
    // looked up afresh. The old row is only a hint, checked before it is
    // trusted, so a long list is not walked once per deleted file.
    std::vector<int> gone;
    for (const QString &path : std::as_const(deleted)) {
        if (const int row = store.index_of(path, first_row.value(path, -1)); row >= 0)
            gone.push_back(row);
    }
    if (!gone.empty())
        _remove_rows(gone, false);  // goes on with the next track when the playing row went

    if (playing_hit && !deleted.contains(*playing_path))
        take_back(*this, store.index_of(*playing_path), road.was_playing, kept);
    else if (!playing_hit)
        resume_after_question(*this, road.was_playing);

    const qsizetype to_bin = std::count_if(deleted.cbegin(), deleted.cend(),
                                           [&no_bin](const QString &path) { return !no_bin.contains(path); });
    const qsizetype permanent = deleted.size() - to_bin;
    QStringList parts;
    if (to_bin > 0)
        parts << number(to_bin) + QStringLiteral(" sent to the ") + ui::BIN();
    if (permanent > 0)
        parts << number(permanent) + QStringLiteral(" deleted permanently");
    if (cancelled)
        parts << number(n - deleted.size() - failed.size()) + QStringLiteral(" not deleted (cancelled)");
    if (!failed.isEmpty())
        parts << number(failed.size()) + QStringLiteral(" could not be deleted");
    _status(QStringLiteral("Files: ") + parts.join(QStringLiteral(", ")), true);

    if (!failed.isEmpty()) {
        const auto guard = _modal();
        QMessageBox::critical(this, QStringLiteral("Delete Error"),
                              QStringLiteral("Could not delete ") + number(failed.size())
                                  + QStringLiteral(" of the files. They were not changed:\n\n")
                                  + failed.first(std::min(failed.size(), NAMES_SHOWN)).join(u'\n')
                                  + more_than_shown(failed.size()));
    }
}
