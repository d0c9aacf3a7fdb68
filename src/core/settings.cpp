/*
 * Loads, validates and saves the program's settings as JSON, and keeps the resume positions and
 * the last playlist in the same folder by default. Raw JSON is what gets stored and merged, while
 * effective_settings turns it into typed values and replaces whatever is invalid. Saving goes
 * through one path that writes a temporary file and renames it over the old one. Changes to single
 * settings read the file again first and are refused when it exists but cannot be read. The folder
 * is shared state, fixed at its first use, so use_folder has to be called before anything asks for
 * a path.
 */
#include "core/settings.h"

#include "core/logsetup.h"
#include "core/numbers.h"
#include "core/pathrules.h"
#include "core/paths.h"
#include "core/playlist_write.h"
#include "core/text.h"

#include <QFile>
#include <QVariant>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace settings {

namespace {

// ---- Small file helpers ------------------------------------------------------------------

QString fs_report(const std::error_code &ec, const QString &what, const QString &path)
{
    // The exception is never thrown; it only carries the code and a text such as "open <path>"
    // into the form that error_report takes.
    return logsetup::error_report(std::make_exception_ptr(
        std::system_error(ec, (what + QLatin1Char(' ') + path).toStdString())));
}

// Call it before anything else that may set errno, such as fclose, or the report names the wrong
// error.
std::error_code last_errno()
{
    return {errno, std::generic_category()};
}

std::FILE *open_file(const QString &path, const char *mode)
{
#ifdef Q_OS_WIN
    // The wide call takes every Unicode file name, while a plain fopen on Windows is bound to the
    // code page. The modes are ASCII, so widening them character by character is enough.
    const std::wstring wide_mode(mode, mode + std::strlen(mode));
    return _wfopen(path.toStdWString().c_str(), wide_mode.c_str());
#else
    return std::fopen(QFile::encodeName(path).constData(), mode);
#endif
}

struct FileRead {
    enum Status { Ok, Missing, Failed };
    // Starts as Missing, so read_file can return its untouched result when there is no such file.
    Status status = Missing;
    QByteArray bytes;
    QString report;  // the error report when Failed
};

// Reads a whole file. Only "no such file" counts as missing; every other
// failure (no permission, a folder in the file's place, a link loop) is a
// failure of its own.
FileRead read_file(const QString &path)
{
    FileRead result;
    errno = 0;
    std::FILE *file = open_file(path, "rb");
    if (!file) {
        const std::error_code ec = last_errno();
        if (ec == std::errc::no_such_file_or_directory)
            return result;
        result.status = FileRead::Failed;
        result.report = fs_report(ec, QStringLiteral("open"), path);
        return result;
    }
    char buffer[65536];
    for (;;) {
        // Cleared before each read so that a value found after ferror belongs to this read. If it
        // is still 0 then, a general I/O error is reported.
        errno = 0;
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        result.bytes.append(buffer, qsizetype(n));
        // A short count means either the end or an error, and only ferror tells which. A file of
        // exactly 65536 bytes fills the first round and ends on a second one that reads 0.
        if (n < sizeof buffer) {
            if (std::ferror(file)) {
                // Taken before fclose, which may change errno.
                const std::error_code ec = errno ? last_errno() : std::make_error_code(std::errc::io_error);
                std::fclose(file);
                result.status = FileRead::Failed;
                // The part already read is dropped, so no caller can parse a cut file as if it
                // were whole.
                result.bytes.clear();
                result.report = fs_report(ec, QStringLiteral("read"), path);
                return result;
            }
            break;
        }
    }
    std::fclose(file);
    result.status = FileRead::Ok;
    return result;
}

QString join(const QString &folder, const char *name)
{
    return pathrules::join(folder, QString::fromLatin1(name));
}

// Replaces `folder`/`name` whole: creates the folder, writes `name` + ".tmp",
// flushes it to disk and renames it over the file. A failure leaves the old
// file as it was, removes the temporary file it made and answers the error
// report.
std::optional<QString> replace_file(const QString &folder, const char *name, const QByteArray &bytes)
{
    std::error_code ec;
    // A folder that already exists is no error here, so this runs on each save.
    fs::create_directories(paths::native_path(folder), ec);
    if (ec)
        return fs_report(ec, QStringLiteral("create folder"), folder);

    const QString target = join(folder, name);
    // In the same folder as the target, so the rename stays on one file system. The name is fixed:
    // a leftover from an interrupted run is emptied by "wb" and used again.
    const QString tmp = target + QLatin1String(".tmp");
    errno = 0;
    std::FILE *file = open_file(tmp, "wb");
    if (!file)
        return fs_report(last_errno(), QStringLiteral("open"), tmp);
    // A full disk would otherwise keep an empty or cut file beside the old one.
    const auto discard = [&](const std::error_code &error, const char *what) {
        // A failure to delete the temporary file is dropped, so the report names the error that
        // stopped the save.
        std::error_code ignored;
        fs::remove(paths::native_path(tmp), ignored);
        return fs_report(error, QLatin1String(what), tmp);
    };
    // For errors while the file is still open. The order matters: the error is taken before fclose
    // can change it, and the file is closed before it is deleted, because Windows refuses to
    // delete a file opened this way.
    const auto fail = [&](const char *what) {
        const std::error_code error = errno ? last_errno() : std::make_error_code(std::errc::io_error);
        std::fclose(file);
        return discard(error, what);
    };
    errno = 0;
    if (!bytes.isEmpty() && std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file)
                                != std::size_t(bytes.size()))
        return fail("write");
    // Moves the C library's buffer to the system. It must come before the flush to disk below,
    // which covers only what the system already has.
    if (std::fflush(file) != 0)
        return fail("write");
    // On disk before the rename: the Data folder often sits on a USB stick, where
    // an unplug right after the rename could otherwise leave an empty file.
#ifdef Q_OS_WIN
    if (_commit(_fileno(file)) != 0)
        return fail("flush");
#else
    if (::fsync(fileno(file)) != 0)
        return fail("flush");
#endif
    // Closing can still report a late write error. The stream is gone even when it fails, so this
    // goes to `discard`; `fail` would close it a second time.
    if (std::fclose(file) != 0)
        return discard(last_errno(), "close");

