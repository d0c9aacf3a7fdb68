// What the video's menus do to the playing file: picture and sync steps for
// that file only, single frames, subtitle files and snapshots.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "core/media.h"
#include "core/numbers.h"
#include "core/pathrules.h"
#include "ui/filedialogs.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>

#include <array>
#include <utility>
#include <variant>

namespace {

// The picture and sync steps keep their current values in _picture and _sync. A step works out the
// next value from the stored one, sends it to the engine and stores it only when the engine took
// it; the menus read the same maps to show the values and to enable their reset entries. Frame
// steps, subtitle loading and snapshots keep no values here: they need a busy engine, check the
// file they are given or the one playing, and send one engine command whose error decides what the
// user is told.
struct PictureEntries {
    // Serves twice: as the key in _picture and as the name of the engine property that
    // step_picture sets.
    const char *name;
    const char *up;
    const char *down;
};
constexpr std::array<PictureEntries, 3> PICTURE_ENTRIES{{
    {"brightness", "Brighter", "Darker"},
    {"contrast", "More contrast", "Less contrast"},
    {"gamma", "Gamma up (lighter midtones)", "Gamma down (darker midtones)"},
}};

struct SyncEntries {
    // Must match a key of _sync and a kind in logic::SYNC_PROPERTIES; otherwise step_sync and
    // _reset_sync do nothing for it.
    const char *kind;
    const char *later;
    const char *earlier;
    const char *reset;
};
constexpr std::array<SyncEntries, 2> SYNC_ENTRIES{{
    {"audio", "Sound later (+0.1 s)", "Sound earlier (-0.1 s)", "Reset sound sync"},
    {"subtitle", "Subtitles later (+0.1 s)", "Subtitles earlier (-0.1 s)", "Reset subtitle sync"},
}};

// The engine property of a sync kind; empty for another text.
QString sync_property(const QString &kind)
{
    for (const logic::SyncProperty &sync : logic::SYNC_PROPERTIES) {
        if (kind == QLatin1String(sync.kind))
            return QLatin1String(sync.property);
    }
    return {};
}

// Only the plus is added by hand, as the number brings its own minus: 3 gives "+3", -2 gives "-2"
// and 0 stays "0".
QString signed_number(int value)
{
    return (value > 0 ? QStringLiteral("+") : QString()) + QString::number(value);
}

QString signed_seconds(double value)
{
    return (value > 0 ? QStringLiteral("+") : QString()) + numbers::format_fixed(value, 1);
}


// The snapshot file name: the stem, "_snapshot_", the seconds, and from the
// second file of the same second on "_2", "_3", ..., then ".png".
QString snapshot_name(const QString &stem, qint64 seconds, int n)
{
    QString name = stem + QStringLiteral("_snapshot_") + QString::number(seconds);
    // For the stem "clip" and second 1700000000, n = 1 gives "clip_snapshot_1700000000.png" and n
    // = 2 gives "clip_snapshot_1700000000_2.png".
    if (n > 1)
        name += u'_' + QString::number(n);
    return name + QStringLiteral(".png");
}

// A snapshot that could not be made, in words for the status line.
struct SnapshotError {
    // Worded as the end of a sentence, since take_snapshot puts it after "Snapshot failed: ".
    QString message;
};

// The snapshot file to write in `folder` (made when missing): a name that no
// file there has yet.
std::variant<QString, SnapshotError> free_snapshot_path(const QString &folder, const QString &stem, qint64 seconds)
{
    if (folder.isEmpty())
        return SnapshotError{QStringLiteral("this system names no Pictures folder")};
    // mkpath also succeeds when the folder is already there, so only a real failure ends here.
    if (!QDir().mkpath(folder))
        return SnapshotError{QStringLiteral("the Pictures folder %1 cannot be created").arg(folder)};
    // Bounds the search: after the name ending in "_1000" it gives up with an error instead of
    // looping on.
    constexpr int MAX_SAME_SECOND = 1000;
    for (int n = 1; n <= MAX_SAME_SECOND; ++n) {
        const QString path = pathrules::join(folder, snapshot_name(stem, seconds, n));
        const QFileInfo info(path);
        // exists() follows links and is false for a link whose target is gone. The second test
        // counts such a link as taken too, so the snapshot is not written through it to another
        // place.
        if (!info.exists() && !info.isSymLink())
            return path;
    }
    return SnapshotError{QStringLiteral("too many snapshots in one second")};
}

}  // namespace

// ---- Picture ----

