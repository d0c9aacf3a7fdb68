// The window module's constants and the small layout rules of the main window.
// Plain values and functions: no widget is needed to ask them.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace store {
class Snapshot;
}

namespace ui {

// Icon edge in pixels of the control-bar buttons and the volume icon; the
// fullscreen TV scaling multiplies it.
inline constexpr int ICON_PX = 18;
// The time label while no track is loaded.
inline constexpr char NO_TIME_TEXT[] = "00:00 / 00:00";
// The most scanned entries appended to the playlist in one turn of the event
// loop, so the window never freezes.
inline constexpr int CHUNK_ROWS = 20000;
// The playlist panel's share of the window width.
inline constexpr double PLAYLIST_SHARE = 0.25;
// Exclusive (bit-perfect) audio output exists on every platform the program
// runs on.
inline constexpr bool EXCLUSIVE_AUDIO_SUPPORTED = true;

// The size of a new window and the fallback when no screen can be asked.
inline constexpr int WINDOW_MAX_W = 1200;
inline constexpr int WINDOW_MAX_H = 720;
inline constexpr int WINDOW_FALLBACK_W = 1200;
inline constexpr int WINDOW_FALLBACK_H = 700;

// The running program file, taken once: no value when it cannot be found.
const std::optional<QString> &APP_EXE_PATH();
// The name of the bin in the delete questions: "Recycle Bin" on Windows,
// "Trash" elsewhere; taken once.
const QString &BIN();
// Linux: the per-user autostart folder and the start-at-sign-in entry in it.
QString LINUX_AUTOSTART_DIR();
QString LINUX_DESKTOP_FILE();

// [video side, playlist] for a splitter `width` pixels wide: the playlist
// takes a quarter, rounded down; a negative width counts as 0.
QList<int> playlist_split(int width);

// Whether the fullscreen toggle changes the window's layout before its state:
// true exactly on Windows ("win32"). No value: the running platform.
bool layout_first_fullscreen(const std::optional<QString> &platform = std::nullopt);

// The first size and place of the window on a screen's available area (the
// screen less its task bars) and the splitter sizes for that width.
struct FirstPlacement {
    QRect geometry;
    QList<int> split;
    friend bool operator==(const FirstPlacement &, const FirstPlacement &) = default;
};
FirstPlacement first_placement(const QRect &available);

// The new order of a playlist sorted `how`: the row at position i is the old
// row order[i]. "reverse" turns the list round; "name" sorts naturally by file
// name, the whole path breaking ties; anything else naturally by folder, then
// name. Equal keys keep their order. Runs on any thread; only running out of
// memory can make it fail (it throws).
QList<int> sort_order(const store::Snapshot &paths, QStringView how);

// A playlist name as saved: one ending neither in ".m3u" nor in ".m3u8" (in
// any case) gets ".m3u8" added.
QString playlist_save_name(const QString &chosen);

// ---- Control bar layouts ----

// The control row's layouts, widest first.
inline constexpr const char BAR_WIDE[] = "wide";
inline constexpr const char BAR_COMPACT[] = "compact";
inline constexpr const char BAR_NARROW[] = "narrow";
// A layout in force is left only below its own need; a wider one is taken
// only at its need plus this many pixels, so the bar does not flicker.
inline constexpr int BAR_HYSTERESIS_PX = 16;

// `v` pixels at the bar's scale `k`, rounded to whole pixels with an exact
// half going to the even neighbour (175 at 1.5 gives 262); a scale that is
// not a finite number counts as 1.
int bar_px(double v, double k);

// The layout for a host `width` pixels wide, given what the row needs in the
// wide and compact layouts and the layout in force (none before the first
// decision, which uses no hysteresis).
QString choose_bar_mode(int width, int wide_need, int compact_need, const std::optional<QString> &current);

// ---- TV mode ----

// What the TV decision knows of the window's screen.
struct TvScreen {
    // Height in logical pixels (the interface scale included); 0: no screen.
    double height = 0.0;
    // The physical size as the window system reports it, when it does.
    std::optional<double> width_mm;
    std::optional<double> height_mm;
    // The screen check's TV verdict. It describes the primary screen only,
    // so it is given only when the window is there.
    std::optional<bool> verdict;
};
// The size factors of the start screen and of the fullscreen control bar and
// playlist drawer (1.0: normal size).
struct TvFactors {
    double start_screen = 1.0;
    double panels = 1.0;
    friend bool operator==(const TvFactors &, const TvFactors &) = default;
};
// The factors for the large-buttons setting `mode` ("auto", "always",
// "never"; another text counts as "auto"). The screen check's verdict
// overrules the reported size: a TV counts as TV-sized whatever its size, a
// monitor without a believable size as a monitor. Outside fullscreen the
// panels keep 1.0; in fullscreen they grow at most to 2.0.
TvFactors tv_factors(QStringView mode, bool fullscreen, const TvScreen &screen);

// The fullscreen drawer stays up while the user typed in it this recently.
inline constexpr double FS_TYPING_SECONDS = 8.0;
// Whether a key typed at `key_time` (monotonic seconds; 0 means never) is
// recent enough at `now` to count as typing.
bool typing_recently(double key_time, double now);

// The file picker's filters: Media Files (media and playlist files, then cue
// sheets), Audio (then cue sheets), Video and All Files; the patterns of each
// sorted by their text.
QString media_file_filter();

}  // namespace ui