    // Replaces an existing target in one step, so the name leads to the old content or the new,
    // not to a half-written file.
    fs::rename(paths::native_path(tmp), paths::native_path(target), ec);
    if (ec)
        return discard(ec, "rename");
    return std::nullopt;
}

// replace_file, with `warning` and the error report logged on failure.
bool replace_file_or_warn(const QString &folder, const char *name, const QByteArray &bytes,
                          const char *warning)
{
    if (const std::optional<QString> report = replace_file(folder, name, bytes)) {
        logsetup::write(logsetup::Level::Warning, QString::fromLatin1(warning), *report);
        return false;
    }
    return true;
}

// Deletes one entry that is not a folder; a link itself goes. No value when it
// was deleted; otherwise the error (no_such_file_or_directory when absent).
std::optional<std::error_code> remove_non_folder(const QString &path)
{
    const fs::path p = paths::native_path(path);
    std::error_code ec;
    // Does not follow links: a link to a folder has the type of a link and is removed itself, and
    // a link with no target still counts as present.
    const fs::file_status status = fs::symlink_status(p, ec);
    // An absent path may set the error code as well as the type not_found, so that case is left to
    // the next check.
    if (ec && status.type() != fs::file_type::not_found)
        return ec;
    if (status.type() == fs::file_type::not_found)
        return std::make_error_code(std::errc::no_such_file_or_directory);
    // Needed because fs::remove would delete an empty folder without complaint.
    if (status.type() == fs::file_type::directory)
        return std::make_error_code(std::errc::is_a_directory);
    // fs::remove answers false without an error when the entry vanished after the check above;
    // that is reported as absent too.
    if (!fs::remove(p, ec) || ec)
        return ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory);
    return std::nullopt;
}

bool is_plain_file(const QString &path)
{
    std::error_code ec;
    // A link answers false even when it leads to a regular file, and so does a path whose status
    // cannot be read. forget_positions and remove_legacy_history_files therefore leave links
    // alone.
    return fs::symlink_status(paths::native_path(path), ec).type() == fs::file_type::regular;
}

