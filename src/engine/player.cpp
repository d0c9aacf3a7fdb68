#include "engine/player.h"

#include "core/logsetup.h"
#include "core/numbers.h"
#include "core/pathrules.h"
#include "core/text.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <deque>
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
        // The loader's own message names the file and what is wrong with it.
        return {nullptr, why ? QString::fromLocal8Bit(why) : QStringLiteral("libmpv could not be opened")};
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
        return {nullptr, QStringLiteral("libmpv lacks %1").arg(missing)};
    }
    const unsigned long version = library->client_api_version();
    if (version < MPV_MAKE_VERSION(1, 108)) {
        delete library;
        dlclose(lib);
        return {nullptr, QStringLiteral("libmpv client API %1.%2 is older than 1.108")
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
    // A window on X11: only outputs that draw into the window's own video
    // surface, in the engine's own order of trying them. Left to itself, an
    // engine on a machine without a graphics driver (software rendering)
    // passes over these and opens a window of its own beside ORVO's. The GPU
    // outputs keep to the X11 context: a software renderer is taken there,
    // so without a graphics device the X11 outputs draw instead.
    const QString qpa = env("QT_QPA_PLATFORM");
    const bool xcb = qpa.startsWith(QLatin1String("xcb"));
    const bool wayland = !env("WAYLAND_DISPLAY").isEmpty();
    if (xcb || (qpa.isEmpty() && !wayland)) {
        const bool device = args.graphics_device ? *args.graphics_device : graphics_device_present();
        add("vo", QLatin1String(device ? EMBEDDED_VIDEO_OUTPUTS : EMBEDDED_SOFTWARE_OUTPUTS));
        add("gpu-context", QLatin1String(X11_GPU_CONTEXT));
    }
    return o;
}

bool graphics_device_present()
{
    const QStringList nodes = QDir(QStringLiteral("/dev/dri"))
                                  .entryList({QStringLiteral("card*"), QStringLiteral("renderD*")},
                                             QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return !nodes.isEmpty() || QFileInfo::exists(QStringLiteral("/dev/nvidiactl"));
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
    const std::optional<QString> vo = option_value(options, QStringLiteral("vo"));
    const bool embedding = vo == QLatin1String(EMBEDDED_VIDEO_OUTPUTS) || vo == QLatin1String(EMBEDDED_SOFTWARE_OUTPUTS);
    // Hints that some engine builds lack: drop the refused one and try once more.
    for (const char *hint : {"gpu-context", "profile"}) {
        const QString name = QLatin1String(hint);
        const std::optional<QString> value = option_value(options, name);
        if (!value || !start.error->details.contains(name))
            continue;
        logsetup::warning(QStringLiteral("mpv does not accept %1=%2; starting without it").arg(name, *value));
        OptionList without = options;
        remove_option(without, name);
        // Without their context the GPU outputs would probe every other one.
        if (name == QLatin1String("gpu-context") && embedding)
            set_option(without, QStringLiteral("vo"), QStringLiteral("xv,x11"));
        return factory(without);
    }
    // An engine built without one of the embedding outputs chooses its own.
    if (embedding && start.error->details.startsWith(QLatin1String("vo="))) {
        logsetup::warning(QStringLiteral("mpv does not accept vo=%1; starting with its own choice of video output")
                              .arg(*vo));
        OptionList without = options;
        remove_option(without, QStringLiteral("vo"));
        return factory(without);
    }
    return start;
}

// ---- Values, property writes, reads and commands ---------------------------------------

PropValue PropValue::from_variant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        return value.toString();
    }
}

QString PropValue::text() const
{
    return std::visit(
        [](const auto &v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("yes") : QStringLiteral("no");
            else if constexpr (std::is_same_v<T, qint64>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, double>)
                return numbers::float_repr(v);
            else
                return v;
        },
        _v);
}

