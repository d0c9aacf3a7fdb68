// The planned next track with its gapless prefetch, and what follows when a
// track ends by itself.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>

namespace {

// Retries after a file that could not be played, in a row, before playback stops.
constexpr int ERROR_RETRY_LIMIT = 5;

void log_refusal(const QString &what, const player::CallResult &result)
{
    logsetup::write(logsetup::Level::Debug, what, result.error.value_or(QString()));
}

}  // namespace

qsizetype MediaWindow::_played_in_list() const
{
    // Over the played set, not the list: a round holds no more paths than
    // the list has rows, and most of a long list has not played yet.
    qsizetype played = 0;
    for (const QString &path : _played_paths)
        played += store.contains(path) ? 1 : 0;
    return played;
}

int MediaWindow::_shuffle_pick(QSet<QString> &played, int current) const
{
    const auto path_at = [this](qsizetype row) { return store.path(int(row)); };
    return int(logic::pick_shuffle_index(store.size(), path_at, played, current));
}

// ---- The planned next track ------------------------------------------------------------

std::optional<QString> MediaWindow::_planned_next_path()
{
    const int n = store.size();
    if (n == 0 || _sleep_end_of_track)
        return std::nullopt;
    const int cur = current_index();
    // Loop One plays the file again, before anything queued.
    if (_loop_mode == QLatin1String(logic::LOOP_ONE))
        return cur >= 0 && cur < n ? std::optional<QString>(store.path(cur)) : std::nullopt;
    // The queue goes first; paths that left the list are passed over, not dropped.
    for (const QString &queued : std::as_const(queue)) {
        if (store.contains(queued))
            return queued;
    }
    const bool loop_all = _loop_mode == QLatin1String(logic::LOOP_ALL);
    if (shuffle_enabled) {
        const bool all_played = _played_in_list() >= n;
        if (all_played && !loop_all)
            return std::nullopt;  // the end of the track stops
        // A copy: the pick may empty the set it is given.
        QSet<QString> played = all_played ? QSet<QString>() : _played_paths;
        const int row = _shuffle_pick(played, cur);
        if (row < 0 || row == cur)
            return std::nullopt;
        _planned_shuffle = store.path(row);
        return _planned_shuffle;
    }
    const int next = cur + 1;
    if (next >= n) {
        // A single row with Loop All is played again by a normal load.
        if (loop_all && n > 1)
            return store.path(0);
        return std::nullopt;
    }
    return store.path(next);
}

void MediaWindow::_prefetch_next()
{
    const bool appended = _gapless_next.has_value();
    _gapless_next.reset();
    _gapless_entry = 0;
    _planned_shuffle.reset();
    // Loop One hands the engine the playing file again also without gapless
    // playback: going on into it keeps the sound output open, where loading
    // it after its end drains the output, closes it and opens it again, a
    // silence of up to two seconds at every repeat.
    const bool repeat = _loop_mode == QLatin1String(logic::LOOP_ONE);
    if (!player || (!settings.gapless && !repeat && !appended))
        return;
    if (const player::CallResult clear = player::command(player, {QStringLiteral("playlist-clear")}); !clear.ok()) {
        log_refusal(QStringLiteral("playlist-clear refused"), clear);
        return;
    }
    if (!settings.gapless && !repeat)
        return;  // only the file handed ahead before had to go
    const std::optional<QString> path = _planned_next_path();
    if (!path)
        return;
    // A file with a stored place is loaded with its start when it comes. The
    // file that repeats starts from its beginning: its place goes at its end.
    if (!repeat && settings.resume_long_files && logic::resume_start_for(_positions, _resume_key(*path)))
        return;
    player::NamedArgs args{{QStringLiteral("url"), *path}, {QStringLiteral("flags"), QStringLiteral("append")}};
    if (const QVariantMap options = player::open_options(*path); !options.isEmpty())
        args.emplace_back(QStringLiteral("options"), options);
    const player::Read<QVariant> add = player::command_named_answer(player, QStringLiteral("loadfile"), args);
    if (add.failed()) {
        log_refusal(QStringLiteral("Could not queue %1 for gapless playback").arg(*path), {add.error});
        return;
    }
    _gapless_next = path;
    _gapless_entry = player::loaded_entry(add.value);
}