QString folder_or_default(const std::optional<QString> &folder)
{
    // settings_dir is called only when no folder is given. value_or would call it each time and so
    // fix the shared folder as a side effect.
    return folder ? *folder : settings_dir();
}

// ---- Validation helpers ----------------------------------------------------------------

bool is_one_of(const json::Value &v, std::initializer_list<const char *> choices)
{
    if (!v.is_string())
        return false;
    for (const char *choice : choices) {
        if (v.as_string() == QLatin1String(choice))
            return true;
    }
    return false;
}

template <std::size_t N>
bool is_choice_value(const json::Value &v, const std::array<TextChoice, N> &table)
{
    if (!v.is_string())
        return false;
    for (const TextChoice &choice : table) {
        if (v.as_string() == QLatin1String(choice.value))
            return true;
    }
    return false;
}

// The whole-number rule of the volume, then limited to 0..limit.
int volume_value(const json::Value &v, int limit)
{
    constexpr int fallback = 100;
    std::int64_t n = fallback;
    // With a limit of 100, true gives 1, 130 gives 100 and -5 gives 0. Null, arrays and objects
    // give 100, even when the limit is 150.
    switch (v.type()) {
    case json::Value::Type::Bool:
        n = v.as_bool() ? 1 : 0;
        break;
    case json::Value::Type::Int:
        n = v.as_int();
        break;
    case json::Value::Type::BigInt:
        // Beyond the 64-bit range: only its sign matters once limited.
        n = v.as_big_int().digits.startsWith(QLatin1Char('-')) ? -1 : std::int64_t(limit) + 1;
        break;
    case json::Value::Type::Float: {
        const double d = v.as_float();
        // Infinity and NaN count as no volume and give 100, unlike a huge finite number, which
        // gives the limit.
        if (!std::isfinite(d))
            return fallback;
        // Limited before it becomes an integer: a huge value must not reach the cast.
        if (d <= 0.0)
            return 0;
        if (d >= double(limit))
            return limit;
        // Here the value lies strictly between 0 and the limit, so its whole part fits.
        n = numbers::trunc_to_int(d, fallback);
        break;
    }
    case json::Value::Type::String:
        if (const std::optional<std::int64_t> parsed = numbers::parse_whole(v.as_string()))
            n = *parsed;
        else
            return fallback;
        break;
    default:
        return fallback;
    }
    // The number stays 64 bits wide until both limits have been applied; converting it to int
    // earlier could turn a large value into a small or negative one.
    if (n < 0)
        return 0;
    if (n > limit)
        return limit;
    return int(n);
}

const json::Value &member_or_null(const json::Object &object, const char *key)
{
    static const json::Value null_value;
    const json::Value *v = object.find(QString::fromLatin1(key));
    return v ? *v : null_value;
}

void remove_legacy_keys(json::Object &object)
{
    // Run by update_settings, settings_to_save and migrate_settings_file before they write;
    // save_settings itself stores what it is given.
    for (const char *key : LEGACY_SETTINGS_KEYS)
        object.remove(QString::fromLatin1(key));
}

// ---- Module state ---------------------------------------------------------------------

// The settings folder; filled from paths::get_settings_dir at the first use
// unless use_folder came first.
std::optional<QString> &folder_state()
{
    static std::optional<QString> folder;
    return folder;
}

// Only `failed` blocks a later write. A missing file, damaged JSON and JSON that is no object all
// give empty data with `failed` false, so the next save may replace them.
struct SettingsRead {
    json::Object data;
    bool failed = false;  // the file exists but could not be read
    QString report;
};

// Reads settings.json as load_settings does, and tells a file-system failure
// apart from a missing or damaged file.
SettingsRead read_settings()
{
    SettingsRead result;
    const QString path = settings_path();
    const FileRead file = read_file(path);
    if (file.status == FileRead::Missing)
        return result;
    if (file.status == FileRead::Failed) {
        result.failed = true;
        result.report = file.report;
        logsetup::write(logsetup::Level::Warning,
                        QStringLiteral("settings.json could not be read; using defaults"), file.report);
        return result;
    }
    std::optional<json::Value> value = json::parse(file.bytes);
    if (!value) {
        logsetup::write(logsetup::Level::Warning,
                        QStringLiteral("settings.json could not be read; using defaults"),
                        QStringLiteral("ValueError: not valid JSON in UTF-8 without a byte-order mark: %1\n")
                            .arg(path));
        return result;
    }
    // Valid JSON of another kind, such as a list, gives empty data without a warning.
    if (value->is_object())
        result.data = value->as_object();
    return result;
}

