// The video's menus: the right-click menu of the video, the subtitles
// button's menu, the audio tracks and subtitles, and the video size.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "core/media.h"

#include <QAction>
#include <QMenu>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace {

// One entry of the engine's track list, as far as the tracks menu uses it.
struct Track {
    // Handed back to the engine as it came, as the "aid" value or through pick_subtitle(). The 0
    // is only a default: gather_tracks() fills in the id of each track it keeps.
    qint64 id = 0;
    QString title;
    QString lang;
    bool selected = false;
};

// A text field of a track entry; anything else counts as absent.
QString text_field(const QVariantMap &entry, const char *key)
{
    // A missing key gives an invalid QVariant, so this one type test covers both absent and
    // wrongly typed fields. Without it toString() would convert: a title stored as the number 5
    // would show as "5" instead of counting as absent.
    const QVariant value = entry.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// The audio and subtitle tracks of the engine's "track-list", in its order.
// Entries without a type or a whole-number id cannot be chosen and are left out.
struct TrackLists {
    std::vector<Track> audio;
    std::vector<Track> subtitles;
};
TrackLists gather_tracks(mpv_handle *handle)
{
    // Each early return below hands back empty lists, so the tracks menu still opens: without
    // "Audio tracks", and with a plain "Show subtitles" switch.
    TrackLists lists;
    const player::Read<QVariant> read = player::get_node(handle, QStringLiteral("track-list"));
    if (read.failed()) {
        logsetup::write(logsetup::Level::Debug, QStringLiteral("track_list not available"), *read.error);
        return lists;
    }
    // A read can succeed and still carry no value, so this test has to come before the value is
    // dereferenced below.
    if (!read.value)
        return lists;
    if (read.value->typeId() != QMetaType::QVariantList) {
        logsetup::write(logsetup::Level::Debug, QStringLiteral("track_list not available"),
                        QStringLiteral("track-list is not a list"));
        return lists;
    }
    for (const QVariant &item : read.value->toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = item.toMap();
        const QString type = text_field(entry, "type");
        if (type != QLatin1String("audio") && type != QLatin1String("sub"))
            continue;
        const QVariant id = entry.value(QStringLiteral("id"));
        // The type is tested rather than converted, because toLongLong() turns text that is not a
        // number into 0, and the entry would then pick a track by a wrong id.
        if (id.typeId() != QMetaType::LongLong)
            continue;
        const QVariant selected = entry.value(QStringLiteral("selected"));
        // The values follow the field order of Track: id, title, lang, selected. Only a real
        // boolean true counts as selected.
        const Track track{id.toLongLong(), text_field(entry, "title"), text_field(entry, "lang"),
                          selected.typeId() == QMetaType::Bool && selected.toBool()};
        (type == QLatin1String("audio") ? lists.audio : lists.subtitles).push_back(track);
    }
    return lists;
}

// The text of a track's choice. An "&" stays an "&" on screen rather than
// marking the next letter as the entry's key.
QString track_label(const Track &track)
{
    // Title "Commentary" with language "en" gives "Commentary (en)", the language alone gives
    // "en", and id 3 with neither gives "Track 3". Both texts go into one arg() call, so a "%2"
    // inside a title is not taken for a placeholder.
    QString label;
    if (!track.title.isEmpty() && !track.lang.isEmpty())
        label = QStringLiteral("%1 (%2)").arg(track.title, track.lang);
    else if (!track.title.isEmpty())
        label = track.title;
    else if (!track.lang.isEmpty())
        label = track.lang;
    else
        label = QStringLiteral("Track %1").arg(track.id);
    return label.replace(u'&', QStringLiteral("&&"));
}

}  // namespace

