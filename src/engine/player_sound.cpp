// Sound: exclusive output and its direct devices, the output watch and the
// fallback down the output ladder, the audio filters and ReplayGain.
#include "engine/player.h"

#include "core/logsetup.h"
#include "core/pathrules.h"
#include "core/paths.h"
#include "core/text.h"

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace player {

bool is_hdmi_device(const QString &device)
{
    return device.startsWith(QLatin1String("alsa/hdmi:"));
}

OptionList exclusive_audio_options(bool on, const QString &device, const QString &platform)
{
    const QString yes = QStringLiteral("yes");
    const QString no = QStringLiteral("no");
    // On Windows the exclusive flag is enough, and the chosen device is left alone.
    if (platform == QLatin1String("win32"))
        return {{QStringLiteral("audio_exclusive"), on ? yes : no}};
    // The device goes back to auto as well, because exclusive mode may have put a direct device
    // there.
    if (!on)
        return {{QStringLiteral("audio_exclusive"), no}, {QStringLiteral("audio_device"), QStringLiteral("auto")}};
    if (device.isEmpty())
        return {{QStringLiteral("audio_exclusive"), yes}, {QStringLiteral("audio_device"), QStringLiteral("auto")}};
    // A named device is opened directly, so the exclusive flag stays off; HDMI devices also get a
    // fixed 32-bit sample format.
    OptionList options{{QStringLiteral("audio_exclusive"), no}, {QStringLiteral("audio_device"), device}};
    if (is_hdmi_device(device))
        options.emplace_back(QStringLiteral("audio_format"), QStringLiteral("s32"));
    return options;
}

std::vector<DirectDevice> exclusive_devices(const std::optional<QVariant> &device_list)
{
    if (!device_list || device_list->typeId() != QMetaType::QVariantList)
        return {};
    std::vector<DirectDevice> devices;
    for (const QVariant &entry : device_list->toList()) {
        // One entry of the wrong type discards the whole list, including the devices already
        // collected.
        if (entry.typeId() != QMetaType::QVariantMap)
            return {};  // not a device list after all
        const QVariantMap map = entry.toMap();
        const QString name = map.value(QStringLiteral("name")).toString();
        const bool direct = std::any_of(EXCLUSIVE_DEVICE_PREFIXES.begin(), EXCLUSIVE_DEVICE_PREFIXES.end(),
                                        [&](const char *prefix) { return name.startsWith(QLatin1String(prefix)); });
        if (!direct)
            continue;
        const QString description = map.value(QStringLiteral("description")).toString();
        // A device without a description is shown under its name.
        devices.push_back({name, description.isEmpty() ? name : description});
    }
    return devices;
}

OutputWatch::OutputWatch()
{
    reset();
}

// Forgets all measurements, but keeps _seek_at and _speed: a seek made just before a reset still
// explains the jump that follows it.
void OutputWatch::reset()
{
    _last.reset();
    _still_since.reset();
    _no_ao_since.reset();
    _base.reset();
    _ao_log.clear();
}

// Call this when the player itself seeks. _last stays, so the next feed() still sees the jump and,
// within SEEK_GRACE, takes it for a new start.
void OutputWatch::mark_seek(double now)
{
    _seek_at = now;
    _base.reset();
    _still_since.reset();
}

// Takes one sample of the clock and the position, both in seconds, and returns a word once the
// output looks broken: "no_ao", "stuck" or "drift", tested in that order. Each verdict resets the
// watch, so the next one needs a full new period. There is no notion of pause here: a paused
// position fed for STALL_SECONDS comes out as "stuck".
std::optional<QString> OutputWatch::feed(double now, double pos, double speed, bool ao_present, bool has_audio)
{
    if (!std::isfinite(now) || !std::isfinite(pos))
        return std::nullopt;  // nothing to judge by
    if (!std::isfinite(speed))
        speed = 1.0;
    // A new speed starts a new measuring period.
    if (_speed && *_speed != speed)
        _base.reset();
    _speed = speed;

    // A step back, or any jump right after our own seek, is a new start. A
    // forward jump alone is not: a racing clock jumps forward on every sample.
    if (_last) {
        const double dp = pos - _last->pos;
        const bool own_seek = _seek_at && now - *_seek_at <= SEEK_GRACE;
        // Steps back of up to 0.05 s pass as jitter.
        if (dp < -0.05 || (own_seek && std::abs(dp) > 0.5)) {
            _base.reset();
            _still_since.reset();
        }
    }
    _last = Sample{now, pos};

    // This window catches an output that comes and goes, which the unbroken count further down
    // would miss because each return of the output restarts it.
    if (has_audio) {
        _ao_log.emplace_back(now, ao_present);
        while (!_ao_log.empty() && now - _ao_log.front().first > NO_AO_WINDOW)
            _ao_log.pop_front();
        // Older entries have just been removed, so the front rarely reaches the full window age;
        // 0.3 s of slack lets a nearly full window count.
        if (!_ao_log.empty() && now - _ao_log.front().first >= NO_AO_WINDOW - 0.3) {
            const auto missing = std::count_if(_ao_log.begin(), _ao_log.end(),
                                               [](const auto &entry) { return !entry.second; });
            // More than half must be missing: 3 of 5 gives 6 > 5 and a verdict, 2 of 4 gives 4 > 4
            // and none.
            if (missing * 2 > std::ssize(_ao_log)) {
                reset();
                return QStringLiteral("no_ao");
            }
        }
    }
    // One sample with an output present, or without audio, restarts this count.
    if (has_audio && !ao_present) {
        if (!_no_ao_since) {
            _no_ao_since = now;
        } else if (now - *_no_ao_since >= NO_AO_SECONDS) {
            reset();
            return QStringLiteral("no_ao");
        }
    } else {
        _no_ao_since.reset();
    }

    // The position is compared with the place where the standstill began, not with the last
    // sample, so even a slow creep adds up to more than 0.01 s and counts as movement.
    if (!_still_since || std::abs(pos - _still_pos) > 0.01) {
        _still_since = now;
        _still_pos = pos;
    } else if (now - *_still_since >= STALL_SECONDS) {
        reset();
        return QStringLiteral("stuck");
    }

    // The first sample of a period serves as its base; there is nothing to compare yet.
    if (!_base) {
        _base = Sample{now, pos};
        return std::nullopt;
    }
    const double span = now - _base->time;
    if (span < FAST_DRIFT_SECONDS)
        return std::nullopt;
    // The ratio is media time played against media time expected. A position that moves 9 s within
    // 3 s at speed 2 gives 9 / 6 = 1.5. The floor of 0.1 keeps a speed of zero from dividing by
    // zero.
    const double ratio = (pos - _base->pos) / (span * std::max(speed, 0.1));
    // A clock racing at more than three times its speed is judged after FAST_DRIFT_SECONDS;
    // smaller errors wait for DRIFT_SECONDS, where jitter weighs less.
    const bool far_off = ratio > 3.0;
    if (!far_off && span < DRIFT_SECONDS)
        return std::nullopt;
    // A finished period gives way to a new one, so a later drift is not averaged with the good
    // time before it.
    if (span >= DRIFT_SECONDS)
        _base = Sample{now, pos};
    // A ratio close to zero is a standstill and is left to the "stuck" test. The first half second
    // of a file is not judged.
    if (pos > 0.5 && (far_off || (std::abs(ratio - 1.0) > DRIFT_LIMIT && std::abs(ratio) > 0.01))) {
        reset();
        return QStringLiteral("drift");
    }
    return std::nullopt;
}

namespace {

bool is_socket(const QString &path)
{
    // With an error code the check does not throw; a path that is missing or cannot be read
    // answers false.
    std::error_code ec;
    return !path.isEmpty() && std::filesystem::is_socket(paths::native_path(path), ec);
}

// One entry of PULSE_SERVER: "unix:PATH" or a bare path is a socket here;
// anything else ("tcp:host", a host name) is a server elsewhere, taken as
// reachable.
bool pulse_server_reachable(const QString &entry)
{
    if (entry.startsWith(QLatin1String("unix:")))
        return is_socket(entry.mid(5));
    if (entry.startsWith(u'/'))
        return is_socket(entry);
    return !entry.isEmpty();
}

}  // namespace

SoundSockets sound_sockets(const QProcessEnvironment &env)
{
    SoundSockets found;
    const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    // The fallback to the runtime folder applies when the variable is absent. With
    // XDG_RUNTIME_DIR=/run/user/1000 and nothing else set, the socket looked for is
    // /run/user/1000/pipewire-0.
    const QString pipewire_dir = env.value(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), runtime);
    QString remote = env.value(QStringLiteral("PIPEWIRE_REMOTE"));
    if (remote.isEmpty())
        remote = QStringLiteral("pipewire-0");
    // A remote given as an absolute path is used as it stands, without the folder.
    found.pipewire = remote.startsWith(u'/') ? is_socket(remote)
                                             : !pipewire_dir.isEmpty() && is_socket(pipewire_dir + u'/' + remote);
    const QString pulse = env.value(QStringLiteral("PULSE_SERVER")).trimmed();
    // PULSE_SERVER replaces the usual places instead of adding to them, and one reachable entry is
    // enough. A value of blanks counts as unset after trimming.
    if (!pulse.isEmpty()) {
        const QStringList entries = pulse.split(u' ', Qt::SkipEmptyParts);
        found.pulse = std::any_of(entries.begin(), entries.end(), pulse_server_reachable);
    } else {
        // The user's own server is looked for first, then the system-wide one.
        found.pulse = (!runtime.isEmpty() && is_socket(runtime + QStringLiteral("/pulse/native")))
            || is_socket(QStringLiteral("/run/pulse/native"));
    }
    return found;
}