// True means the caller must stop without writing. The refusal is logged here, so callers only
// return false.
bool refuse_to_overwrite_unreadable(const SettingsRead &read)
{
    if (!read.failed)
        return false;
    // Writing now would replace every other setting with only the changed ones.
    logsetup::write(logsetup::Level::Warning, QStringLiteral("Could not save settings"),
                    QStringLiteral("settings.json exists but cannot be read, so it is left as it is\n")
                        + read.report);
    return true;
}

}  // namespace

// ---- Keys, defaults and validation ---------------------------------------------------

json::Object to_object(const EffectiveSettings &s)
{
    // The counterpart of effective_settings: its result, read back, passes the same rules. The
    // settings version is not among these keys; migrate_settings_file sets it in the file.
    json::Object o;
    const auto put = [&o](const char *key, json::Value v) { o.set(QLatin1String(key), std::move(v)); };
    put("volume", s.volume);
    put("shuffle", s.shuffle);
    put("remove_played", s.remove_played);
    put("high_contrast", s.high_contrast);
    // No value is stored as the text "auto", which effective_settings turns back into no value.
    put("ui_scale", s.ui_scale ? json::Value(*s.ui_scale) : json::Value(QStringLiteral("auto")));
    put("video_size", s.video_size);
    put("keep_speed", s.keep_speed);
    put("normalize_volume", s.normalize_volume);
    put("volume_boost", s.volume_boost);
    put("subtitle_scale", s.subtitle_scale);
    put("subtitle_background", s.subtitle_background);
    put("media_controls", s.media_controls);
    put("resume_long_files", s.resume_long_files);
    put("sleep_fade", s.sleep_fade);
    put("large_buttons", s.large_buttons);
    put("play_fullscreen", s.play_fullscreen);
    put("show_subtitles", s.show_subtitles);
    put("log_mode", s.log_mode);
    put("gapless", s.gapless);
    put("audio_exclusive", s.audio_exclusive);
    put("audio_exclusive_device", s.audio_exclusive_device);
    put("upscaling", s.upscaling);
    put("user_shaders", s.user_shaders);
    put("enhance", s.enhance);
    put("replaygain", s.replaygain);
    put("sound_preset", s.sound_preset);
    put("restore_playlist", s.restore_playlist);
    put("follow_system_contrast", s.follow_system_contrast);
    put("deband", s.deband);
    put("time_display", s.time_display);
    return o;
}

bool _as_bool(const json::Value &v, bool default_value)
{
    // Besides true and false only the numbers 0 and 1 count, whole or with a fraction part: 1.0 is
    // true. The number 2, the text "true" and null give the default.
    switch (v.type()) {
    case json::Value::Type::Bool:
        return v.as_bool();
    case json::Value::Type::Int:
        if (v.as_int() == 0 || v.as_int() == 1)
            return v.as_int() == 1;
        return default_value;
    case json::Value::Type::Float:
        if (v.as_float() == 0.0 || v.as_float() == 1.0)
            return v.as_float() == 1.0;
        return default_value;
    default:
        return default_value;
    }
}

std::optional<double> _as_float(const json::Value &v, std::optional<double> default_value,
                                double lo, double hi)
{
    std::optional<double> number;
    if (v.is_bool())
        number = v.as_bool() ? 1.0 : 0.0;
    else if (v.is_number())
        number = v.to_double();
    else if (v.is_string())
        number = numbers::parse_float(v.as_string());
    // A number out of range is replaced, not limited: with 0.75 to 3.0, a 5 gives the default and
    // not 3.0. NaN needs its own test because both range comparisons are false for it.
    if (!number || std::isnan(*number) || *number < lo || *number > hi)
        return default_value;
    return number;
}

double _as_float(const json::Value &v, double default_value, double lo, double hi)
{
    // There is a value to take in both cases, the accepted number or the default. The default must
    // be wrapped explicitly, since a bare double would choose this same overload and call itself
    // without end.
    return *_as_float(v, std::optional<double>(default_value), lo, hi);
}