QString PropValue::literal() const
{
    if (const bool *flag = std::get_if<bool>(&_v))
        return *flag ? QStringLiteral("true") : QStringLiteral("false");
    if (const QString *s = std::get_if<QString>(&_v))
        return text::quoted_literal(*s);
    return text();
}

namespace {

const QString NO_ENGINE = QStringLiteral("no engine");

QString error_text(const MpvLibrary *lib, int code)
{
    return QString::fromUtf8(lib->error_string(code));
}

// Owns the memory of a node tree built from Qt values until the call is made.
class NodeBuilder {
public:
    mpv_node build(const QVariant &value)
    {
        mpv_node node{};
        switch (value.typeId()) {
        case QMetaType::Bool:
            node.format = MPV_FORMAT_FLAG;
            node.u.flag = value.toBool() ? 1 : 0;
            return node;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
            node.format = MPV_FORMAT_INT64;
            node.u.int64 = value.toLongLong();
            return node;
        case QMetaType::Double:
        case QMetaType::Float:
            node.format = MPV_FORMAT_DOUBLE;
            node.u.double_ = value.toDouble();
            return node;
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            return list(value.toList(), nullptr);
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            QStringList keys;
            QVariantList values;
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                keys << it.key();
                values << it.value();
            }
            return list(values, &keys);
        }
        default:
            break;
        }
        node.format = MPV_FORMAT_STRING;
        node.u.string = text(value.toString());
        return node;
    }

    mpv_node map(const std::vector<std::pair<QString, QVariant>> &members)
    {
        QStringList keys;
        QVariantList values;
        for (const auto &[key, value] : members) {
            keys << key;
            values << value;
        }
        return list(values, &keys);
    }

private:
    char *text(const QString &s)
    {
        _texts.push_back(s.toUtf8());
        return _texts.back().data();
    }

    mpv_node list(const QVariantList &values, const QStringList *keys)
    {
        std::vector<mpv_node> nodes;
        nodes.reserve(std::size_t(values.size()));
        for (const QVariant &v : values)
            nodes.push_back(build(v));
        std::vector<char *> names;
        if (keys) {
            for (const QString &key : *keys)
                names.push_back(text(key));
        }
        _nodes.push_back(std::move(nodes));
        _names.push_back(std::move(names));
        mpv_node_list &list = _lists.emplace_back();
        list.num = int(values.size());
        list.values = _nodes.back().data();
        list.keys = keys ? _names.back().data() : nullptr;
        mpv_node node{};
        node.format = keys ? MPV_FORMAT_NODE_MAP : MPV_FORMAT_NODE_ARRAY;
        node.u.list = &list;
        return node;
    }

    std::deque<QByteArray> _texts;
    std::deque<std::vector<mpv_node>> _nodes;
    std::deque<std::vector<char *>> _names;
    std::deque<mpv_node_list> _lists;
};

// Reads one property in `format` into `out`; no value for an unavailable one.
template <typename T, typename Raw, typename Convert>
Read<T> read_property(mpv_handle *player, const QString &name, mpv_format format, Raw raw, Convert convert)
{
    const MpvLibrary *lib = mpv();
    if (!player || !lib)
        return {std::nullopt, NO_ENGINE};
    const int code = lib->get_property(player, name.toUtf8().constData(), format, &raw);
    if (code == MPV_ERROR_PROPERTY_UNAVAILABLE)
        return {};
    if (code < 0)
        return {std::nullopt, error_text(lib, code)};
    return {convert(raw), std::nullopt};
}

}  // namespace

CallResult set_property(mpv_handle *player, const QString &name, const PropValue &value)
{
    const MpvLibrary *lib = mpv();
    if (!player || !lib)
        return {NO_ENGINE};
    const QByteArray key = name.toUtf8();
    int code = 0;
    if (const bool *flag = std::get_if<bool>(&value.value())) {
        int v = *flag ? 1 : 0;
        code = lib->set_property(player, key.constData(), MPV_FORMAT_FLAG, &v);
    } else if (const qint64 *whole = std::get_if<qint64>(&value.value())) {
        int64_t v = *whole;
        code = lib->set_property(player, key.constData(), MPV_FORMAT_INT64, &v);
    } else if (const double *real = std::get_if<double>(&value.value())) {
        double v = *real;
        code = lib->set_property(player, key.constData(), MPV_FORMAT_DOUBLE, &v);
    } else {
        code = lib->set_property_string(player, key.constData(), value.text().toUtf8().constData());
    }
    if (code < 0)
        return {error_text(lib, code)};
    return {};
}