void MediaWindow::_fill_picture_menu(QMenu *menu)
{
    bool first = true;
    bool any_set = false;
    for (const PictureEntries &entries : PICTURE_ENTRIES) {
        // exchange returns the old value, so the first group gets no separator above it and each
        // later one does.
        if (!std::exchange(first, false))
            menu->addSeparator();
        const QString name = QLatin1String(entries.name);
        const auto found = _picture.find(name);
        const int value = found == _picture.end() ? 0 : found->second;
        any_set = any_set || value != 0;
        QString up = QLatin1String(entries.up);
        if (value != 0)
            up += QStringLiteral("  (now %1)").arg(signed_number(value));
        // The name is captured by copy, because the entry is clicked long after this loop variable
        // is gone.
        menu->addAction(up, this, [this, name] { step_picture(name, +1); });
        menu->addAction(QLatin1String(entries.down), this, [this, name] { step_picture(name, -1); });
    }
    menu->addSeparator();
    QAction *reset = menu->addAction(QStringLiteral("Reset picture"), this, [this] { _reset_picture(); });
    reset->setEnabled(any_set);
}

// Returns the value in force after the step, or nothing for a name that _picture does not hold.
std::optional<int> MediaWindow::step_picture(const QString &prop, int delta)
{
    const auto found = _picture.find(prop);
    if (found == _picture.end())
        return std::nullopt;
    const int value = logic::picture_step(found->second, delta);
    // When the engine refuses, the old value stays, and both the status text and the result show
    // that one.
    if (player::set_prop(player, prop, value))
        found->second = value;
    _status(logic::picture_text(QMap<QString, int>(_picture)), true);
    return found->second;
}

void MediaWindow::_reset_picture(bool announce)
{
    QStringList changed;
    for (const auto &[name, value] : _picture) {
        if (value != 0)
            changed << name;
    }
    // Only values away from 0 are sent: with brightness 3, contrast 0 and gamma -1 the engine gets
    // two calls.
    for (const QString &name : changed) {
        player::set_prop(player, name, 0);
        _picture[name] = 0;
    }
    if (announce)
        _status(logic::picture_text(QMap<QString, int>(_picture)), true);
}

// ---- Sound and subtitle sync ----

void MediaWindow::_fill_sync_menu(QMenu *menu)
{
    bool first = true;
    for (const SyncEntries &entries : SYNC_ENTRIES) {
        if (!std::exchange(first, false))
            menu->addSeparator();
        const QString kind = QLatin1String(entries.kind);
        const auto found = _sync.find(kind);
        const double delay = found == _sync.end() ? 0.0 : found->second;
        menu->addAction(QLatin1String(entries.later), this, [this, kind] { step_sync(kind, +1); });
        menu->addAction(QLatin1String(entries.earlier), this, [this, kind] { step_sync(kind, -1); });
        QString reset_text = QLatin1String(entries.reset);
        if (delay != 0.0)
            reset_text += QStringLiteral("  (now %1 s)").arg(signed_seconds(delay));
        // Resets this kind alone; the delay of the other one stays.
        QAction *reset = menu->addAction(reset_text, this, [this, kind] { _reset_sync(true, {kind}); });
        reset->setEnabled(delay != 0.0);
    }
}

// Gives the kinds as the list _reset_sync takes, so passing the result on resets each of them.
QStringList MediaWindow::sync_kinds()
{
    QStringList kinds;
    for (const logic::SyncProperty &sync : logic::SYNC_PROPERTIES)
        kinds << QLatin1String(sync.kind);
    return kinds;
}

std::optional<double> MediaWindow::step_sync(const QString &kind, int delta)
{
    const auto found = _sync.find(kind);
    const QString property = sync_property(kind);
    if (found == _sync.end() || property.isEmpty())
        return std::nullopt;
    const double delay = logic::sync_step(found->second, delta);
    // As with the picture, a refused delay is not stored, so the next step starts from the last
    // one the engine took.
    if (player::set_prop(player, property, delay))
        found->second = delay;
    _status(logic::sync_text(kind, found->second).value_or(QString()), true);
    return found->second;
}

void MediaWindow::_reset_sync(bool announce, const QStringList &kinds)
{
    for (const QString &kind : kinds) {
        const auto found = _sync.find(kind);
        const QString property = sync_property(kind);
        if (found == _sync.end() || property.isEmpty())
            continue;
        if (found->second != 0.0) {
            player::set_prop(player, property, 0.0);
            found->second = 0.0;
        }
        // Announced even when the delay was already 0, so the request gets an answer. With several
        // kinds, the text of the last one stays in the status line.
        if (announce)
            _status(logic::sync_text(kind, 0.0).value_or(QString()), true);
    }
}

// ---- Single frames ----