EffectiveSettings effective_settings(const json::Value &raw)
{
    // Stands in for JSON that is no object, so each lookup finds nothing and the defaults remain.
    static const json::Object no_members;
    const json::Object &in = raw.is_object() ? raw.as_object() : no_members;
    const auto get = [&in](const char *key) -> const json::Value & { return member_or_null(in, key); };

    EffectiveSettings s;  // the defaults
    // An absent key reads as no value, which every rule turns into the default.
    const auto on_off = [&](const char *key, bool &field) { field = _as_bool(get(key), field); };
    // The field's own starting value is passed as the default, so the defaults are kept in
    // EffectiveSettings alone and are not repeated here.
    on_off("shuffle", s.shuffle);
    on_off("remove_played", s.remove_played);
    on_off("high_contrast", s.high_contrast);
    on_off("keep_speed", s.keep_speed);
    on_off("normalize_volume", s.normalize_volume);
    // Must be read before the volume below: a stored 140 stays 140 with the boost on and becomes
    // 100 with it off.
    on_off("volume_boost", s.volume_boost);
    on_off("subtitle_background", s.subtitle_background);
    on_off("media_controls", s.media_controls);
    on_off("resume_long_files", s.resume_long_files);
    on_off("sleep_fade", s.sleep_fade);
    on_off("play_fullscreen", s.play_fullscreen);
    on_off("show_subtitles", s.show_subtitles);
    on_off("gapless", s.gapless);
    on_off("audio_exclusive", s.audio_exclusive);
    // Read before `enhance`, which falls back on it.
    on_off("user_shaders", s.user_shaders);

    // The limit follows the validated volume_boost.
    s.volume = volume_value(get("volume"), s.volume_boost ? 150 : 100);

    const json::Value &scale = get("ui_scale");
    // "auto" leaves the field without a value, and so does whatever is rejected. A stored 1.25 is
    // kept, while 5.0 or an absent key means automatic. The empty optional also selects the
    // overload that may answer no value.
    if (!(scale.is_string() && scale.as_string() == QLatin1String("auto")))
        s.ui_scale = _as_float(scale, std::optional<double>(), 0.75, 3.0);

    // A choice is kept only as one of its exact texts; anything else leaves the default.
    const auto choice = [&](const char *key, QString &field, bool valid) {
        // as_string is reached only for a valid choice, and the checks passed in accept nothing
        // but texts.
        if (valid)
            field = get(key).as_string();
    };
    choice("video_size", s.video_size, is_choice_value(get("video_size"), VIDEO_SIZE_CHOICES));
    choice("large_buttons", s.large_buttons, is_one_of(get("large_buttons"), {"auto", "always", "never"}));
    choice("log_mode", s.log_mode, is_choice_value(get("log_mode"), LOG_MODE_CHOICES));
    choice("upscaling", s.upscaling, is_choice_value(get("upscaling"), UPSCALING_CHOICES));

    // Outside 0.5 to 3.0 the size returns to 1.0, so a stored 4 gives 1.0 and not 3.0.
    s.subtitle_scale = _as_float(get("subtitle_scale"), 1.0, 0.5, 3.0);

    // The older on/off switch for the user's shaders carries over into the
    // three-way choice when the file has no valid choice.
    if (!is_choice_value(get("enhance"), ENHANCE_CHOICES))
        s.enhance = s.user_shaders ? QStringLiteral("own") : QStringLiteral("auto");
    else
        s.enhance = get("enhance").as_string();

    const json::Value &device = get("audio_exclusive_device");
    // Only the beginning is checked, with exact case; the rest of the device name is taken as it
    // stands. Other values leave the default.
    if (device.is_string() && device.as_string().startsWith(QLatin1String("alsa/")))
        s.audio_exclusive_device = device.as_string();

    choice("replaygain", s.replaygain, is_choice_value(get("replaygain"), REPLAYGAIN_CHOICES));
    choice("sound_preset", s.sound_preset, is_choice_value(get("sound_preset"), SOUND_PRESET_CHOICES));

    on_off("restore_playlist", s.restore_playlist);
    on_off("follow_system_contrast", s.follow_system_contrast);
    on_off("deband", s.deband);

    choice("time_display", s.time_display, is_one_of(get("time_display"), {"elapsed", "remaining"}));
    return s;
}

