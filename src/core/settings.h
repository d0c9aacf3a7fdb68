// The program's settings: the thirty keys with their defaults and validation,
// the settings.json file (reading, saving single changes, the closing write and
// the upgrade to settings version 2), and the two history files next to it:
// the resume positions (positions.json) and the last playlist
// (last-playlist.m3u8).
//
// Reading never fails towards the caller and writing never raises: file-system
// problems are logged and answered with a neutral value. Every file is
// replaced whole: a ".tmp" file is written, flushed to disk and renamed over
// the old one.
#pragma once

#include "core/json.h"
#include "core/logic.h"
#include "core/store.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace settings {

// ---- Keys, defaults and validation ---------------------------------------------------

// The thirty keys, in the order the settings map lists them.
inline constexpr std::array<const char *, 30> KEYS{
    "volume",          "shuffle",
    "remove_played",   "high_contrast",
    "ui_scale",        "video_size",
    "keep_speed",      "normalize_volume",
    "volume_boost",    "subtitle_scale",
    "subtitle_background", "media_controls",
    "resume_long_files", "sleep_fade",
    "large_buttons",   "play_fullscreen",
    "show_subtitles",  "log_mode",
    "gapless",         "audio_exclusive",
    "audio_exclusive_device", "upscaling",
    "user_shaders",    "enhance",
    "replaygain",      "sound_preset",
    "restore_playlist", "follow_system_contrast",
    "deband",          "time_display",
};

// The validated settings: every key present with a value of the right kind and
// range. Members are in key order and hold the defaults as initialised here.
struct EffectiveSettings {
    int volume = 100;                       // 0..100, or 0..150 with volume_boost
    bool shuffle = true;
    bool remove_played = false;
    bool high_contrast = false;             // the user's own choice of the look
    std::optional<double> ui_scale;         // no value: "auto"; else 0.75..3.0
    QString video_size = QStringLiteral("fit");
    bool keep_speed = true;
    bool normalize_volume = false;
    bool volume_boost = false;
    double subtitle_scale = 1.0;            // 0.5..3.0
    bool subtitle_background = false;
    bool media_controls = true;
    bool resume_long_files = false;
    bool sleep_fade = true;
    QString large_buttons = QStringLiteral("auto");
    bool play_fullscreen = false;
    bool show_subtitles = false;
    QString log_mode = QStringLiteral("clear");
    bool gapless = false;
    bool audio_exclusive = false;
    QString audio_exclusive_device;         // "" (automatic) or "alsa/..."
    QString upscaling = QStringLiteral("standard");
    bool user_shaders = false;              // older switch, read only by `enhance`
    QString enhance = QStringLiteral("auto");
    QString replaygain = QStringLiteral("off");
    QString sound_preset = QStringLiteral("off");
    bool restore_playlist = false;
    bool follow_system_contrast = true;
    bool deband = false;
    QString time_display = QStringLiteral("elapsed");

    friend bool operator==(const EffectiveSettings &, const EffectiveSettings &) = default;
};

// The defaults of all thirty keys.
inline const EffectiveSettings DEFAULTS{};

// The settings as a JSON object with the thirty keys in key order ("auto" for
// an automatic ui_scale).
json::Object to_object(const EffectiveSettings &s);

// The drop-down choices of the Settings window: (label, stored value), in the
// order the window lists them.
struct TextChoice {
    const char *label;
    const char *value;
};
struct NumberChoice {
    const char *label;
    double value;
};
struct ScaleChoice {
    const char *label;
    std::optional<double> value;  // no value: "auto"
};

// Whether `value` is one of the stored values of `table`.
template <std::size_t N>
bool is_text_choice(QStringView value, const std::array<TextChoice, N> &table)
{
    for (const TextChoice &choice : table) {
        if (value == QLatin1String(choice.value))
            return true;
    }
    return false;
}

inline constexpr std::array<ScaleChoice, 5> SCALE_CHOICES{{
    {"Automatic (bigger on a TV)", std::nullopt},
    {"Normal (100%)", 1.0},
    {"Large (125%)", 1.25},
    {"Extra large (150%)", 1.5},
    {"Huge (200%)", 2.0},
}};
inline constexpr std::array<TextChoice, 3> VIDEO_SIZE_CHOICES{{
    {"Fit (whole picture)", "fit"},
    {"Fill (cropped)", "fill"},
    {"Stretch", "stretch"},
}};
inline constexpr std::array<TextChoice, 3> LARGE_BUTTON_CHOICES{{
    {"Automatic (big on a TV in fullscreen)", "auto"},
    {"Always big", "always"},
    {"Never", "never"},
}};
inline constexpr std::array<NumberChoice, 4> SUBTITLE_SIZE_CHOICES{{
    {"Small", 0.8},
    {"Normal", 1.0},
    {"Large", 1.3},
    {"Huge", 1.7},
}};
inline constexpr std::array<TextChoice, 3> LOG_MODE_CHOICES{{
    {"Clear it when ORVO closes (kept only after an error)", "clear"},
    {"Keep the last run", "keep"},
    {"Off (no log file)", "off"},
}};
inline constexpr std::array<TextChoice, 3> UPSCALING_CHOICES{{
    {"Standard", "standard"},
    {"Sharp", "sharp"},
    {"High quality", "high"},
}};
inline constexpr std::array<TextChoice, 3> ENHANCE_CHOICES{{
    {"Automatic (built-in sharpening filter, low-quality videos only)", "auto"},
    {"My own shaders (shaders folder), low-quality videos only", "own"},
    {"Off", "off"},
}};
inline constexpr std::array<TextChoice, 4> REPLAYGAIN_CHOICES{{
    {"Automatic (album or track volume)", "auto"},
    {"Track volume", "track"},
    {"Album volume", "album"},
    {"Off", "off"},
}};
inline constexpr std::array<TextChoice, 4> SOUND_PRESET_CHOICES{{
    {"Off (sound as it is)", "off"},
    {"More bass", "bass"},
    {"Clearer voices", "voice"},
    {"Night (softer loud parts)", "night"},
}};

