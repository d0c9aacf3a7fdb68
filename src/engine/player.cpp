#include "engine/player.h"

#include "core/logsetup.h"
#include "core/numbers.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <clocale>
#include <dlfcn.h>
#include <mutex>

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

QString current_platform()
{
#ifdef Q_OS_WIN
    return QStringLiteral("win32");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QStringLiteral("darwin");
#endif
}

std::optional<QString> portable_libmpv(const QString &base, const QString &platform)
{
    if (!platform.startsWith(QLatin1String("linux")))
        return std::nullopt;
    const QString path = base + QStringLiteral("/mpv-libs/libmpv.so.2");
    const QFileInfo info(path);
    if (info.exists() && info.isFile())
        return path;
    return std::nullopt;
}

namespace {

template <typename Fn>
bool resolve(void *lib, const char *name, Fn &slot, QString &missing)
{
    slot = reinterpret_cast<Fn>(dlsym(lib, name));
    if (!slot)
        missing = QString::fromLatin1(name);
    return slot != nullptr;
}

struct LoadState {
    std::once_flag once;
    MpvLibrary library{};
    const MpvLibrary *loaded = nullptr;
    QString library_text = QStringLiteral("system");
    std::optional<QString> error = QStringLiteral("The engine library was not loaded.");
};

LoadState &load_state()
{
    static LoadState *state = new LoadState;  // lives until the process ends
    return *state;
}

}  // namespace

ImportResult import_mpv(const std::optional<QString> &path)
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
#ifndef Q_OS_WIN
    std::setlocale(LC_NUMERIC, "C");  // libmpv refuses any other numeric locale
#endif
    const QByteArray file = path ? QFile::encodeName(*path) : QByteArray("libmpv.so.2");
    void *lib = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib && !path)
        lib = dlopen("libmpv.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *why = dlerror();
        return {nullptr, QStringLiteral("OSError: %1").arg(QString::fromLocal8Bit(why ? why : "cannot load libmpv"))};
    }
    auto *library = new MpvLibrary{};  // kept for the life of the process, as the library is
    QString missing;
    const bool ok = resolve(lib, "mpv_client_api_version", library->client_api_version, missing)
        && resolve(lib, "mpv_error_string", library->error_string, missing)
        && resolve(lib, "mpv_free", library->free, missing)
        && resolve(lib, "mpv_create", library->create, missing)
        && resolve(lib, "mpv_initialize", library->initialize, missing)
        && resolve(lib, "mpv_terminate_destroy", library->terminate_destroy, missing)
        && resolve(lib, "mpv_set_option_string", library->set_option_string, missing)
        && resolve(lib, "mpv_command", library->command, missing)
        && resolve(lib, "mpv_command_node", library->command_node, missing)
        && resolve(lib, "mpv_set_property", library->set_property, missing)
        && resolve(lib, "mpv_set_property_string", library->set_property_string, missing)
        && resolve(lib, "mpv_get_property", library->get_property, missing)
        && resolve(lib, "mpv_get_property_string", library->get_property_string, missing)
        && resolve(lib, "mpv_observe_property", library->observe_property, missing)
        && resolve(lib, "mpv_request_log_messages", library->request_log_messages, missing)
        && resolve(lib, "mpv_wait_event", library->wait_event, missing)
        && resolve(lib, "mpv_wakeup", library->wakeup, missing)
        && resolve(lib, "mpv_free_node_contents", library->free_node_contents, missing)
        && resolve(lib, "mpv_event_name", library->event_name, missing);
    if (!ok) {
        delete library;
        dlclose(lib);
        return {nullptr, QStringLiteral("OSError: libmpv lacks %1").arg(missing)};
    }
    const unsigned long version = library->client_api_version();
    if (version < MPV_MAKE_VERSION(1, 108)) {
        delete library;
        dlclose(lib);
        return {nullptr, QStringLiteral("OSError: libmpv client API %1.%2 is older than 1.108")
                             .arg(version >> 16).arg(version & 0xffff)};
    }
    return {library, std::nullopt};
}

void load_engine_library(const QString &app_dir)
{
    LoadState &state = load_state();
    std::call_once(state.once, [&] {
        const std::optional<QString> own = portable_libmpv(app_dir);
        state.library_text = own ? *own : QStringLiteral("system");
        const ImportResult result = import_mpv(own);
        state.loaded = result.library;
        state.error = result.error;
    });
}

const MpvLibrary *mpv()
{
    return load_state().loaded;
}

QString MPV_LIBRARY()
{
    return load_state().library_text;
}

std::optional<QString> MPV_IMPORT_ERROR()
{
    return load_state().error;
}