bool set_prop(mpv_handle *player, const QString &name, const PropValue &value)
{
    const MpvLibrary *lib = mpv();
    if (!player || !lib)
        return false;
    const QByteArray key = (QStringLiteral("options/") + name).toUtf8();
    const int code = lib->set_property_string(player, key.constData(), value.text().toUtf8().constData());
    if (code >= 0)
        return true;
    logsetup::write(logsetup::Level::Debug,
                    QStringLiteral("mpv property %1=%2 was refused").arg(name, value.literal()),
                    error_text(lib, code));
    return false;
}

Read<double> get_double(mpv_handle *player, const QString &name)
{
    return read_property<double>(player, name, MPV_FORMAT_DOUBLE, 0.0, [](double v) { return v; });
}

Read<qint64> get_int(mpv_handle *player, const QString &name)
{
    return read_property<qint64>(player, name, MPV_FORMAT_INT64, int64_t{0}, [](int64_t v) { return qint64(v); });
}

Read<bool> get_flag(mpv_handle *player, const QString &name)
{
    return read_property<bool>(player, name, MPV_FORMAT_FLAG, 0, [](int v) { return v != 0; });
}

Read<QString> get_text(mpv_handle *player, const QString &name)
{
    const MpvLibrary *lib = mpv();
    if (!player || !lib)
        return {std::nullopt, NO_ENGINE};
    char *raw = nullptr;
    const int code = lib->get_property(player, name.toUtf8().constData(), MPV_FORMAT_STRING, &raw);
    if (code == MPV_ERROR_PROPERTY_UNAVAILABLE)
        return {};
    if (code < 0)
        return {std::nullopt, error_text(lib, code)};
    const QString value = QString::fromUtf8(raw ? raw : "");
    lib->free(raw);
    return {value, std::nullopt};
}

Read<QVariant> get_node(mpv_handle *player, const QString &name)
{
    const MpvLibrary *lib = mpv();
    if (!player || !lib)
        return {std::nullopt, NO_ENGINE};
    mpv_node node{};
    const int code = lib->get_property(player, name.toUtf8().constData(), MPV_FORMAT_NODE, &node);
    if (code == MPV_ERROR_PROPERTY_UNAVAILABLE)
        return {};
    if (code < 0)
        return {std::nullopt, error_text(lib, code)};
    QVariant value = node_to_variant(node);
    lib->free_node_contents(&node);
    if (!value.isValid())
        return {};
    return {std::move(value), std::nullopt};
}

CallResult command(mpv_handle *player, const QStringList &args)
{
    const MpvLibrary *lib = mpv();
    if (!player || !lib)
        return {NO_ENGINE};
    std::vector<QByteArray> texts;
    texts.reserve(std::size_t(args.size()));
    std::vector<const char *> argv;
    for (const QString &arg : args) {
        texts.push_back(arg.toUtf8());
        argv.push_back(texts.back().constData());
    }
    argv.push_back(nullptr);
    const int code = lib->command(player, argv.data());
    if (code < 0)
        return {error_text(lib, code)};
    return {};
}

CallResult command_named(mpv_handle *player, const QString &name, const NamedArgs &args)
{
    const MpvLibrary *lib = mpv();
    if (!player || !lib)
        return {NO_ENGINE};
    NamedArgs members{{QStringLiteral("name"), name}};
    members.insert(members.end(), args.begin(), args.end());
    NodeBuilder builder;
    mpv_node cmd = builder.map(members);
    mpv_node result{};
    const int code = lib->command_node(player, &cmd, &result);
    if (code < 0)
        return {error_text(lib, code)};
    lib->free_node_contents(&result);
    return {};
}

