// The program's look in one place: colours, the normal and high-contrast
// style sheets, the icons drawn by code and the TV-size sheet of the
// fullscreen control bar.
//
// Colours reach widgets only through the application style sheet (by type
// and object name); a sheet set on a single widget carries sizes only, so the
// high-contrast sheet can override every colour the normal one sets.
#pragma once

#include <QIcon>
#include <QString>

namespace theme {

inline constexpr const char ACCENT[] = "#19c8e6";          // accent of the normal theme (cyan)
inline constexpr const char ACCENT_HC[] = "#ffff00";       // accent of the high-contrast theme (yellow)
inline constexpr const char ICON[] = "#e6e6e6";            // icons and text, normal theme
inline constexpr const char ICON_HC[] = "#ffffff";         // icons, high-contrast theme
inline constexpr const char ICON_ON_ACCENT[] = "#04222a";  // icons and text on accent-filled buttons

// The interface font as style-sheet values. Windows names its own UI face;
// elsewhere DejaVu Sans, the sans-serif face every Debian desktop has
// (fontconfig pulls it in). DejaVu has no semibold cut, so weight 600 takes
// the nearest face the system offers.
#ifdef Q_OS_WIN
inline constexpr const char UI_FONT_FAMILY[] = "\"Segoe UI\"";
inline constexpr const char SEMIBOLD[] = "font-family: \"Segoe UI Semibold\"; font-weight: 600";
#else
inline constexpr const char UI_FONT_FAMILY[] = "\"DejaVu Sans\"";
inline constexpr const char SEMIBOLD[] = "font-family: \"DejaVu Sans\"; font-weight: 600";
#endif

// Sheet templates; "{UI_FONT_FAMILY}" and "{SEMIBOLD}" are filled by plain
// text replacement.
extern const char BASE_QSS[];
extern const char HIGH_CONTRAST_QSS[];

// The accent colour ("#" and six hex digits) of the chosen theme.
QString accent(bool high_contrast);
// The icon colour of the chosen theme.
QString icon_color(bool high_contrast);
// The normal sheet with its placeholders filled.
QString base_stylesheet();
// The application sheet: the normal sheet, followed directly by the filled
// high-contrast sheet when asked for.
QString stylesheet(bool high_contrast);

// The sixteen kinds make_icon draws.
inline constexpr const char *ICON_KINDS[] = {
    "play",     "pause",  "prev",      "next",  "fullscreen", "exitfullscreen", "close",    "playlist",
    "search",   "volume", "subtitles", "clock", "contrast",   "loop",           "settings", "help",
};

// The icon `kind` drawn in `color` at `px` logical pixels, with pixmaps of
// px and 2 x px for the primary screen's pixel ratio. Drawn once per
// (kind, color, px) exactly as passed, then served from a cache that is
// emptied when the application object goes away. An unknown kind gives a
// fully transparent icon. Needs the GUI application object; without one the
// result is an empty icon.
QIcon make_icon(const QString &kind, const QString &color = QString::fromLatin1(ICON), int px = 20);

// The drawing behind make_icon, uncached, for an explicit pixel ratio
// (non-finite or non-positive ratios count as 1.0).
QIcon draw_icon(const QString &kind, const QString &color, int px, double dpr);

// The pixel ratio of the primary screen, 1.0 when there is none.
double primary_screen_ratio();

// Number of icons held in the cache (for tests and diagnostics).
int icon_cache_size();

// Sizes of the fullscreen control bar and playlist drawer on a TV, scaled by
// `f`; the empty text when f is at most 1.05 (or not a number), which puts
// the normal sizes back.
QString tv_bar_stylesheet(double f);

}  // namespace theme