QMenu *MediaWindow::_new_menu()
{
    // The callers open the menu with popup(), which returns at once, so it must live on the heap.
    // It deletes itself on closing; with the window as its only owner, every opened menu would
    // stay until the window goes.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

void MediaWindow::_fill_tracks_menu(QMenu *menu)
{
    // Read afresh for each menu, so the ticks show the state at opening and are not updated while
    // the menu is open.
    const TrackLists tracks = gather_tracks(player);
    const auto add_choice = [this](QMenu *sub, const QString &text, bool selected, std::function<void()> on_pick) {
        QAction *action = sub->addAction(text);
        action->setCheckable(true);
        action->setChecked(selected);
        // triggered() fires on the user's pick but not on setChecked(), so ticking an entry from
        // code never changes a track.
        connect(action, &QAction::triggered, this, [on_pick = std::move(on_pick)] { on_pick(); });
        return action;
    };

    if (!tracks.audio.empty()) {
        QMenu *audio = menu->addMenu(QStringLiteral("Audio tracks"));
        for (const Track &track : tracks.audio) {
            // The id is copied into the lambda because the track lists are gone by the time the
            // user picks.
            add_choice(audio, track_label(track), track.selected,
                       [this, id = track.id] { _safe_set_mpv_prop(QStringLiteral("aid"), id); });
        }
    }

    QMenu *subtitles = menu->addMenu(QStringLiteral("Subtitles"));
    const bool show = settings.show_subtitles;
    if (!tracks.subtitles.empty()) {
        bool any_selected = false;
        for (const Track &track : tracks.subtitles)
            any_selected = any_selected || track.selected;
        // Exactly the cases where no subtitle shows tick "Off". If the engine has track 2 selected
        // while show_subtitles is false, "Off" is ticked and track 2 is not, since its own tick
        // needs both conditions.
        add_choice(subtitles, QStringLiteral("Off"), !(show && any_selected), [this] { set_show_subtitles(false); });
        for (const Track &track : tracks.subtitles) {
            add_choice(subtitles, track_label(track), show && track.selected,
                       [this, id = track.id] { pick_subtitle(id); });
        }
        subtitles->addSeparator();
    } else {
        // With no track to list, one switch is left. It sets the opposite of the value read when
        // the menu was built.
        add_choice(subtitles, QStringLiteral("Show subtitles"), show, [this, show] { set_show_subtitles(!show); });
    }
    subtitles->addAction(QStringLiteral("Load subtitle file..."), this, [this] { load_external_subtitle(); });
    subtitles->addAction(QStringLiteral("Subtitle size and box (Settings)..."), this, [this] { show_settings(); });
}

void MediaWindow::_fill_video_size_menu(QMenu *menu)
{
    for (const player::VideoSizeName &size : player::VIDEO_SIZE_NAMES) {
        // An owned copy of the mode, which the lambda keeps for the later pick and which is
        // compared with _video_size for the tick.
        const QString mode = QLatin1String(size.mode);
        QAction *action = menu->addAction(QLatin1String(size.name), this, [this, mode] { set_video_size(mode); });
        action->setCheckable(true);
        action->setChecked(mode == _video_size);
    }
}


void MediaWindow::show_video_menu(const QPoint &pos)
{
    QMenu *menu = _new_menu();
    // Only the text depends on the state at opening; both wordings call play_or_resume().
    menu->addAction(_is_playing() ? QStringLiteral("Pause (Space)") : QStringLiteral("Play (Space)"), this,
                    [this] { play_or_resume(); });
    menu->addAction(QStringLiteral("Next track (Page Down)"), this, [this] { next_track(); });
    menu->addAction(QStringLiteral("Previous track (Page Up)"), this, [this] { previous_track(); });
    menu->addSeparator();

    // Entries that need something loaded in the engine are left out when it is idle; playback,
    // fullscreen, adding files, settings and help stay.
    if (_engine_busy()) {
        _fill_tracks_menu(menu);
        const std::optional<QString> path = current_path();
        // Picture, frame and sync entries need a current path that is not an audio file; the track
        // entries above are added either way.
        if (path && !path->isEmpty() && !media::is_audio_path(*path)) {
            _fill_picture_menu(menu->addMenu(QStringLiteral("Picture")));
            QMenu *frames = menu->addMenu(QStringLiteral("Frame by frame"));
            frames->addAction(QStringLiteral("Next frame (.)"), this, [this] { frame_step(1); });
            frames->addAction(QStringLiteral("Previous frame (,)"), this, [this] { frame_step(-1); });
            _fill_sync_menu(menu->addMenu(QStringLiteral("Audio and subtitle sync")));
        }
        if (!_plays_sound_only())
            menu->addAction(QStringLiteral("Take snapshot (S)"), this, [this] { take_snapshot(); });
        _fill_video_size_menu(menu->addMenu(QStringLiteral("Video size")));
    }

    menu->addAction(_is_fullscreen ? QStringLiteral("Leave fullscreen (Esc)") : QStringLiteral("Fullscreen (F)"), this,
                    [this] { _toggle_fullscreen(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Add files..."), this, [this] { choose_files(); });
    menu->addAction(QStringLiteral("Add folder..."), this, [this] { choose_folder(); });
    menu->addAction(QStringLiteral("Settings..."), this, [this] { show_settings(); });
    menu->addAction(QStringLiteral("Help (F1)"), this, [this] { show_help(); });
    // popup() expects screen coordinates, while pos is relative to the video widget.
    menu->popup(video->mapToGlobal(pos));
}

void MediaWindow::show_context_menu(const QPoint &global_pos)
{
    // Tested before the menu is created, so an idle engine leads to a status message and no menu
    // object.
    if (!_engine_busy()) {
        _status(QStringLiteral("Start playing something first, then use this button for audio and subtitles."));
        return;
    }
    QMenu *menu = _new_menu();
    _fill_tracks_menu(menu);
    menu->addSeparator();
    if (!_plays_sound_only())
        menu->addAction(QStringLiteral("Take snapshot (S)"), this, [this] { take_snapshot(); });
    _fill_video_size_menu(menu->addMenu(QStringLiteral("Video size")));
    menu->addAction(QStringLiteral("Fullscreen (F)"), this, [this] { _toggle_fullscreen(); });
    // The position is already in screen coordinates here, unlike in show_video_menu(), and must
    // not be mapped again.
    menu->popup(global_pos);
}