QString sound_server_name(const QString &current_ao, const SoundSockets &sockets)
{
    const QString pipewire = QStringLiteral("PipeWire");
    const QString pulse = QStringLiteral("PulseAudio");
    if (current_ao == QLatin1String("pipewire"))
        return pipewire;
    // PipeWire serves PulseAudio's protocol too (pipewire-pulse), under
    // PulseAudio's socket name.
    if (current_ao == QLatin1String("pulse"))
        return sockets.pipewire ? pipewire : pulse;
    // Some other output is in use, so neither server can be named. With no output at all, the
    // sockets decide below, PipeWire first.
    if (!current_ao.isEmpty())
        return {};
    return sockets.pipewire ? pipewire : sockets.pulse ? pulse : QString();
}

// Gives the next step down from `stage`; the number in the result is the stage to pass next time.
// With a device the way is 0, 1, 2 and then nothing; without one it is 0, 2 and then nothing.
std::optional<FallbackStep> audio_fallback_step(int stage, const QString &device, const QString &server)
{
    const QString linux_platform = QStringLiteral("linux");
    const QString shared = server.isEmpty() ? QStringLiteral("the normal shared output")
                                            : QStringLiteral("the normal shared output (%1)").arg(server);
    // Without a device, exclusive mode already means the options of stage 1, so that step would
    // repeat them.
    if (stage == 0 && !device.isEmpty()) {
        // Exclusive where the server has the mode; PulseAudio shares its output.
        const QString label = server.isEmpty()    ? QStringLiteral("the normal output")
            : server_has_exclusive_mode(server) ? QStringLiteral("the normal output (%1, exclusive)").arg(server)
                                                : shared;
        // The platform is fixed to linux because that branch also sets the device back to auto,
        // which the Windows branch does not do.
        return FallbackStep{1, exclusive_audio_options(true, QString(), linux_platform), label};
    }
    if (stage < 2)
        return FallbackStep{2, exclusive_audio_options(false, QString(), linux_platform), shared};
    return std::nullopt;
}