bool MediaWindow::frame_step(int direction)
{
    if (!_engine_busy())
        return false;
    const std::optional<QString> path = current_path();
    // Sound files have no frames to step through.
    if (!path || path->isEmpty() || media::is_audio_path(*path))
        return false;
    const player::CallResult step =
        player::command(player, {direction > 0 ? QStringLiteral("frame-step") : QStringLiteral("frame-back-step")});
    if (!step.ok()) {
        logsetup::write(logsetup::Level::Debug, QStringLiteral("frame step refused"), *step.error);
        return false;
    }
    // The engine pauses by itself on a frame step, so only the play button's state has to follow.
    _set_play_ui(false);
    _status((direction > 0 ? QStringLiteral("Next frame") : QStringLiteral("Previous frame"))
            + QStringLiteral(" (paused). Space plays on; . and , step again."));
    return true;
}

// ---- Subtitle files ----

bool MediaWindow::load_external_subtitle(const std::optional<QString> &fname)
{
    if (!_engine_busy())
        return false;
    QString path = fname.value_or(QString());
    // Only a missing name opens the dialog. A name given as empty text falls through to the check
    // below and returns false, just as a cancelled dialog does.
    if (!fname) {
        const std::optional<QString> playing = current_path();
        const QString start = playing ? pathrules::folder_name(*playing).toString() : QString();
        // Lives until the end of this block, so the dialog state is over before the file is
        // loaded.
        const auto guard = _modal();
        path = filedialogs::open_file(this, QStringLiteral("Load subtitle file"), start,
                                      QLatin1String(logic::SUBTITLE_FILTER));
    }
    if (path.isEmpty())
        return false;
    // Applies to a name passed in as well as to one picked in the dialog, whose filter alone would
    // not cover the first.
    if (!logic::local_subtitle_file(path)) {
        _status(QStringLiteral("Only subtitle files on this PC or a network drive can be loaded "
                               "(.srt, .ass, .ssa, .vtt, .sub)."),
                true);
        return false;
    }
    // The path goes to the engine as one argument, exactly as it is.
    const player::CallResult added = player::command(player, {QStringLiteral("sub-add"), path, QStringLiteral("select")});
    if (!added.ok()) {
        logsetup::error(QStringLiteral("Could not load subtitle %1").arg(path), *added.error);
        const auto guard = _modal();
        QMessageBox::warning(this, QStringLiteral("Subtitle Error"),
                             QStringLiteral("Could not load subtitle:\n") + *added.error);
        return false;
    }
    // Comes after the engine took the file, so a failed load leaves the user's choice about
    // showing subtitles as it was.
    set_show_subtitles(true, false);
    _status(QStringLiteral("Subtitle loaded: ") + pathrules::base_name(path).toString());
    return true;
}

// ---- Snapshots ----

bool MediaWindow::_plays_sound_only() const
{
    // Music shows no video track (a cover is drawn by the window, not by the
    // engine): there is nothing the engine could take.
    return player && player::get_text(player, QStringLiteral("vid")).value == u"no";
}

void MediaWindow::take_snapshot()
{
    if (!_engine_busy())
        return;
    const std::optional<QString> playing = current_path();
    if (!playing || playing->isEmpty())
        return;
    if (_plays_sound_only()) {
        _status(QStringLiteral("There is no picture to take: this file plays sound only."));
        return;
    }
    // A function set in pictures_location replaces the system's folder, and unix_time replaces the
    // clock in the same way.
    const QString folder = pictures_location ? pictures_location()
                                             : QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const qint64 seconds = unix_time ? unix_time() : QDateTime::currentSecsSinceEpoch();
    const QString stem = pathrules::split_ext(pathrules::base_name(*playing)).root.toString();
    const std::variant<QString, SnapshotError> target = free_snapshot_path(folder, stem, seconds);
    const auto fail = [this](const QString &message) {
        logsetup::write(logsetup::Level::Warning, QStringLiteral("Snapshot failed"), message);
        _status(QStringLiteral("Snapshot failed: ") + message);
    };
    if (const SnapshotError *error = std::get_if<SnapshotError>(&target)) {
        fail(error->message);
        return;
    }
    // Holds a path here, since the error case has returned; the reference stays valid as long as
    // target does.
    const QString &path = std::get<QString>(target);
    // The last argument has the engine draw the subtitles into the picture.
    const player::CallResult shot =
        player::command(player, {QStringLiteral("screenshot-to-file"), path, QStringLiteral("subtitles")});
    if (!shot.ok()) {
        fail(*shot.error);
        return;
    }
    _status(QStringLiteral("Snapshot saved to Pictures: ") + pathrules::base_name(path).toString());
}