void MediaWindow::_drop_prefetch()
{
    if (_gapless_next && player) {
        if (const player::CallResult clear = player::command(player, {QStringLiteral("playlist-clear")});
            !clear.ok())
            log_refusal(QStringLiteral("playlist-clear refused"), clear);
    }
    _gapless_next.reset();
    _gapless_entry = 0;
    _planned_shuffle.reset();
}

// ---- The end of a file ------------------------------------------------------------------

bool MediaWindow::_ended_elsewhere(qint64 entry) const
{
    return entry != 0 && _playing_entry != 0 && entry != _playing_entry;
}

void MediaWindow::_on_file_finishing(qint64 entry)
{
    if (!_ended_elsewhere(entry))
        track_timer->stop();
}

void MediaWindow::_handle_end_file(const QString &reason, qint64 entry)
{
    if (_closing)
        return;
    // A file that ended while another was chosen and loaded, in whatever
    // order the window hears of the two: the choice stands, the end is over.
    if (_ended_elsewhere(entry))
        return;
    // The file a sound fallback step ended: the same row again, nothing else.
    if (_take_audio_fallback_replay()) {
        play_index(current_index());
        return;
    }
    if (reason.toUpper() != QLatin1String("EOF") || !_gapless_next) {
        _handle_end_file_inner(reason);
        return;
    }
    // The engine has gone on into the file it was given ahead. The decision
    // keeps it playing, loads another file in its place, or stops it.
    const int loads = _loadfile_count;
    _kept_handed_file = false;
    {
        _in_end_handler = true;
        const auto cleared = qScopeGuard([this] { _in_end_handler = false; });
        _handle_end_file_inner(reason);
    }
    // Not its path: under Loop One the file handed ahead is the one that ended.
    if (!_kept_handed_file && _loadfile_count == loads && player) {
        if (const player::CallResult stop = player::command(player, {QStringLiteral("stop")}); !stop.ok())
            log_refusal(QStringLiteral("stop refused"), stop);
    }
}

