// The options an engine starts with: the ordered option list, the gapless
// pair, and the choice of video outputs for the window the engine draws into.
#include "engine/player.h"

#include "core/numbers.h"
#include "core/orvo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace player {

void set_option(OptionList &options, const QString &name, const QString &value)
{
    for (auto &[key, old] : options) {
        if (key == name) {
            old = value;
            return;
        }
    }
    options.emplace_back(name, value);
}

void remove_option(OptionList &options, const QString &name)
{
    std::erase_if(options, [&](const auto &pair) { return pair.first == name; });
}

std::optional<QString> option_value(const OptionList &options, const QString &name)
{
    for (const auto &[key, value] : options) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

OptionList gapless_options(bool on)
{
    return {{QStringLiteral("gapless_audio"), on ? QStringLiteral("yes") : QStringLiteral("weak")},
            {QStringLiteral("prefetch_playlist"), on ? QStringLiteral("yes") : QStringLiteral("no")}};
}

namespace {

QString engine_name(const QString &key)
{
    QString name = key;
    return name.replace(u'_', u'-');
}

}  // namespace

OptionList mpv_options(const MpvOptionsArgs &args)
{
    OptionList o;
    const auto add = [&](const char *name, const QString &value) { set_option(o, QLatin1String(name), value); };
    const QString yes = QStringLiteral("yes");
    const QString no = QStringLiteral("no");
    add("wid", QString::number(args.wid));
    add("osc", no);
    add("input-default-bindings", no);
    add("input-vo-keyboard", no);
    add("keep-open", no);
    add("idle", yes);
    add("hwdec", QStringLiteral("auto"));
    add("cursor-autohide", no);
    add("ytdl", no);
    add("load-scripts", no);
    // The engine's own scripts (statistics overlay, console, automatic
    // profiles) answer keys and commands this program never gives them;
    // starting their interpreter costs every start a good part of its time.
    add("load-stats-overlay", no);
    add("load-osd-console", no);
    add("load-auto-profiles", no);
    add("config", no);
    add("demuxer-max-bytes", QStringLiteral("48MiB"));
    add("demuxer-max-back-bytes", QStringLiteral("8MiB"));
    add("volume-max", QString::number(args.boost ? BOOST_MAX_VOLUME : NORMAL_MAX_VOLUME));
    add("sub-scale", numbers::float_repr(args.subtitle_scale));
    add("sub-auto", QStringLiteral("fuzzy"));
    add("sub-visibility", args.show_subtitles ? yes : no);
    // The name under which the desktop's sound mixer lists the program's
    // stream, and the stream's own name: the engine names it after its
    // window title, which ends in " - mpv" unless it is set.
    add("audio-client-name", QLatin1String(orvo::APP_SHORT));
    add("title",
        QStringLiteral("${?media-title:${media-title}}${!media-title:%1}").arg(QLatin1String(orvo::APP_SHORT)));
    for (const auto &[key, value] : gapless_options(args.gapless))
        set_option(o, engine_name(key), value);
    if (args.shader_cache_dir && !args.shader_cache_dir->isEmpty())
        add("gpu-shader-cache-dir", *args.shader_cache_dir);
    const bool linux_platform = args.platform.startsWith(QLatin1String("linux"));
    if (args.audio_exclusive && (args.platform == QLatin1String("win32") || linux_platform)) {
        for (const auto &[key, value] :
             exclusive_audio_options(true, args.audio_device.value_or(QString()), args.platform))
            set_option(o, engine_name(key), value);
    }
    if (!linux_platform)
        return o;

    const auto env = [&](const char *name) -> QString {
        if (args.environ) {
            for (const auto &[key, value] : *args.environ) {
                if (key == QLatin1String(name))
                    return value;
            }
            return {};
        }
        return QProcessEnvironment::systemEnvironment().value(QLatin1String(name));
    };
    add("input-cursor", no);
    add("audio-channels", QStringLiteral("7.1,5.1,stereo"));
    bool pipewire = false;
    if (args.pipewire) {
        pipewire = *args.pipewire;
    } else if (args.environ) {
        QProcessEnvironment given;
        for (const auto &[key, value] : *args.environ)
            given.insert(key, value);
        pipewire = sound_sockets(given).pipewire;
    } else {
        pipewire = sound_sockets().pipewire;
    }
    add("ao", QLatin1String(pipewire ? PIPEWIRE_AUDIO_OUTPUTS : PULSE_AUDIO_OUTPUTS));
    const QString vo = env("ORVO_VO");
    if (!vo.isEmpty()) {
        add("vo", vo);
        return o;
    }
    QString kernel;
    if (args.proc_version) {
        kernel = *args.proc_version;
    } else {
        QFile file(QStringLiteral("/proc/version"));
        if (file.open(QIODevice::ReadOnly))
            kernel = QString::fromUtf8(file.readAll());
    }
    if (kernel.toLower().contains(QLatin1String("microsoft"))) {
        add("vo", QStringLiteral("x11"));
        add("hwdec", no);
        add("profile", QStringLiteral("fast"));
        add("vd-lavc-fast", yes);
        return o;
    }
    // A window on X11: only outputs that draw into the window's own video
    // surface, in the engine's own order of trying them. Left to itself, an
    // engine on a machine without a graphics driver (software rendering)
    // passes over these and opens a window of its own beside ORVO's. The GPU
    // outputs keep to the X11 context: a software renderer is taken there,
    // so without a graphics device the X11 outputs draw instead.
    const bool device = args.graphics_device ? *args.graphics_device : graphics_device_present();
    // Without a graphics device there is no hardware decoder either; probing
    // for one only prints the video libraries' failures on the terminal.
    if (!device)
        add("hwdec", no);
    const QString qpa = env("QT_QPA_PLATFORM");
    const bool xcb = qpa.startsWith(QLatin1String("xcb"));
    const bool wayland = !env("WAYLAND_DISPLAY").isEmpty();
    if (xcb || (qpa.isEmpty() && !wayland)) {
        add("vo", QLatin1String(device ? EMBEDDED_VIDEO_OUTPUTS : EMBEDDED_SOFTWARE_OUTPUTS));
        add("gpu-context", QLatin1String(X11_GPU_CONTEXT));
    }
    return o;
}

bool graphics_device_present(const QString &dev)
{
    const QStringList nodes = QDir(dev + QStringLiteral("/dri"))
                                  .entryList({QStringLiteral("card*"), QStringLiteral("renderD*")},
                                             QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return !nodes.isEmpty() || QFileInfo::exists(dev + QStringLiteral("/nvidiactl"));
}

}  // namespace player