// ---- Scalers, subtitles and video size --------------------------------------------------

OptionList subtitle_background_options(bool on)
{
    return {{QStringLiteral("sub-border-style"),
             on ? QStringLiteral("background-box") : QStringLiteral("outline-and-shadow")},
            {QStringLiteral("sub-back-color"), on ? QStringLiteral("#C0000000") : QStringLiteral("#00000000")}};
}

QString video_size_name(QStringView mode)
{
    for (const auto &[size, name] : VIDEO_SIZE_NAMES) {
        if (mode == QLatin1String(size))
            return QLatin1String(name);
    }
    return QLatin1String(VIDEO_SIZE_NAMES[0].name);
}

PropList video_size_properties(QStringView mode)
{
    const bool fill = mode == QLatin1String(VIDEO_FILL);
    const bool stretch = mode == QLatin1String(VIDEO_STRETCH);
    return {{QStringLiteral("keepaspect"), !stretch}, {QStringLiteral("panscan"), fill ? 1.0 : 0.0}};
}

QString next_video_size(QStringView mode)
{
    for (std::size_t i = 0; i < VIDEO_SIZES.size(); ++i) {
        if (mode == QLatin1String(VIDEO_SIZES[i]))
            return QLatin1String(VIDEO_SIZES[(i + 1) % VIDEO_SIZES.size()]);
    }
    return QLatin1String(VIDEO_FIT);
}

// ---- Format label and resume key --------------------------------------------------------

namespace {

struct NamedExt {
    const char *ext;
    const char *name;
};
// Lossless formats named by their extension.
constexpr std::array<NamedExt, 11> LOSSLESS_EXT{{
    {".flac", "FLAC"},
    {".wav", "WAV"},
    {".aiff", "AIFF"},
    {".aif", "AIFF"},
    {".aifc", "AIFF"},
    {".ape", "APE"},
    {".alac", "ALAC"},
    {".wv", "WavPack"},
    {".tta", "TTA"},
    {".dsf", "DSD"},
    {".dff", "DSD"},
}};

struct FormatBits {
    const char *format;
    int bits;
};
// Decoder sample formats that tell the depth of a lossless file. "s32" and
// "float" are missing on purpose: decoders use them for 24-bit and lossy audio too.
constexpr std::array<FormatBits, 5> SAMPLE_FORMAT_BITS{{
    {"u8", 8},
    {"u8p", 8},
    {"s16", 16},
    {"s16p", 16},
    {"s24", 24},
}};

qint64 whole_rate(const QVariant &samplerate)
{
    switch (samplerate.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return samplerate.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return numbers::trunc_to_int(samplerate.toDouble(), 0);
    case QMetaType::QString:
        return numbers::parse_whole(samplerate.toString()).value_or(0);
    default:
        return 0;
    }
}

}  // namespace

QString audio_format_text(const QString &ext, const QString &codec, const QVariant &samplerate,
                          std::optional<int> bits, const QString &sample_format)
{
    const QString lower_ext = ext.toLower();
    QString name;
    bool lossless = false;
    for (const auto &[known, shown] : LOSSLESS_EXT) {
        if (lower_ext == QLatin1String(known)) {
            name = QLatin1String(shown);
            lossless = true;
            break;
        }
    }
    if (!lossless) {
        const QString stripped = text::stripped(codec);
        if (!stripped.isEmpty()) {
            name = stripped.toUpper();
        } else {
            qsizetype dots = 0;
            while (dots < lower_ext.size() && lower_ext[dots] == u'.')
                ++dots;
            name = lower_ext.mid(dots).toUpper();
        }
    }
    if (codec.toLower() == QLatin1String("alac"))
        name = QStringLiteral("ALAC");
    if (name.isEmpty())
        return {};

    QStringList details;
    if (bits && *bits > 0) {
        details << QString::number(*bits) + QStringLiteral("-bit");
    } else if (lossless) {
        for (const auto &[format, depth] : SAMPLE_FORMAT_BITS) {
            if (sample_format == QLatin1String(format)) {
                details << QString::number(depth) + QStringLiteral("-bit");
                break;
            }
        }
    }
    const qint64 rate = whole_rate(samplerate);
    if (rate > 0) {
        if (rate % 1000 == 0)
            details << QString::number(rate / 1000) + QStringLiteral(" kHz");
        else
            details << QString::asprintf("%g", double(rate) / 1000.0) + QStringLiteral(" kHz");
    }
    if (details.isEmpty())
        return name;
    return name + QStringLiteral(" - ") + details.join(QStringLiteral(" / "));
}