void MediaWindow::_handle_end_file_inner(const QString &reason_text)
{
    const QString reason = reason_text.toUpper();
    if (reason == QLatin1String("ERROR")) {
        ++_error_streak;
        const std::optional<QString> path = current_path();
        _status(QStringLiteral("Could not play: ")
                + (path ? store::PlaylistStore::name_of(*path) : QStringLiteral("this file")));
        // The engine goes on into the file it was given ahead by itself; what
        // follows an error is the window's to choose, so nothing plays meanwhile.
        if (_gapless_next && player) {
            _gapless_next.reset();
            _gapless_entry = 0;
            if (const player::CallResult stop = player::command(player, {QStringLiteral("stop")}); !stop.ok())
                log_refusal(QStringLiteral("stop refused"), stop);
        }
        if (_error_streak <= ERROR_RETRY_LIMIT && store.size() > 1) {
            // Nothing plays while the next file waits its turn.
            if (media_controls)
                media_controls->set_status(QStringLiteral("stopped"));
            _error_retry_timer->start();
        } else {
            // Nothing is loaded any more: the bar says so, and no poll
            // brings back a time of its own.
            track_timer->stop();
            _set_play_ui(false);
            _show_nothing_loaded(0);
        }
        return;
    }
    // "STOP" is the end of a file this program replaced or stopped itself.
    if (reason != QLatin1String("EOF"))
        return;
    if (_end_event_pending)
        return;
    _end_event_pending = true;
    _error_streak = 0;
    track_timer->stop();

    const int cur = current_index();
    if (settings.resume_long_files && cur >= 0) {
        // A file that played to its end starts from the beginning next time.
        _positions.remove(_resume_key(store.path(cur)));
        settings::save_positions(_positions);
    }

    if (monotonic() - _play_started < logic::LOOP_QUICK_END_SECONDS)
        ++_quick_end_streak;
    else
        _quick_end_streak = 0;

    if (_sleep_end_of_track) {
        _sleep_end_of_track = false;
        _stopped_by_sleep = true;
        _set_play_ui(false);
        _update_sleep_button();
        _show_nothing_loaded(0);
        _status(QStringLiteral("Sleep timer: stopped at the end of the track. Press Play for the next one."), true);
        _update_media_controls();
        return;
    }

    const int n = store.size();
    bool all_played = false;
    if (shuffle_enabled && n > 0) {
        const qsizetype played_in_list = _played_in_list();
        if (played_in_list != _played_paths.size()) {
            // Paths that left the list since they played leave the round.
            for (auto it = _played_paths.begin(); it != _played_paths.end();)
                it = store.contains(*it) ? std::next(it) : _played_paths.erase(it);
        }
        all_played = played_in_list >= n;
    }

    const logic::TrackEndDecision decision =
        logic::decide_after_track_end(n, cur, _loop_mode, shuffle_enabled, remove_played_checkbox->isChecked(),
                                      all_played, _quick_end_streak);
    const int row = int(decision.index);
    if (decision.action == QLatin1String(logic::ACTION_REPLAY)) {
        play_index(row);
        return;
    }
    if (decision.action == QLatin1String(logic::ACTION_REMOVE)) {
        _remove_current_and_advance();
        return;
    }
    if (_play_queued())
        return;
    if (decision.action == QLatin1String(logic::ACTION_PLAY)) {
        play_index(row);
    } else if (decision.action == QLatin1String(logic::ACTION_SHUFFLE)) {
        next_track();
    } else if (decision.action == QLatin1String(logic::ACTION_NEW_ROUND)) {
        _played_paths.clear();
        next_track();
    } else {
        _finish_playlist();
    }
}

void MediaWindow::_retry_after_error()
{
    if (_closing)
        return;
    next_track();
}

void MediaWindow::_finish_playlist()
{
    const bool quick =
        _loop_mode != QLatin1String(logic::LOOP_OFF) && _quick_end_streak >= logic::LOOP_QUICK_END_LIMIT;
    _quick_end_streak = 0;
    _playlist_ended = true;
    _played_paths.clear();
    _set_play_ui(false);
    track_timer->stop();
    _show_nothing_loaded(0);
    _status(quick ? QStringLiteral("Loop stopped: these files end straight away (they may be damaged).")
                  : QStringLiteral("End of playlist. Press Play to start again."),
            true);
    _update_media_controls();
}

void MediaWindow::_remove_current_and_advance()
{
    const int cur = current_index();
    if (cur < 0 || cur >= store.size())
        return;
    const std::optional<QString> removed = model->remove_source(cur);
    if (removed && queue.removeAll(*removed) > 0)
        model->refresh_all();  // the queued rows behind it move up
    ++_removed_played_count;
    _update_playlist_count();

    if (store.empty()) {
        _status(QStringLiteral("Playlist finished."), true);
        _set_play_ui(false);
        _show_nothing_loaded(1);
        track_timer->stop();
        audio_art_label->hide();
        _end_event_pending = false;
        welcome_widget->show();
        welcome_widget->raise();
        if (player) {
            if (const player::CallResult stop = player::command(player, {QStringLiteral("stop")}); !stop.ok())
                log_refusal(QStringLiteral("stop refused"), stop);
        }
        _update_media_controls();
        return;
    }
    if (_play_queued())
        return;
    if (shuffle_enabled) {
        next_track();
        return;
    }
    // The row that took the removed row's place; after the last row, the top.
    play_index(cur < store.size() ? cur : 0);
}
