// An engine's life: created from the start options (once more without a
// hint it refused) and ended, its event thread first, before its window.
#include "engine/player.h"

#include "core/logsetup.h"

namespace player {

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

void end_engine(mpv_handle *player, EventThread *events)
{
    if (events)
        events->stop();
    const MpvLibrary *lib = mpv();
    if (player && lib)
        lib->terminate_destroy(player);
}

}  // namespace player
