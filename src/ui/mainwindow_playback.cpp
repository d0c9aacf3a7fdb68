// Starting a track; Play/Pause, Next and Previous; the play state on screen.
#include "ui/mainwindow.h"

#include "core/cuesheet.h"
#include "core/logsetup.h"
#include "core/media.h"
#include "core/numbers.h"
#include "ui/playlist_model.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

// The shuffle history keeps at most this many paths; past it the oldest
// HISTORY_TRIM go at once, so the trim runs once per hundred tracks.
constexpr qsizetype HISTORY_LIMIT = 500;
constexpr qsizetype HISTORY_TRIM = 100;

// The side of the logo shown for music without a cover in a video area of
// `area`: a third of its smaller side, at least 160 pixels.
int logo_side(QSize area)
{
    return std::max(160, std::min(area.width(), area.height()) / 3);
}

}  // namespace

void MediaWindow::play_index(int index, bool _from_prev, std::optional<double> start)
{
    if (store.empty() || index < 0 || index >= store.size())
        return;
    _remember_position();

    const QString path = store.path(index);
    const std::optional<QString> prev_path = current_path();
    if (shuffle_enabled && !_from_prev && prev_path && *prev_path != path) {
        _history.append(*prev_path);
        if (_history.size() > HISTORY_LIMIT)
            _history.remove(0, HISTORY_TRIM);
    }
    if (queue.removeOne(path))
        model->refresh_all();

    _error_retry_timer->stop();  // the user's choice, or the retry itself
    _end_event_pending = false;
    _playlist_ended = false;
    _stopped_by_sleep = false;
    _play_started = monotonic();
    const int was_shown = model->view_row(current_index());
    set_current_index(index);
    _played_paths.insert(path);

    // Everything that belonged to the file before.
    _last_tick_key.reset();
    _polled_place.reset();
    _clear_ab_loop();
    _reset_picture(false);
    _reset_sync(false);
    _deband_blocked = false;
    _deband_for.reset();
    _deband_watch.reset();
    _output_watch.reset();
    _start_stuck_since.reset();
    _chapters_for.reset();
    _chapter_times.clear();
    progress_slider->set_marks({});
    _continuing_note.clear();

    // A row hidden by the search or the type filter plays without moving the selection.
    if (const int view_row = model->view_row(index); view_row >= 0)
        playlist->show_playing(model->index(view_row, 0), was_shown);

    const QString name = store::PlaylistStore::name_of(path);
    if (_is_fullscreen) {
        _set_fs_title(name);
        if (hide_timer->isActive()) {
            hide_timer->start();  // the overlays that show stay another full period
        } else {
            _hide_cursor();
            control_panel_widget->hide();
        }
    }

    _format_path.reset();
    _tag_format.reset();
    format_label->hide();

    const bool music = media::is_audio_path(path);
    if (music) {
        // A cue sheet's tags are in its album file; the engine still gets the sheet.
        const AudioFileInfo info = _read_audio_file(media::source_file(path));
        _tag_format = info.format;
        _sync_video_overlays();
        if (info.cover)
            audio_art_label->setPixmap(
                info.cover->scaled(video->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        else
            audio_art_label->setPixmap(widgets::logo_pixmap(logo_side(video->size())));
        audio_art_label->show();
    } else {
        audio_art_label->hide();
        if (settings.play_fullscreen && !_is_fullscreen && isVisible())
            _toggle_fullscreen();
    }

    const std::optional<QString> planned = std::exchange(_gapless_next, std::nullopt);
    const qint64 planned_entry = std::exchange(_gapless_entry, 0);
    if (!player)
        return;

    // Setting the box's text applies the speed through its change handler.
    const QString speed = logic::speed_for_new_track(speed_combo->currentText(), settings.keep_speed);
    if (speed != speed_combo->currentText())
        speed_combo->setCurrentText(speed);

    QVariantMap options;
    std::optional<qint64> resumed;
    if (start && *start > 1) {
        // A caller's place (the file as it was before a deletion was refused).
        if (const std::optional<std::int64_t> whole = numbers::trunc_to_int(*start))
            options.insert(QStringLiteral("start"), QString::number(*whole));
    } else if (settings.resume_long_files) {
        resumed = logic::resume_start_for(_positions, _resume_key(path));
        if (resumed)
            options.insert(QStringLiteral("start"), QString::number(*resumed));
    }
    // The engine went on into this very file by itself (gapless): nothing to
    // load. A start position always loads, and so does a file the engine has
    // already finished and gone idle after (a short file may end before its
    // hand-off is handled).
    const bool already = _in_end_handler && planned == path && options.isEmpty()
        && player::get_flag(player, QStringLiteral("idle-active")).value == false;

    const auto start_engine = [&]() -> std::optional<QString> {
        player::set_prop(player, QStringLiteral("sub-visibility"), settings.show_subtitles);
        if (!music) {
            _enhance_for.reset();
            _enhance_watch.reset();
        }
        // After the row became current: the rule reads its neighbours.
        _apply_replaygain(path);
        // Read before the load: right after it, any call waits until the
        // engine has opened the new file.
        const bool unpause = player::get_flag(player, QStringLiteral("pause")).value != false;
        if (!already) {
            player::NamedArgs args{{QStringLiteral("url"), path}, {QStringLiteral("flags"), QStringLiteral("replace")}};
            QVariantMap file_options = player::open_options(path);
            file_options.insert(options);
            if (!file_options.isEmpty())
                args.emplace_back(QStringLiteral("options"), file_options);
            const player::Read<QVariant> load = player::command_named_answer(player, QStringLiteral("loadfile"), args);
            if (load.failed())
                return load.error;
            _playing_entry = player::loaded_entry(load.value);
            ++_loadfile_count;
        } else {
            _playing_entry = planned_entry;
            _kept_handed_file = true;
        }
        // A new track always plays, also after a pause.
        if (unpause) {
            if (const player::CallResult play = player::set_property(player, QStringLiteral("pause"), false);
                !play.ok())
                return play.error;
        }
        return std::nullopt;
    };
    if (const std::optional<QString> error = start_engine()) {
        logsetup::error(QStringLiteral("Could not start %1").arg(path), *error);
        _status(QStringLiteral("Could not play: ") + name);
        _set_play_ui(false);
        _file_started = false;  // what the engine holds now, it tells
        return;
    }
    _file_started = true;

    _continuing_note = resumed
        ? QStringLiteral("  (continuing at ") + logic::fmt_time(double(*resumed)) + QStringLiteral(")")
        : QString();
    _status(QStringLiteral("Playing: ") + name + _continuing_note);
    _set_play_ui(true);
    track_timer->start();
    _update_media_controls();
    _prefetch_next();
}

void MediaWindow::play_selected_item()
{
    const int row = _selected_source_row();
    if (row < 0) {
        if (!store.empty())
            play_index(0);
        return;  // the search stays
    }
    play_index(row);
    _finish_search();
}

void MediaWindow::play_clicked_item(const QModelIndex &index)
{
    const int row = index.isValid() ? model->source_row(index.row()) : -1;
    if (row < 0)
        return;
    play_index(row);
    _finish_search();
}

void MediaWindow::play_or_resume()
{
    if (!player || store.empty())
        return;
    const auto toggle = [this]() -> std::optional<QString> {
        const player::Read<bool> idle = player::get_flag(player, QStringLiteral("idle-active"));
        if (idle.failed())
            return idle.error;
        if (idle.value.value_or(false)) {
            // Nothing loaded: what starts depends on how playback ended.
            if (_stopped_by_sleep) {
                _stopped_by_sleep = false;
                next_track();
            } else if (_playlist_ended) {
                _played_paths.clear();
                const int row = shuffle_enabled ? _shuffle_pick(_played_paths, -1) : 0;
                play_index(std::max(row, 0));
            } else {
                play_index(std::max(current_index(), 0));
            }
            return std::nullopt;
        }
        const player::Read<bool> paused = player::get_flag(player, QStringLiteral("pause"));
        if (paused.failed())
            return paused.error;
        if (const player::CallResult set =
                player::set_property(player, QStringLiteral("pause"), !paused.value.value_or(false));
            !set.ok())
            return set.error;
        const player::Read<bool> now = player::get_flag(player, QStringLiteral("pause"));
        if (now.failed())
            return now.error;
        const bool playing = !now.value.value_or(false);
        _set_play_ui(playing);
        if (!playing)
            _remember_position();  // a long file resumes at the paused place
        return std::nullopt;
    };
    if (const std::optional<QString> error = toggle())
        logsetup::error(QStringLiteral("Play/pause failed"), *error);
}

void MediaWindow::previous_track()
{
    if (store.empty())
        return;
    if (shuffle_enabled) {
        while (!_history.isEmpty()) {
            const int row = store.index_of(_history.takeLast());
            if (row >= 0) {
                play_index(row, true);
                return;
            }
        }
        // Nothing left to go back to: the current track again.
        play_index(std::max(current_index(), 0), true);
        return;
    }
    const int row = current_index() - 1;
    play_index(row < 0 ? store.size() - 1 : row);
}

bool MediaWindow::_play_queued()
{
    const std::optional<QString> path =
        logic::next_from_queue(queue, [this](const QString &queued) { return store.contains(queued); });
    if (!path)
        return false;
    // The queue changed either way: the marks of the rows still queued move up.
    model->refresh_all();
    const int row = store.index_of(*path);
    if (row < 0)
        return false;  // the list holds the file only under another spelling of its path
    play_index(row);
    return true;
}

void MediaWindow::next_track()
{
    if (store.empty())
        return;
    if (_play_queued())
        return;
    if (shuffle_enabled) {
        // The pick the gapless plan already handed to the engine, used once.
        const std::optional<QString> planned = std::exchange(_planned_shuffle, std::nullopt);
        int row = planned && !_played_paths.contains(*planned) ? store.index_of(*planned) : -1;
        if (row < 0 || row == current_index())
            row = _shuffle_pick(_played_paths, current_index());
        if (row >= 0)
            play_index(row);
        return;
    }
    const int row = current_index() + 1;
    play_index(row >= store.size() ? 0 : row);
}

void MediaWindow::_set_play_ui(bool playing)
{
    const QString word = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
    // The compact and narrow bars show the icon alone.
    play_button->setText(!_bar_mode || *_bar_mode == QLatin1String("wide") ? word : QString());
    play_button->setAccessibleName(word);
    const QString on_accent = _high_contrast ? QStringLiteral("#000000") : QLatin1String(theme::ICON_ON_ACCENT);
    play_button->setIcon(
        theme::make_icon(playing ? QStringLiteral("pause") : QStringLiteral("play"), on_accent, ui::ICON_PX));
    const QString icon_color = theme::icon_color(_high_contrast);
    previous_button->setIcon(theme::make_icon(QStringLiteral("prev"), icon_color, ui::ICON_PX));
    next_button->setIcon(theme::make_icon(QStringLiteral("next"), icon_color, ui::ICON_PX));
    if (media_controls)
        media_controls->set_status(_media_status(playing));
}

QString MediaWindow::_media_status(bool playing) const
{
    // After a file that failed, nothing plays until the next one's clock
    // moves: the poll tells the desktop then. Paused is a file the engine
    // holds that the user paused; the row of a list that has ended is none.
    if (playing)
        return _error_streak == 0 ? QStringLiteral("playing") : QStringLiteral("stopped");
    return _file_loaded() ? QStringLiteral("paused") : QStringLiteral("stopped");
}