bool has_selected_audio(const std::optional<QVariant> &track_list)
{
    if (!track_list || track_list->typeId() != QMetaType::QVariantList)
        return false;
    for (const QVariant &track : track_list->toList()) {
        if (track.typeId() != QMetaType::QVariantMap)
            return false;  // not a track list after all
        const QVariantMap map = track.toMap();
        const QVariant selected = map.value(QStringLiteral("selected"));
        // The flag must be a real boolean; text such as "yes" does not count as selected.
        if (map.value(QStringLiteral("type")).toString() == QLatin1String("audio")
            && selected.typeId() == QMetaType::Bool && selected.toBool())
            return true;
    }
    return false;
}

bool audio_output_failed(const QString &current_ao, const std::optional<QVariant> &track_list)
{
    // An empty output alone is no failure: a video without sound, or with its audio track switched
    // off, has none either.
    return current_ao.isEmpty() && has_selected_audio(track_list);
}

bool audio_output_failed(mpv_handle *handle)
{
    if (!handle)
        return false;
    // A failed read counts as no output. The track list is fetched after that test, so the normal
    // case costs one read.
    const QString current_ao = get_text(handle, QStringLiteral("current-ao")).value.value_or(QString());
    if (!current_ao.isEmpty())
        return false;
    const Read<QVariant> tracks = get_node(handle, QStringLiteral("track-list"));
    return audio_output_failed(current_ao, tracks.value);
}