QString resume_key(QStringView path, QStringView cwd, pathrules::Style style)
{
    return pathrules::normcase(pathrules::make_absolute(path, cwd, style), style);
}

}  // namespace player

// ---------------------------------------------------------------------------

namespace player {

QVariant node_to_variant(const mpv_node &node)
{
    switch (node.format) {
    case MPV_FORMAT_STRING:
    case MPV_FORMAT_OSD_STRING:
        return QString::fromUtf8(node.u.string ? node.u.string : "");
    case MPV_FORMAT_FLAG:
        return node.u.flag != 0;
    case MPV_FORMAT_INT64:
        return QVariant::fromValue<qlonglong>(node.u.int64);
    case MPV_FORMAT_DOUBLE:
        return node.u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        const mpv_node_list *items = node.u.list;
        for (int i = 0; items && i < items->num; ++i)
            list.append(node_to_variant(items->values[i]));
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        const mpv_node_list *items = node.u.list;
        for (int i = 0; items && i < items->num; ++i)
            map.insert(QString::fromUtf8(items->keys[i]), node_to_variant(items->values[i]));
        return map;
    }
    default:
        return {};
    }
}

std::vector<DirectDevice> exclusive_devices(const std::optional<QVariant> &device_list)
{
    if (!device_list || device_list->typeId() != QMetaType::QVariantList)
        return {};
    std::vector<DirectDevice> devices;
    for (const QVariant &entry : device_list->toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return {};  // not a device list after all
        const QVariantMap map = entry.toMap();
        const QString name = map.value(QStringLiteral("name")).toString();
        const bool direct = std::any_of(EXCLUSIVE_DEVICE_PREFIXES.begin(), EXCLUSIVE_DEVICE_PREFIXES.end(),
                                        [&](const char *prefix) { return name.startsWith(QLatin1String(prefix)); });
        if (!direct)
            continue;
        const QString description = map.value(QStringLiteral("description")).toString();
        devices.push_back({name, description.isEmpty() ? name : description});
    }
    return devices;
}

OutputWatch::OutputWatch()
{
    reset();
}

void OutputWatch::reset()
{
    _last.reset();
    _still_since.reset();
    _no_ao_since.reset();
    _base.reset();
    _ao_log.clear();
}