// ---- The settings file ---------------------------------------------------------------

void use_folder(const QString &folder)
{
    // Takes effect for each path asked for afterwards. Files already written to an earlier folder
    // are not moved.
    folder_state() = folder;
}

QString settings_dir()
{
    std::optional<QString> &folder = folder_state();
    // Asked once and kept, so later calls give the same folder until use_folder changes it.
    if (!folder)
        folder = paths::get_settings_dir();
    return *folder;
}

QString settings_path()
{
    return join(settings_dir(), SETTINGS_FILE_NAME);
}

json::Object load_settings()
{
    return read_settings().data;
}

bool save_settings(const json::Object &data)
{
    // Writes `data` as the whole file, without looking at what is there; to change single keys,
    // use update_settings.
    return replace_file_or_warn(settings_dir(), SETTINGS_FILE_NAME, json::write_indented(json::Value(data)),
                                "Could not save settings");
}

bool update_settings(const std::vector<json::Member> &changes)
{
    // The file is read anew, so keys not named in `changes` are kept, unknown ones included. With
    // volume 70 stored and only shuffle changed, the volume stays 70. The values are stored
    // unvalidated, because effective_settings checks them when they are used.
    SettingsRead read = read_settings();
    if (refuse_to_overwrite_unreadable(read))
        return false;
    for (const json::Member &change : changes)
        read.data.set(change.first, change.second);
    remove_legacy_keys(read.data);
    return save_settings(read.data);
}

json::Object settings_to_save(const json::Value &old, int volume, bool shuffle, bool remove_played)
{
    // The old members are the starting point, so only the three values known at close are
    // replaced. Anything but an object starts empty.
    json::Object data = old.is_object() ? old.as_object() : json::Object();
    data.set(QStringLiteral("volume"), volume);
    data.set(QStringLiteral("shuffle"), shuffle);
    data.set(QStringLiteral("remove_played"), remove_played);
    remove_legacy_keys(data);
    return data;
}

bool save_settings_at_close(int volume, bool shuffle, bool remove_played)
{
    const SettingsRead read = read_settings();
    // Checked before settings_to_save, because a failed read carries empty data and would look
    // like a file without settings.
    if (refuse_to_overwrite_unreadable(read))
        return false;
    return save_settings(settings_to_save(json::Value(read.data), volume, shuffle, remove_played));
}

EffectiveSettings migrate_settings_file()
{
    const json::Object raw = load_settings();
    // Empty data may mean a missing, unreadable or damaged file, or one without members. None of
    // these is upgraded, so a first start writes nothing here.
    if (!raw.empty()) {
        const json::Value *version = raw.find(QString::fromLatin1(SETTINGS_VERSION_KEY));
        // The version may be stored as a whole number or as a float of the same value. An absent
        // version, a text or another number counts as not current and leads to one rewrite.
        const bool current = version
            && ((version->is_int() && version->as_int() == SETTINGS_VERSION)
                || (version->is_float() && version->as_float() == double(SETTINGS_VERSION)));
        if (!current) {
            json::Object upgraded = raw;
            remove_legacy_keys(upgraded);
            upgraded.set(QLatin1String(SETTINGS_VERSION_KEY), SETTINGS_VERSION);
            // A failed save is logged further down and otherwise ignored: the file keeps its old
            // version, so the next start tries again.
            save_settings(upgraded);
        }
    }
    // Taken from the data as read, so the settings in use do not depend on whether the upgrade
    // could be saved.
    return effective_settings(json::Value(raw));
}

bool wanted_high_contrast(const EffectiveSettings &s, bool system_on)
{
    // The user's own switch wins. The system's state counts only while following it is turned on,
    // so it can add high contrast but not take it away.
    return s.high_contrast || (s.follow_system_contrast && system_on);
}

// ---- Resume positions and the last playlist ------------------------------------------

QString positions_path(const std::optional<QString> &folder)
{
    return join(folder_or_default(folder), POSITIONS_FILE_NAME);
}

