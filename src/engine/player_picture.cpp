// Picture: subtitles' background, video sizes, the dropped-frame watch,
// upscaling and debanding, and the sharpening and user shaders.
#include "engine/player.h"

#include "core/logsetup.h"
#include "core/pathrules.h"
#include "core/text.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace player {

// ---- Scalers, subtitles and video size --------------------------------------------------

OptionList subtitle_background_options(bool on)
{
    // Both options are returned in both cases, so turning the background off overwrites what
    // turning it on had set. mpv reads these colours as #AARRGGBB: C0 is 192 of 255, a black box
    // about 75% opaque, and 00 is fully transparent.
    return {{QStringLiteral("sub-border-style"),
             on ? QStringLiteral("background-box") : QStringLiteral("outline-and-shadow")},
            {QStringLiteral("sub-back-color"), on ? QStringLiteral("#C0000000") : QStringLiteral("#00000000")}};
}

QString video_size_name(QStringView mode)
{
    // A mode that matches no row falls through to the name of the first row.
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
    // Each mode sets both properties, so a switch from fill or stretch also undoes what the former
    // mode had changed. With panscan at 1.0 the picture is cropped until it covers the window.
    return {{QStringLiteral("keepaspect"), !stretch}, {QStringLiteral("panscan"), fill ? 1.0 : 0.0}};
}

QString next_video_size(QStringView mode)
{
    // The modulo leads from the last size back to the first. An unknown mode has no place in the
    // cycle and restarts at VIDEO_FIT.
    for (std::size_t i = 0; i < VIDEO_SIZES.size(); ++i) {
        if (mode == QLatin1String(VIDEO_SIZES[i]))
            return QLatin1String(VIDEO_SIZES[(i + 1) % VIDEO_SIZES.size()]);
    }
    return QLatin1String(VIDEO_FIT);
}

DropStep drop_watch_step(const DropWatch &watch, double pos, std::int64_t drops, std::optional<double> fps)
{
    if (!std::isfinite(pos))
        return {watch, std::nullopt};
    // Time is measured in playback position, not by the clock.
    const double elapsed = pos - watch.start;
    // A seek: the count begins again at the new place, in the same phase.
    if (pos < watch.start || elapsed > 30.0)
        return {DropWatch{pos, drops, watch.armed}, std::nullopt};
    // Drops during the warm-up never count: arming starts a new watch that takes the current drop
    // total as its base.
    if (!watch.armed) {
        if (elapsed >= DROP_WATCH_WARMUP_S)
            return {DropWatch{pos, drops, true}, std::nullopt};
        return {watch, std::nullopt};
    }
    if (elapsed < DROP_WATCH_SECONDS)
        return {watch, std::nullopt};
    const std::int64_t dropped = drops - watch.drops;
    // The empty watch tells the caller that measuring is over; the verdict comes with it.
    return {std::nullopt, DropResult{dropped, elapsed, too_many_dropped_frames(dropped, elapsed, fps)}};
}

bool too_many_dropped_frames(std::int64_t dropped, double seconds, std::optional<double> fps)
{
    // A frame rate that is missing, not finite or not positive is replaced by 30.
    const double rate = fps && std::isfinite(*fps) && *fps > 0.0 ? *fps : 30.0;
    // Written as a negation so that NaN seconds also end here.
    if (!(seconds > 0.0))
        return false;
    // More than 5% of the frames must be lost, and more than 10 in any case. For 60 s at 25 fps
    // the limit is 0.05 * 25 * 60 = 75, so 76 drops are too many; for 5 s at 24 fps the share is 6
    // and the floor of 10 applies.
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
    // Any other level returns the values the caller passed as standard, or an empty list when it
    // has none.
    return standard.value_or(OptionList{});
}

bool deband_value(bool setting_on, const QString &upscaling, bool blocked)
{
    // This level wins over both the setting and the block.
    if (upscaling == QLatin1String("high"))
        return true;
    return setting_on && !blocked;
}

QStringList find_user_shaders(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    // The listing is unsorted because the order is made below from case-folded names. Folders and
    // odd entries are still in it and drop out at the isFile check.
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::vector<std::pair<std::string, QString>> keyed;
    keyed.reserve(names.size());
    for (const QString &name : names)
        keyed.emplace_back(text::fold_case_utf8(name), name);
    // Names that fold to the same key keep the order of the listing.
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
        // The limit is applied after sorting and filtering, so the first matches by name are the
        // ones kept.
        if (found.size() == MAX_USER_SHADERS)
            break;
    }
    return found;
}

QStringList enhance_shaders(const QString &mode, std::optional<std::int64_t> height, const QString &builtin_path,
                            const QStringList &own_paths)
{
    const bool known = mode == QLatin1String("auto") || mode == QLatin1String("own");
    // An unknown height, or one of 0, counts as no reason to enhance; so does a video taller than
    // the limit.
    if (!known || !height || *height == 0 || *height > LOW_QUALITY_MAX_HEIGHT)
        return {};
    if (mode == QLatin1String("auto")) {
        if (!builtin_path.isEmpty() && QFileInfo(builtin_path).isFile())
            return {builtin_path};
        return {};
    }
    // The own shaders are passed on as given, with no check that the files exist.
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
    // `failed` holds the command being tried, so after an error the log can name the exact step.
    // Clearing comes first, which makes the new paths replace the old list instead of extending
    // it.
    QStringList failed = {QStringLiteral("change-list"), list, QStringLiteral("clr"), QString()};
    CallResult result = command(handle, failed);
    // Each path is sent as its own item, so a list separator inside a file name cannot split it.
    // The first error ends the loop.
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

}  // namespace player