void OutputWatch::mark_seek(double now)
{
    _seek_at = now;
    _base.reset();
    _still_since.reset();
}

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
        if (dp < -0.05 || (own_seek && std::abs(dp) > 0.5)) {
            _base.reset();
            _still_since.reset();
        }
    }
    _last = Sample{now, pos};

    if (has_audio) {
        _ao_log.emplace_back(now, ao_present);
        while (!_ao_log.empty() && now - _ao_log.front().first > NO_AO_WINDOW)
            _ao_log.pop_front();
        if (!_ao_log.empty() && now - _ao_log.front().first >= NO_AO_WINDOW - 0.3) {
            const auto missing = std::count_if(_ao_log.begin(), _ao_log.end(),
                                               [](const auto &entry) { return !entry.second; });
            if (missing * 2 > std::ssize(_ao_log)) {
                reset();
                return QStringLiteral("no_ao");
            }
        }
    }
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

    if (!_still_since || std::abs(pos - _still_pos) > 0.01) {
        _still_since = now;
        _still_pos = pos;
    } else if (now - *_still_since >= STALL_SECONDS) {
        reset();
        return QStringLiteral("stuck");
    }

    if (!_base) {
        _base = Sample{now, pos};
        return std::nullopt;
    }
    const double span = now - _base->time;
    if (span < FAST_DRIFT_SECONDS)
        return std::nullopt;
    const double ratio = (pos - _base->pos) / (span * std::max(speed, 0.1));
    const bool far_off = ratio > 3.0;
    if (!far_off && span < DRIFT_SECONDS)
        return std::nullopt;
    if (span >= DRIFT_SECONDS)
        _base = Sample{now, pos};
    if (pos > 0.5 && (far_off || (std::abs(ratio - 1.0) > DRIFT_LIMIT && std::abs(ratio) > 0.01))) {
        reset();
        return QStringLiteral("drift");
    }
    return std::nullopt;
}

std::optional<FallbackStep> audio_fallback_step(int stage, const QString &device)
{
    const QString linux_platform = QStringLiteral("linux");
    if (stage == 0 && !device.isEmpty())
        return FallbackStep{1, exclusive_audio_options(true, QString(), linux_platform),
                            QStringLiteral("the normal output (PipeWire, exclusive)")};
    if (stage < 2)
        return FallbackStep{2, exclusive_audio_options(false, QString(), linux_platform),
                            QStringLiteral("the normal shared output (PipeWire)")};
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
        if (map.value(QStringLiteral("type")).toString() == QLatin1String("audio")
            && selected.typeId() == QMetaType::Bool && selected.toBool())
            return true;
    }
    return false;
}

bool audio_output_failed(const QString &current_ao, const std::optional<QVariant> &track_list)
{
    return current_ao.isEmpty() && has_selected_audio(track_list);
}

bool audio_output_failed(mpv_handle *handle)
{
    if (!handle)
        return false;
    const QString current_ao = get_text(handle, QStringLiteral("current-ao")).value.value_or(QString());
    if (!current_ao.isEmpty())
        return false;
    const Read<QVariant> tracks = get_node(handle, QStringLiteral("track-list"));
    return audio_output_failed(current_ao, tracks.value);
}

DropStep drop_watch_step(const DropWatch &watch, double pos, std::int64_t drops, std::optional<double> fps)
{
    if (!std::isfinite(pos))
        return {watch, std::nullopt};
    const double elapsed = pos - watch.start;
    // A seek: the count begins again at the new place, in the same phase.
    if (pos < watch.start || elapsed > 30.0)
        return {DropWatch{pos, drops, watch.armed}, std::nullopt};
    if (!watch.armed) {
        if (elapsed >= DROP_WATCH_WARMUP_S)
            return {DropWatch{pos, drops, true}, std::nullopt};
        return {watch, std::nullopt};
    }
    if (elapsed < DROP_WATCH_SECONDS)
        return {watch, std::nullopt};
    const std::int64_t dropped = drops - watch.drops;
    return {std::nullopt, DropResult{dropped, elapsed, too_many_dropped_frames(dropped, elapsed, fps)}};
}

bool too_many_dropped_frames(std::int64_t dropped, double seconds, std::optional<double> fps)
{
    const double rate = fps && std::isfinite(*fps) && *fps > 0.0 ? *fps : 30.0;
    if (!(seconds > 0.0))
        return false;
    return static_cast<double>(dropped) > std::max(10.0, 0.05 * rate * seconds);
}

OptionList upscaling_properties(const QString &level, const std::optional<OptionList> &standard)
{
    const auto rows = [](const auto &table) {
        OptionList out;
        for (const auto &[name, value] : table)
            out.emplace_back(QLatin1String(name), QLatin1String(value));
        return out;
    };
    if (level == QLatin1String("sharp"))
        return rows(UPSCALING_SHARP);
    if (level == QLatin1String("high"))
        return rows(UPSCALING_HIGH);
    return standard.value_or(OptionList{});
}