// The on/off rule: true/false as they are; a number equal to 0 or 1 as false or
// true; anything else (texts included) gives `default_value`.
bool _as_bool(const json::Value &v, bool default_value);
// The range rule: `v` as a floating-point number (true/false as 1.0/0.0, a text
// read as a decimal number) when it lies within lo..hi (both included);
// otherwise `default_value`.
double _as_float(const json::Value &v, double default_value, double lo, double hi);
std::optional<double> _as_float(const json::Value &v, std::optional<double> default_value,
                                double lo, double hi);

// Turns whatever the file holds into complete, sane settings. Any value is
// accepted; keys other than the thirty are ignored. Never fails.
EffectiveSettings effective_settings(const json::Value &raw);

// ---- The settings file ---------------------------------------------------------------

inline constexpr const char SETTINGS_FILE_NAME[] = "settings.json";
// The version the upgrade writes into the file.
inline constexpr int SETTINGS_VERSION = 2;
inline constexpr const char SETTINGS_VERSION_KEY[] = "settings_version";
// Keys of older versions, removed from the file by every write.
inline constexpr std::array<const char *, 2> LEGACY_SETTINGS_KEYS{"remember_playlist",
                                                                  "loop_single"};

// Points the settings file and the history files at `folder`. Until it is
// called they live in the folder that paths::get_settings_dir gives at the
// first use.
void use_folder(const QString &folder);
// The settings folder and the settings file in it.
QString settings_dir();
QString settings_path();

// The object that settings.json holds, or an empty object. A missing file or a
// JSON value that is not an object gives an empty object silently; a file that
// cannot be read or is not valid JSON (a byte-order mark, invalid UTF-8) logs
// a warning.
json::Object load_settings();
// Writes `data` as the whole file; false (and a warning) after a file-system
// error, in which case the previous file is left as it was.
bool save_settings(const json::Object &data);
// Re-reads the file, sets the given keys (an existing key keeps its place, a
// new one goes to the end), drops the legacy keys and saves. When the file
// exists but cannot be read because of a file-system error, nothing is written
// (that would lose every other setting): a warning is logged and the answer is
// false. A missing or damaged file ends up holding only the given keys.
bool update_settings(const std::vector<json::Member> &changes);
// The map to write at closing: `old` (when it is an object) with "volume",
// "shuffle" and "remove_played" set and the legacy keys removed.
json::Object settings_to_save(const json::Value &old, int volume, bool shuffle,
                              bool remove_played);
// The closing write: re-reads the file and saves settings_to_save of it, with
// the same guard as update_settings against a file that cannot be read.
bool save_settings_at_close(int volume, bool shuffle, bool remove_played);
// Brings the file to SETTINGS_VERSION when it holds members of another version
// and answers the validated settings of the file as it was read.
EffectiveSettings migrate_settings_file();
// Whether the high-contrast look is wanted: the user's own choice, or the
// system's contrast theme while following it is on.
bool wanted_high_contrast(const EffectiveSettings &s, bool system_on);

// ---- Resume positions and the last playlist ------------------------------------------

inline constexpr const char POSITIONS_FILE_NAME[] = "positions.json";
inline constexpr const char LAST_PLAYLIST_NAME[] = "last-playlist.m3u8";
// History files of older versions, deleted at start, in this order.
inline constexpr std::array<const char *, 3> LEGACY_HISTORY_FILES{
    "resume.json", "last_playlist.json", "last_playlist.tmp"};

// Every operation below works in `folder`, or in the settings folder when no
// folder is given.

QString positions_path(const std::optional<QString> &folder = std::nullopt);
// The resume table that positions.json holds (entries in file order, as they
// are in the file, unvalidated), or an empty table when the file is missing,
// unreadable, not valid JSON or not an object. Logs nothing.
logic::ResumeTable load_positions(const std::optional<QString> &folder = std::nullopt);
// Writes the whole table on one line; false (and a warning) after a
// file-system error.
bool save_positions(const logic::ResumeTable &table,
                    const std::optional<QString> &folder = std::nullopt);
// Deletes positions.json when it is a regular file (not a link); true when
// deleted.
bool forget_positions(const std::optional<QString> &folder = std::nullopt);

QString last_playlist_path(const std::optional<QString> &folder = std::nullopt);
// Writes "#EXTM3U" and the paths, one per line, each ended by LF, leaving out
// (with a warning) a path that holds a line break; false (and a warning) after
// a failure.
bool save_last_playlist(const QStringList &paths,
                        const std::optional<QString> &folder = std::nullopt);
// The same for every row of a list, written from its stored bytes.
bool save_last_playlist(const store::Snapshot &list, const std::optional<QString> &folder = std::nullopt);
// Deletes last-playlist.m3u8 whatever it is (a link itself goes); true when
// deleted, false silently when there is none.
bool forget_last_playlist(const std::optional<QString> &folder = std::nullopt);

// Deletes the regular files (not links, not folders) named in
// LEGACY_HISTORY_FILES and answers the names deleted, in table order.
QStringList remove_legacy_history_files(const std::optional<QString> &folder = std::nullopt);

}  // namespace settings
