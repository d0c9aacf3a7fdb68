/*
 * Works out the values the interface needs before it draws or lays anything out: window placement,
 * the playlist split, control bar mode, TV scaling, sort order and file dialog filters. The
 * functions take their input as arguments and return plain values, leaving it to the caller to
 * apply them. Geometry runs from the screen's free area through first_placement into
 * playlist_split, and TV scaling combines a screen's measurements with a verdict on whether it is
 * a TV. The executable path and program name are looked up on first use and then kept for the
 * whole run.
 */
#include "ui/ui.h"

#include "core/logic.h"
#include "core/media.h"
#include "core/naturalsort.h"
#include "core/numbers.h"
#include "core/pathrules.h"
#include "core/qtplatform.h"
#include "core/store.h"
#include "platform/platform_win.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace ui {

const std::optional<QString> &APP_EXE_PATH()
{
    static const std::optional<QString> path = platform_win::resolve_app_exe_path();
    return path;
}

const QString &BIN()
{
    static const QString name = platform_win::bin_name();
    return name;
}

QString LINUX_AUTOSTART_DIR()
{
    return pathrules::join(pathrules::join(QDir::homePath(), u".config"), u"autostart");
}

QString LINUX_DESKTOP_FILE()
{
    return pathrules::join(LINUX_AUTOSTART_DIR(), u"orvo.desktop");
}

QList<int> playlist_split(int width)
{
    const int total = std::max(0, width);
    // A whole number of pixels times 0.25 is exact in floating point.
    const int playlist = static_cast<int>(std::trunc(total * PLAYLIST_SHARE));
    // The video side takes the remainder, so both parts add up to the width: 1001 splits into 751
    // and 250.
    return {total - playlist, playlist};
}

bool layout_first_fullscreen(const std::optional<QString> &platform)
{
    return platform.value_or(qtplatform::current_platform()) == QLatin1String("win32");
}

FirstPlacement first_placement(const QRect &available)
{
    const int aw = std::max(0, available.width());
    const int ah = std::max(0, available.height());
    // The size is cut to whole pixels before centring. If the maxima allow, a free area of 1001 x
    // 801 gives 920 x 720, offset by 40 pixels each way.
    const int w = std::min(WINDOW_MAX_W, static_cast<int>(std::trunc(aw * 0.92)));
    const int h = std::min(WINDOW_MAX_H, static_cast<int>(std::trunc(ah * 0.9)));
    // The spare room is never negative, so the halves round down.
    const int x = available.x() + (aw - w) / 2;
    const int y = available.y() + (ah - h) / 2;
    return {QRect(x, y, w, h), playlist_split(w)};
}

// Returns old row numbers in their new order and leaves the snapshot as it is. "reverse" flips the
// current order without comparing paths; text other than "reverse" and "name" sorts by path.
QList<int> sort_order(const store::Snapshot &paths, QStringView how)
{
    const int n = paths.size();
    QList<int> order;
    order.reserve(n);
    if (how == u"reverse") {
        for (int row = n - 1; row >= 0; --row)
            order.push_back(row);
        return order;
    }
    // One key per path in one buffer; the sort is then a plain sort of bytes.
    const bool by_name = how == u"name";
    naturalsort::KeyArena keys;
    keys.reserve(static_cast<std::size_t>(n), static_cast<std::size_t>(n) * (by_name ? 160 : 96));
    paths.for_blocks([&](const store::RowBlock &block, int) {
        for (int i = 0; i < block.size(); ++i) {
            const QString path = block.path(i);
            if (by_name)
                keys.add_name_key(path);
            else
                keys.add_path_key(path);
        }
    });
    // Keys are identified by the order they were added, so they must be added in row order, one
    // per path, for these numbers to be rows.
    for (const std::size_t row : keys.sorted_order())
        order.push_back(static_cast<int>(row));
    return order;
}

QString playlist_save_name(const QString &chosen)
{
    // "mix.M3U" stays as typed, while "mix.txt" becomes "mix.txt.m3u8".
    if (chosen.endsWith(u".m3u", Qt::CaseInsensitive) || chosen.endsWith(u".m3u8", Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".m3u8");
}

int bar_px(double v, double k)
{
    if (!std::isfinite(k))
        k = 1.0;
    return numbers::round_to_int_clamped(v * k, 0, 1 << 20, int(v));
}

QString choose_bar_mode(int width, int wide_need, int compact_need, const std::optional<QString> &current)
{
    // Growing to a roomier mode needs extra width, shrinking does not, so the bar doesn't flicker
    // at a limit. With wide_need 900, a wide bar stays wide down to 900, but another returns only
    // at 900 plus the hysteresis. Without a current mode the plain limits apply.
    const int hysteresis = current ? BAR_HYSTERESIS_PX : 0;
    const bool is_wide = current == QLatin1String(BAR_WIDE);
    const bool is_narrow = current == QLatin1String(BAR_NARROW);
    if (width >= wide_need + (is_wide ? 0 : hysteresis))
        return QLatin1String(BAR_WIDE);
    if (width >= compact_need + (is_narrow ? hysteresis : 0))
        return QLatin1String(BAR_COMPACT);
    return QLatin1String(BAR_NARROW);
}

TvFactors tv_factors(QStringView mode, bool fullscreen, const TvScreen &screen)
{
    std::optional<double> diagonal = logic::screen_diagonal_inches(screen.width_mm, screen.height_mm);
    bool ultrawide = logic::is_ultrawide(screen.width_mm, screen.height_mm);
    // The verdict has three states; when it is empty, neither branch runs and the measurements
    // stand. A confirmed TV drops them, since a receiver may report its own size.
    if (screen.verdict == true) {
        // A TV, or an AV receiver with a TV behind it.
        diagonal.reset();
        ultrawide = false;
    } else if (screen.verdict == false && !diagonal) {
        diagonal = logic::TV_MONITOR_MAX_INCHES;
    }
    TvFactors factors;
    factors.start_screen = logic::tv_scale(mode, fullscreen, screen.height, diagonal, ultrawide);
    // Outside fullscreen the panels keep their default factor. Only their scale is capped at 2.0
    // here.
    if (fullscreen)
        factors.panels = std::min(2.0, logic::tv_scale(mode, true, screen.height, diagonal, ultrawide));
    return factors;
}

bool typing_recently(double key_time, double now)
{
    // A key time of 0.0 means no key was pressed yet.
    return key_time != 0.0 && now - key_time < FS_TYPING_SECONDS;
}

namespace {

// "*.a *.b ..." of some extensions, by the extension text.
template <typename... Tables>
QString patterns(const Tables &...tables)
{
    QStringList extensions;
    (..., [&] {
        for (const QStringView extension : tables)
            extensions << extension.toString();
    }());
    // Tables may share extensions, so duplicates go before the star is added.
    extensions.removeDuplicates();
    std::sort(extensions.begin(), extensions.end());
    for (QString &extension : extensions)
        extension.prepend(u'*');
    return extensions.join(u' ');
}

}  // namespace

QString media_file_filter()
{
    const QString cue = QStringLiteral("*") + media::CUE_EXTENSION.toString();
    return QStringLiteral("Media Files (") + patterns(media::SUPPORTED_EXTENSIONS, media::PLAYLIST_EXTENSIONS) + u' '
        + cue + QStringLiteral(");;Audio (") + patterns(media::AUDIO_EXTENSIONS) + u' ' + cue
        + QStringLiteral(");;Video (") + patterns(media::VIDEO_EXTENSIONS) + QStringLiteral(");;All Files (*)");
}

}  // namespace ui