bool deband_value(bool setting_on, const QString &upscaling, bool blocked)
{
    if (upscaling == QLatin1String("high"))
        return true;
    return setting_on && !blocked;
}

QStringList find_user_shaders(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::vector<std::pair<std::string, QString>> keyed;
    keyed.reserve(names.size());
    for (const QString &name : names)
        keyed.emplace_back(text::fold_case_utf8(name), name);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList found;
    for (const auto &[key, name] : keyed) {
        const QString lower = text::to_lower(name);
        const bool shader = std::any_of(SHADER_EXTENSIONS.begin(), SHADER_EXTENSIONS.end(),
                                        [&](const char *ext) { return lower.endsWith(QLatin1String(ext)); });
        if (!shader)
            continue;
        const QString path = pathrules::join(folder, name);
        if (!QFileInfo(path).isFile())  // follows links; a folder does not count
            continue;
        found << path;
        if (found.size() == MAX_USER_SHADERS)
            break;
    }
    return found;
}

QStringList enhance_shaders(const QString &mode, std::optional<std::int64_t> height, const QString &builtin_path,
                            const QStringList &own_paths)
{
    const bool known = mode == QLatin1String("auto") || mode == QLatin1String("own");
    if (!known || !height || *height == 0 || *height > LOW_QUALITY_MAX_HEIGHT)
        return {};
    if (mode == QLatin1String("auto")) {
        if (!builtin_path.isEmpty() && QFileInfo(builtin_path).isFile())
            return {builtin_path};
        return {};
    }
    return own_paths;
}

namespace {

// A list as the log writes it: ['a', 'b'].
QString literal_list(const QStringList &items)
{
    QStringList quoted;
    for (const QString &item : items)
        quoted << text::quoted_literal(item);
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

}  // namespace

bool apply_user_shaders(mpv_handle *handle, const QStringList &paths)
{
    if (!handle || !mpv())
        return false;
    const QString list = QStringLiteral("glsl-shaders");
    QStringList failed = {QStringLiteral("change-list"), list, QStringLiteral("clr"), QString()};
    CallResult result = command(handle, failed);
    for (qsizetype i = 0; result.ok() && i < paths.size(); ++i) {
        failed = {QStringLiteral("change-list"), list, QStringLiteral("append"), paths.at(i)};
        result = command(handle, failed);
    }
    if (!result.ok()) {
        logsetup::write(logsetup::Level::Warning,
                        QStringLiteral("mpv did not accept the shader list %1").arg(literal_list(paths)),
                        QStringLiteral("%1: %2").arg(literal_list(failed), *result.error));
        return false;
    }
    return true;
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
        for (const auto &[key, filter] : SOUND_PRESET_FILTERS) {
            if (preset == QLatin1String(key) && *filter)
                filters << QLatin1String(filter);
        }
    }
    if (normalize)
        filters << QLatin1String(NORMALIZE_FILTER);
    return filters.join(u',');
}

bool set_audio_filter(mpv_handle *handle, bool normalize, const QString &preset, bool exclusive)
{
    if (!handle || !mpv())
        return false;
    const QString chain = audio_filter_chain(normalize, preset, exclusive);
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
    if (setting == QLatin1String("track") || setting == QLatin1String("album"))
        return setting;
    if (setting != QLatin1String("auto") || exclusive)
        return QStringLiteral("no");
    if (shuffle || path.isEmpty())
        return QStringLiteral("track");
    const QStringView folder = pathrules::split(path).head;
    for (const QString &neighbour : neighbours) {
        if (neighbour.isEmpty() || neighbour == path)
            continue;
        if (pathrules::split(neighbour).head == folder)
            return QStringLiteral("album");
    }
    return QStringLiteral("track");
}

}  // namespace player