bool is_sound_preset(const QString &preset)
{
    return std::any_of(SOUND_PRESET_FILTERS.begin(), SOUND_PRESET_FILTERS.end(),
                       [&](const auto &row) { return preset == QLatin1String(row.first); });
}

QString audio_filter_chain(bool normalize, const QString &preset, bool exclusive)
{
    QStringList filters;
    if (!exclusive) {
        // The sound preset is left out in exclusive mode, while normalizing below still applies. A
        // preset with an empty filter adds nothing.
        for (const auto &[key, filter] : SOUND_PRESET_FILTERS) {
            if (preset == QLatin1String(key) && *filter)
                filters << QLatin1String(filter);
        }
    }
    // Normalizing comes last, so it evens out the loudness the preset has produced.
    if (normalize)
        filters << QLatin1String(NORMALIZE_FILTER);
    return filters.join(u',');
}

bool set_audio_filter(mpv_handle *handle, bool normalize, const QString &preset, bool exclusive)
{
    if (!handle || !mpv())
        return false;
    const QString chain = audio_filter_chain(normalize, preset, exclusive);
    // "set" replaces the whole filter list, so an empty chain removes the filters set before.
    const CallResult result = command(handle, {QStringLiteral("af"), QStringLiteral("set"), chain});
    if (!result.ok()) {
        logsetup::write(logsetup::Level::Warning, QStringLiteral("Could not change the audio filter"),
                        QStringLiteral("af set %1: %2").arg(text::quoted_literal(chain), *result.error));
        return false;
    }
    return true;
}

QString replaygain_mode(const QString &setting, const QString &path, const QStringList &neighbours, bool shuffle,
                        bool exclusive)
{
    // An explicit choice holds even in exclusive mode; "auto" gives way to it below.
    if (setting == QLatin1String("track") || setting == QLatin1String("album"))
        return setting;
    if (setting != QLatin1String("auto") || exclusive)
        return QStringLiteral("no");
    // In shuffled play the neighbours say nothing about an album.
    if (shuffle || path.isEmpty())
        return QStringLiteral("track");
    const QStringView folder = pathrules::split(path).head;
    // One other file from the same folder makes it an album: /m/a/1.flac beside /m/a/2.flac gives
    // "album", beside /m/b/1.flac "track". The same path queued twice proves nothing and is
    // skipped.
    for (const QString &neighbour : neighbours) {
        if (neighbour.isEmpty() || neighbour == path)
            continue;
        if (pathrules::split(neighbour).head == folder)
            return QStringLiteral("album");
    }
    return QStringLiteral("track");
}

}  // namespace player