OptionList gapless_options(bool on)
{
    return {{QStringLiteral("gapless_audio"), on ? QStringLiteral("yes") : QStringLiteral("weak")},
            {QStringLiteral("prefetch_playlist"), on ? QStringLiteral("yes") : QStringLiteral("no")}};
}

bool is_hdmi_device(const QString &device)
{
    return device.startsWith(QLatin1String("alsa/hdmi:"));
}

OptionList exclusive_audio_options(bool on, const QString &device, const QString &platform)
{
    const QString yes = QStringLiteral("yes");
    const QString no = QStringLiteral("no");
    if (platform == QLatin1String("win32"))
        return {{QStringLiteral("audio_exclusive"), on ? yes : no}};
    if (!on)
        return {{QStringLiteral("audio_exclusive"), no}, {QStringLiteral("audio_device"), QStringLiteral("auto")}};
    if (device.isEmpty())
        return {{QStringLiteral("audio_exclusive"), yes}, {QStringLiteral("audio_device"), QStringLiteral("auto")}};
    OptionList options{{QStringLiteral("audio_exclusive"), no}, {QStringLiteral("audio_device"), device}};
    if (is_hdmi_device(device))
        options.emplace_back(QStringLiteral("audio_format"), QStringLiteral("s32"));
    return options;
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
    add("config", no);
    add("demuxer-max-bytes", QStringLiteral("48MiB"));
    add("demuxer-max-back-bytes", QStringLiteral("8MiB"));
    add("volume-max", QString::number(args.boost ? BOOST_MAX_VOLUME : NORMAL_MAX_VOLUME));
    add("sub-scale", numbers::float_repr(args.subtitle_scale));
    add("sub-auto", QStringLiteral("fuzzy"));
    add("sub-visibility", args.show_subtitles ? yes : no);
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

    add("input-cursor", no);
    add("audio-channels", QStringLiteral("7.1,5.1,stereo"));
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
    if (!env("WAYLAND_DISPLAY").isEmpty() && env("QT_QPA_PLATFORM").startsWith(QLatin1String("xcb")))
        add("gpu-context", QStringLiteral("x11egl"));
    return o;
}

EngineStart create_engine(const OptionList &options)
{
    const MpvLibrary *lib = mpv();
    if (!lib)
        return {nullptr, EngineError{false, MPV_IMPORT_ERROR().value_or(QStringLiteral("libmpv is not loaded")), {}}};
    mpv_handle *handle = lib->create();
    if (!handle)
        return {nullptr, EngineError{false, QStringLiteral("mpv_create failed"), {}}};
    const auto refuse = [&](int code, const QString &name, const QString &value) {
        EngineError error;
        error.invalid_value = code == MPV_ERROR_OPTION_ERROR || code == MPV_ERROR_INVALID_PARAMETER
            || code == MPV_ERROR_UNINITIALIZED;
        error.message = QString::fromUtf8(lib->error_string(code));
        error.details = name + u'=' + value;
        lib->terminate_destroy(handle);
        return EngineStart{nullptr, error};
    };
    lib->set_option_string(handle, "audio-display", "no");
    // Local files only: a playlist or stream manifest on disk must not make
    // the engine connect anywhere. An engine that refuses this still starts.
    if (lib->set_option_string(handle, "stream-lavf-o", "protocol_whitelist=file") < 0)
        logsetup::warning(QStringLiteral("mpv does not accept stream-lavf-o; network protocols are not refused"));
    lib->set_option_string(handle, "load-unsafe-playlists", "no");
    for (const auto &[name, value] : options) {
        const int code = lib->set_option_string(handle, name.toUtf8().constData(), value.toUtf8().constData());
        if (code < 0)
            return refuse(code, name, value);
    }
    const int code = lib->initialize(handle);
    if (code < 0)
        return refuse(code, QStringLiteral("initialize"), QString());
    return {handle, std::nullopt};
}

EngineStart start_mpv(const EngineFactory &factory, const OptionList &options)
{
    EngineStart start = factory(options);
    if (start.handle || !start.error || !start.error->invalid_value)
        return start;
    // Hints that some engine builds lack: drop the refused one and try once more.
    for (const char *hint : {"gpu-context", "profile"}) {
        const QString name = QLatin1String(hint);
        const std::optional<QString> value = option_value(options, name);
        if (!value || !start.error->details.contains(name))
            continue;
        logsetup::warning(QStringLiteral("mpv does not accept %1=%2; starting without it").arg(name, *value));
        OptionList without = options;
        remove_option(without, name);
        return factory(without);
    }
    return start;
}

}  // namespace player