logic::ResumeTable load_positions(const std::optional<QString> &folder)
{
    logic::ResumeTable table;
    const FileRead file = read_file(positions_path(folder));
    // A missing, unreadable or damaged file gives an empty table without a log entry.
    if (file.status != FileRead::Ok)
        return table;
    std::optional<json::Value> value = json::parse(file.bytes);
    if (!value || !value->is_object())
        return table;
    return logic::ResumeTable(std::move(value->make_object()));
}

bool save_positions(const logic::ResumeTable &table, const std::optional<QString> &folder)
{
    return replace_file_or_warn(folder_or_default(folder), POSITIONS_FILE_NAME,
                                json::write_one_line(json::Value(table.members())), "Could not save positions");
}

bool forget_positions(const std::optional<QString> &folder)
{
    const QString path = positions_path(folder);
    // False here means there was nothing to forget, and nothing is logged. A failed deletion below
    // also answers false, but with a warning.
    if (!is_plain_file(path))
        return false;
    // The helper answers an error when it fails and no value when it succeeds, so a true condition
    // means the file is still there.
    if (remove_non_folder(path)) {
        logsetup::warning(QStringLiteral("Could not delete %1").arg(path));
        return false;
    }
    return true;
}

QString last_playlist_path(const std::optional<QString> &folder)
{
    return join(folder_or_default(folder), LAST_PLAYLIST_NAME);
}

namespace {

bool write_last_playlist(const media::M3uLines &entries, const std::optional<QString> &folder)
{
    // A path that cannot be written as UTF-8 stops the whole save, so the playlist stored before
    // stays as it was.
    if (entries.unwritable) {
        logsetup::write(logsetup::Level::Warning, QStringLiteral("Could not save the last playlist"),
                        QStringLiteral("UnicodeEncodeError: a path cannot be written as UTF-8\n"));
        return false;
    }
    // Each entry takes one line, so a name with a line break would be read back as two. Such files
    // are skipped with a warning, and the others are saved.
    if (entries.left_out > 0) {
        logsetup::warning(QStringLiteral("Files left out of the last playlist (a line break in the name): %1")
                              .arg(entries.left_out));
    }
    // An empty list still writes the header and so replaces the former playlist;
    // forget_last_playlist is what removes the file.
    const QByteArray bytes = "#EXTM3U\n" + entries.lines;
    return replace_file_or_warn(folder_or_default(folder), LAST_PLAYLIST_NAME, bytes,
                                "Could not save the last playlist");
}

}  // namespace

bool save_last_playlist(const QStringList &paths, const std::optional<QString> &folder)
{
    return write_last_playlist(media::m3u_lines(paths), folder);
}

bool save_last_playlist(const store::Snapshot &list, const std::optional<QString> &folder)
{
    return write_last_playlist(media::m3u_lines(list), folder);
}

bool forget_last_playlist(const std::optional<QString> &folder)
{
    const QString path = last_playlist_path(folder);
    // Called without the plain-file check that forget_positions makes, so a link in the playlist's
    // place is removed as well.
    const std::optional<std::error_code> error = remove_non_folder(path);
    if (!error)
        return true;
    // An absent playlist is the normal case and is not logged, though the answer is false as for a
    // real failure. Comparing with std::errc also matches Windows' own codes for a missing file.
    if (*error != std::errc::no_such_file_or_directory)
        logsetup::write(logsetup::Level::Warning, QStringLiteral("Could not remove the saved playlist"),
                        fs_report(*error, QStringLiteral("remove"), path));
    return false;
}

QStringList remove_legacy_history_files(const std::optional<QString> &folder)
{
    const QString dir = folder_or_default(folder);
    QStringList removed;
    for (const char *name : LEGACY_HISTORY_FILES) {
        const QString path = join(dir, name);
        // Skips absent names, folders and links without a warning.
        if (!is_plain_file(path))
            continue;
        // One file that cannot be deleted does not stop the others; it is logged and left out of
        // the answer, which lists only names really removed.
        if (remove_non_folder(path)) {
            logsetup::warning(QStringLiteral("Could not remove old history file %1").arg(path));
            continue;
        }
        removed << QLatin1String(name);
    }
    return removed;
}

}  // namespace settings
