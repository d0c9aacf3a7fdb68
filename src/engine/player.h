// What the program knows about libmpv without a window, once the library is
// loaded (engine/player_library.h): the start options, creating an engine from
// them, the guarded property writes, reads and commands every other part uses,
// the event thread, and the pure option maps and texts of the sound and
// picture options.
#pragma once

#include "core/pathrules.h"
#include "engine/player_library.h"

#include <mpv/client.h>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <cstdint>
#include <deque>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace player {

// An ordered list of engine options (name, value as text). A name occurs once;
// setting it again replaces the value in its old place.
using OptionList = std::vector<std::pair<QString, QString>>;
void set_option(OptionList &options, const QString &name, const QString &value);
void remove_option(OptionList &options, const QString &name);
std::optional<QString> option_value(const OptionList &options, const QString &name);

inline constexpr int BOOST_MAX_VOLUME = 150;
inline constexpr int NORMAL_MAX_VOLUME = 100;

// Gapless pairs (gapless_audio, prefetch_playlist), keys with "_".
OptionList gapless_options(bool on);
// Exclusive-audio option set (audio_exclusive, audio_device, audio_format), keys with "_".
OptionList exclusive_audio_options(bool on, const QString &device, const QString &platform = current_platform());
bool is_hdmi_device(const QString &device);

// The video outputs that draw into a window given by its X11 id, in the
// engine's own order; the trailing comma lets it go on to the others.
inline constexpr const char *EMBEDDED_VIDEO_OUTPUTS = "gpu,gpu-next,xv,x11,";
// The same without the GPU outputs, for a computer without a graphics device,
// whose OpenGL can only be software.
inline constexpr const char *EMBEDDED_SOFTWARE_OUTPUTS = "xv,x11,";
// The one GPU context that draws into an X11 window. Left to probe, the GPU
// outputs also try contexts that take over a terminal or a display of their
// own, and their failed set-up closes descriptors they never opened.
inline constexpr const char *X11_GPU_CONTEXT = "x11egl";
// The sound outputs in the order tried: the one of the sound server that
// runs first, so that the engine does not probe a server that is not there
// (the PipeWire client library prints its failure on the terminal). The
// trailing comma lets it go on to the others.
inline constexpr const char *PIPEWIRE_AUDIO_OUTPUTS = "pipewire,pulse,alsa,";
inline constexpr const char *PULSE_AUDIO_OUTPUTS = "pulse,alsa,";

struct MpvOptionsArgs {
    long long wid = 0;
    bool boost = false;
    double subtitle_scale = 1.0;
    QString platform = current_platform();
    // Environment variables consulted (ORVO_VO, WAYLAND_DISPLAY, QT_QPA_PLATFORM);
    // none means the process environment.
    std::optional<std::vector<std::pair<QString, QString>>> environ;
    // Text of /proc/version; none means read it when needed.
    std::optional<QString> proc_version;
    // Whether the computer has a graphics device for hardware drawing; none
    // means look for one when needed.
    std::optional<bool> graphics_device;
    // Whether a PipeWire server runs for this user; none means look for its
    // socket (sound_sockets).
    std::optional<bool> pipewire;
    bool show_subtitles = false;
    bool gapless = false;
    bool audio_exclusive = false;
    std::optional<QString> shader_cache_dir;
    std::optional<QString> audio_device;
};
// The options an engine is created with, names as libmpv spells them.
OptionList mpv_options(const MpvOptionsArgs &args);

// Why an engine could not be created.
struct EngineError {
    // The engine refused an option's value (libmpv's option-error,
    // invalid-parameter and uninitialized refusals).
    bool invalid_value = false;
    QString message;
    // What was refused, e.g. "gpu-context=x11egl".
    QString details;
};
struct EngineStart {
    mpv_handle *handle = nullptr;
    std::optional<EngineError> error;
};
using EngineFactory = std::function<EngineStart(const OptionList &)>;

// Creates an engine with the loaded library: "audio-display" no, network
// protocols refused, then each option in order, then initialisation. A failed
// creation leaves no live handle.
EngineStart create_engine(const OptionList &options);

// Whether a kernel graphics device is there (a DRM node, or NVIDIA's own) in
// the device folder `dev`: without one, OpenGL can only be software.
bool graphics_device_present(const QString &dev = QStringLiteral("/dev"));

// Creates the engine through `factory`; a refused "gpu-context" hint or
// "profile" is dropped once (with a warning) and creation tried again. The
// embedding outputs lose their GPU outputs with the context they were pinned to.
EngineStart start_mpv(const EngineFactory &factory, const OptionList &options);

// ---- Values, property writes, reads and commands -----------------------------------
//
// Every engine call of the program goes through these helpers. None of them
// throws; a missing engine (a null handle) is an answer, not a crash.

// A value written to the engine: a flag, a whole number, a real number or a text.
class PropValue {
public:
    PropValue(bool b) : _v(b) {}
    PropValue(int i) : _v(qint64{i}) {}
    PropValue(long i) : _v(qint64{i}) {}
    PropValue(long long i) : _v(qint64{i}) {}
    PropValue(double d) : _v(d) {}
    PropValue(const QString &s) : _v(s) {}
    PropValue(const char *s) : _v(QString::fromUtf8(s)) {}
    PropValue(QLatin1String s) : _v(QString(s)) {}

    // A value read from the engine: a flag, a whole or real number, else its text.
    static PropValue from_variant(const QVariant &value);

    // The engine's text form: "yes" or "no", decimal digits, the shortest text
    // that reads back to the same real number ("1.0", "1.3"), a text as it is.
    QString text() const;
    // The form log records show: true or false, the number, a text in quotes.
    QString literal() const;

    bool is_flag() const { return std::holds_alternative<bool>(_v); }
    bool is_text() const { return std::holds_alternative<QString>(_v); }
    const std::variant<bool, qint64, double, QString> &value() const { return _v; }

    friend bool operator==(const PropValue &, const PropValue &) = default;

private:
    std::variant<bool, qint64, double, QString> _v;
};

// Engine properties or options in the order they are written.
using PropList = std::vector<std::pair<QString, PropValue>>;

// The outcome of one engine call: nothing, or the engine's error text.
struct CallResult {
    std::optional<QString> error;
    bool ok() const { return !error.has_value(); }
};

// The outcome of reading one engine property: a value; no value when the
// engine has none at the moment (nothing loaded, a file without video, a
// value that is not of the asked kind); or a failure with the engine's text.
template <typename T>
struct Read {
    std::optional<T> value;
    std::optional<QString> error;
    bool failed() const { return error.has_value(); }
};

// Writes one run-time option through the property "options/" + `name`, the
// value as text. True when the engine took it; false without an engine
// (nothing logged) or when the engine refused it (logged at debug level).
bool set_prop(mpv_handle *player, const QString &name, const PropValue &value);

// Writes one engine property as it is named (no "options/" prefix), in the
// value's own kind. Nothing is logged: the caller decides.
CallResult set_property(mpv_handle *player, const QString &name, const PropValue &value);

// Reads one property. Real numbers are returned as the engine gives them, NaN
// and infinities included: convert them with the number rules only.
Read<double> get_double(mpv_handle *player, const QString &name);
Read<qint64> get_int(mpv_handle *player, const QString &name);
Read<bool> get_flag(mpv_handle *player, const QString &name);
Read<QString> get_text(mpv_handle *player, const QString &name);
// Any property in its own kind: a flag as bool, a whole number as qint64, a
// real number as double, a text as QString, a list as QVariantList and a map
// as QVariantMap (members in the engine's order are not kept by a map).
Read<QVariant> get_node(mpv_handle *player, const QString &name);

// Runs a command given as texts ("seek", "5", "relative").
CallResult command(mpv_handle *player, const QStringList &args);
// Runs a command with named arguments; values may be texts, numbers, flags,
// lists and maps. Commands that take options (loadfile's `options`) are sent
// this way: the order of their positional arguments differs between engine
// versions, their names do not.
using NamedArgs = std::vector<std::pair<QString, QVariant>>;
CallResult command_named(mpv_handle *player, const QString &name, const NamedArgs &args);
// The same, with the command's answer as node_to_variant gives it (no value
// when it answers nothing): "loadfile" answers a map whose
// "playlist_entry_id" is the id of the entry it made.
Read<QVariant> command_named_answer(mpv_handle *player, const QString &name, const NamedArgs &args);
// The entry id in a "loadfile" answer; 0 when it has none.
qint64 loaded_entry(const std::optional<QVariant> &answer);

// ---- Events ---------------------------------------------------------------------------

// The engine's event loop on a thread of its own. Hooks run on that thread,
// for every event of their kind, while the event is valid; they must touch no
// widget (emit a queued signal instead).
class EventThread {
public:
    using Hook = std::function<void(const mpv_event &)>;

    // Starts waiting for events of `player` at once. Nothing else may wait
    // for events of the same engine.
    explicit EventThread(mpv_handle *player);
    // Stops the thread (see stop).
    ~EventThread();
    EventThread(const EventThread &) = delete;
    EventThread &operator=(const EventThread &) = delete;

    // Adds a hook for one kind of event; it stays for the thread's life. A
    // hook may keep state of its own: it is called, never copied.
    void add_hook(mpv_event_id id, Hook hook);
    // Sets the stop flag, wakes the engine's event wait and joins the thread.
    // Afterwards no hook runs again. Safe to call more than once.
    void stop();

private:
    void run();

    mpv_handle *_player;
    const MpvLibrary *_lib;
    std::atomic<bool> _stop{false};
    std::mutex _mutex;  // guards _hooks
    std::vector<std::pair<mpv_event_id, std::shared_ptr<Hook>>> _hooks;
    std::thread _thread;
};

// Ends an engine: first its event thread (flag, wake-up, join), only then the
// engine itself. Must run while the window the engine draws into still exists:
// an engine whose window went first meets an X error that ends the process.
void end_engine(mpv_handle *player, EventThread *events);

// ---- End reasons ------------------------------------------------------------------------

// "EOF", "STOP", "QUIT", "ERROR", "REDIRECT" for the engine's reasons 0, 2, 3,
// 4 and 5, "UNKNOWN_" followed by any other number.
QString end_reason_for_number(qint64 reason);
// A reason given as text: a text that spells a whole number is read as one;
// otherwise the first of EOF, STOP, QUIT, ERROR and REDIRECT that the
// upper-cased text holds, else the upper-cased text itself.
QString end_reason_for_text(QStringView reason);
// The reason of an end-file event; "UNKNOWN" for no event, another kind of
// event or one without its data. Never fails.
QString get_mpv_end_reason(const mpv_event *event);

// Reports every end of a file of `player` through the hooks of `events`, once
// the engine has let go of the file, with the engine's id of the playlist
// entry that ended (0 when the event has none). At the natural end of a file
// ("EOF") the engine first plays out the sound it still holds, and until it
// goes idle or on to the next file every call into it waits: `finishing` is
// called at the end itself, `ended` with "EOF" only once the engine is free
// again. Every other end goes to `ended` at once. Both run on the event thread.
void relay_file_ends(EventThread &events, mpv_handle *player, const std::function<void(qint64 entry)> &finishing,
                     const std::function<void(const QString &reason, qint64 entry)> &ended);
// The engine's id of the playlist entry an end-file event ended; 0 for no
// event, another kind of event or one without its data.
qint64 get_mpv_end_entry(const mpv_event *event);

// ---- Scalers, subtitles and video size -------------------------------------------------

// ("sub-border-style", "sub-back-color"): a dark box behind subtitles, or none.
OptionList subtitle_background_options(bool on);

inline constexpr const char VIDEO_FIT[] = "fit";
inline constexpr const char VIDEO_FILL[] = "fill";
inline constexpr const char VIDEO_STRETCH[] = "stretch";
// The cycle order of the video sizes.
inline constexpr std::array<const char *, 3> VIDEO_SIZES{VIDEO_FIT, VIDEO_FILL, VIDEO_STRETCH};
struct VideoSizeName {
    const char *mode;
    const char *name;
};
// The name shown for each size.
inline constexpr std::array<VideoSizeName, 3> VIDEO_SIZE_NAMES{{
    {VIDEO_FIT, "Fit"},
    {VIDEO_FILL, "Fill (cropped)"},
    {VIDEO_STRETCH, "Stretch"},
}};
// The shown name of a size; any other text names Fit.
QString video_size_name(QStringView mode);
// (keepaspect, panscan) for a size; any other text counts as "fit".
PropList video_size_properties(QStringView mode);
// The size after `mode` in the cycle; any other text gives "fit".
QString next_video_size(QStringView mode);

// ---- Opening a file -------------------------------------------------------------------

// The per-file options with which the engine is to open `path` (the `options` of
// "loadfile"), empty for most files. The engine recognises a cue sheet only by its
// 8-bit text: a sheet written in UTF-16 goes to its cue reader by name, which
// reads the byte-order mark and finds the album file beside the sheet.
QVariantMap open_options(const QString &path);

// ---- Format label and resume key -----------------------------------------------------

// The short format label of an audio track, such as "FLAC - 24-bit / 96 kHz";
// empty when no name is known. `ext` is the file's extension with its dot (any
// case); `codec` the engine's codec name; `samplerate` in Hz as a number or a
// text of a whole number (an invalid QVariant for none); `bits` the bit depth
// from the file's header; `sample_format` the engine's sample format.
QString audio_format_text(const QString &ext, const QString &codec = {}, const QVariant &samplerate = {},
                          std::optional<int> bits = std::nullopt, const QString &sample_format = {});

// The key under which a file's resume position is stored: the path made
// absolute against `cwd` and normalised lexically, in the platform's case
// (Windows: lower case with "\").
QString resume_key(QStringView path, QStringView cwd, pathrules::Style style = pathrules::NATIVE);

}  // namespace player

// ---------------------------------------------------------------------------
// Engine access used by the sound and picture options.

namespace player {

// A libmpv node as a Qt value: text, flag, whole number, number, list
// (QVariantList) or map (QVariantMap); none for a node without a value.
QVariant node_to_variant(const mpv_node &node);

// ---------------------------------------------------------------------------
// Exclusive audio: the direct devices of the Linux output list.

// Device names that reach a sound card directly, bypassing the sound server.
inline constexpr std::array<const char *, 4> EXCLUSIVE_DEVICE_PREFIXES{"alsa/hdmi:", "alsa/front:", "alsa/hw:",
                                                                        "alsa/iec958:"};
struct DirectDevice {
    QString name;
    QString description;
    bool operator==(const DirectDevice &) const = default;
};
// The direct devices of the engine's "audio-device-list" (a list of maps with
// "name" and "description"), in the engine's order. A value that is not such
// a list gives an empty result.
std::vector<DirectDevice> exclusive_devices(const std::optional<QVariant> &device_list);

// ---------------------------------------------------------------------------
// Output watch and sound fallback.

// A standing clock for this many seconds is a stuck output.
inline constexpr int STALL_SECONDS = 4;
// A file that has not started playing after this many seconds counts as a
// failed output.
inline constexpr int START_STUCK_SECONDS = 15;

// Judges a sound output from one sample per poll tick. It has no clock of its
// own: times are a monotonic clock's seconds given by the caller. Verdicts are
// "stuck", "no_ao" and "drift"; none means nothing wrong so far.
class OutputWatch {
public:
    static constexpr double NO_AO_SECONDS = 2.0;
    static constexpr double NO_AO_WINDOW = 4.0;
    static constexpr double DRIFT_SECONDS = 4.0;
    static constexpr double DRIFT_LIMIT = 0.25;
    static constexpr double FAST_DRIFT_SECONDS = 1.5;
    static constexpr double SEEK_GRACE = 1.5;

    OutputWatch();
    // Forgets every measurement (not the last speed nor the last own seek).
    void reset();
    // The program itself is about to seek: the next jump is the user's.
    void mark_seek(double now);
    std::optional<QString> feed(double now, double pos, double speed = 1.0, bool ao_present = true,
                                bool has_audio = true);

private:
    struct Sample {
        double time;
        double pos;
    };
    std::optional<Sample> _last;
    std::optional<double> _still_since;
    std::optional<double> _no_ao_since;
    std::optional<Sample> _base;
    std::deque<std::pair<double, bool>> _ao_log;
    double _still_pos = 0.0;
    std::optional<double> _speed;
    std::optional<double> _seek_at;
};

// The sound servers whose sockets this user's session reaches, looked for
// where their client libraries look (PIPEWIRE_RUNTIME_DIR or XDG_RUNTIME_DIR
// with PIPEWIRE_REMOTE or "pipewire-0"; PULSE_SERVER, else "pulse/native" in
// XDG_RUNTIME_DIR, else the system-wide socket).
struct SoundSockets {
    bool pipewire = false;
    bool pulse = false;
};
SoundSockets sound_sockets(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
// The sound server that the engine's normal output plays through, by the name
// users know: "PipeWire", "PulseAudio", or empty when there is none that ORVO
// can name (a bare ALSA device, say). `current_ao` is the engine's
// "current-ao" (empty while no output is open): the engine tries PipeWire
// first, then PulseAudio, so the sockets tell it when no output is open.
QString sound_server_name(const QString &current_ao, const SoundSockets &sockets);
// Whether the engine can mark its stream as exclusive on that server:
// PulseAudio has no such mode.
inline bool server_has_exclusive_mode(const QString &server)
{
    return server == QLatin1String("PipeWire");
}

// One step down the output ladder: 0 as chosen, 1 the sound server exclusive,
// 2 the sound server shared.
struct FallbackStep {
    int stage = 0;
    OptionList options;  // exclusive-audio option set, keys with "_"
    QString label;
};
// The next step after `stage` for the saved direct device (empty: none); none
// when even the shared output has failed. `server` names the sound server in
// the label (`sound_server_name`; empty: none known).
std::optional<FallbackStep> audio_fallback_step(int stage, const QString &device, const QString &server);
// True when the engine's "track-list" holds a selected audio track.
bool has_selected_audio(const std::optional<QVariant> &track_list);
// True when a file with sound plays without a sound output: `current_ao` is
// the engine's "current-ao" (empty: none), `track_list` its "track-list".
bool audio_output_failed(const QString &current_ao, const std::optional<QVariant> &track_list);
// The same, read from the engine; false without one. Never fails.
bool audio_output_failed(mpv_handle *handle);

// ---------------------------------------------------------------------------
// Dropped-frame watch.

// Media seconds after the start that are not counted (a new shader is
// compiled then, which drops frames once).
inline constexpr double DROP_WATCH_WARMUP_S = 1.5;
// Media seconds that the count lasts.
inline constexpr double DROP_WATCH_SECONDS = 6.0;

struct DropWatch {
    double start = 0.0;         // time-pos when the current count began
    std::int64_t drops = 0;     // frame-drop-count at that moment
    bool armed = false;         // false during the warm-up
    bool operator==(const DropWatch &) const = default;
};
struct DropResult {
    std::int64_t dropped = 0;
    double seconds = 0.0;
    bool too_many = false;
    bool operator==(const DropResult &) const = default;
};
struct DropStep {
    std::optional<DropWatch> watch;   // none once the measurement ended
    std::optional<DropResult> result; // set when it ended
};
// Advances a watch by one look at the engine's counters; `fps` is the
// engine's "container-fps" when it has one.
DropStep drop_watch_step(const DropWatch &watch, double pos, std::int64_t drops, std::optional<double> fps);
// True when more than 5 % of the frames of `seconds`, and more than 10, were dropped.
bool too_many_dropped_frames(std::int64_t dropped, double seconds, std::optional<double> fps);

// ---------------------------------------------------------------------------
// Upscaling and debanding.

// The engine options whose start values stand for "Standard".
inline constexpr std::array<const char *, 6> SCALER_KEYS{"scale",           "cscale",
                                                         "dscale",          "correct-downscaling",
                                                         "sigmoid-upscaling", "deband"};
inline constexpr std::array<std::pair<const char *, const char *>, 3> UPSCALING_SHARP{
    {{"scale", "spline36"}, {"cscale", "spline36"}, {"dscale", "mitchell"}}};
inline constexpr std::array<std::pair<const char *, const char *>, 6> UPSCALING_HIGH{
    {{"scale", "ewa_lanczossharp"},
     {"cscale", "ewa_lanczossharp"},
     {"dscale", "mitchell"},
     {"correct-downscaling", "yes"},
     {"sigmoid-upscaling", "yes"},
     {"deband", "yes"}}};
// The properties to write for an upscaling level: the fixed rows of "sharp"
// and "high", else (also for "standard") the engine's start values.
OptionList upscaling_properties(const QString &level, const std::optional<OptionList> &standard = std::nullopt);
// The engine's "deband": always on with "high", else the setting unless blocked.
bool deband_value(bool setting_on, const QString &upscaling, bool blocked);

// ---------------------------------------------------------------------------
// Picture sharpening and user shaders.

inline constexpr char SHADER_FOLDER[] = "shaders";
inline constexpr std::array<const char *, 2> SHADER_EXTENSIONS{".glsl", ".hook"};
inline constexpr int MAX_USER_SHADERS = 16;
inline constexpr char BUILTIN_SHADER_DIR[] = "shaders-builtin";
inline constexpr char BUILTIN_SHADER[] = "FSRCNNX_x2_16-0-4-1.glsl";
// The tallest video, in lines, that still gets a shader.
inline constexpr int LOW_QUALITY_MAX_HEIGHT = 720;

// The shader files directly inside `folder`, in case-folded name order, at
// most MAX_USER_SHADERS; empty when the folder cannot be listed.
QStringList find_user_shaders(const QString &folder);
// The shader files for a video `height` lines high in mode "auto", "own" or "off".
QStringList enhance_shaders(const QString &mode, std::optional<std::int64_t> height, const QString &builtin_path,
                            const QStringList &own_paths);
// Makes the engine use exactly `paths`; false without an engine or when it refused.
bool apply_user_shaders(mpv_handle *handle, const QStringList &paths);
// The video outputs (the engine's "current-vo") that draw the picture without
// its GPU renderer, so that no shader takes effect in them: among them the X11
// outputs that draw where there is no graphics device.
inline constexpr std::array<const char *, 11> OUTPUTS_WITHOUT_SHADERS{
    "x11", "xv", "sdl", "wlshm", "drm", "vaapi", "dmabuf-wayland", "caca", "tct", "sixel", "kitty"};
inline bool output_runs_shaders(const QString &output)
{
    for (const char *name : OUTPUTS_WITHOUT_SHADERS) {
        if (output == QLatin1String(name))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Sound filters and ReplayGain.

inline constexpr std::array<std::pair<const char *, const char *>, 4> SOUND_PRESET_FILTERS{{
    {"off", ""},
    {"bass", "lavfi=[bass=g=5:f=110,volume=-3dB]"},
    {"voice", "lavfi=[highpass=f=100,equalizer=f=3000:t=q:w=1.2:g=4,volume=-2dB]"},
    {"night", "lavfi=[acompressor=threshold=0.125:ratio=4:attack=20:release=300:makeup=2]"},
}};
inline constexpr char NORMALIZE_FILTER[] = "lavfi=[dynaudnorm=f=250:g=15:p=0.9:m=8]";

// Whether `preset` is a key of SOUND_PRESET_FILTERS.
bool is_sound_preset(const QString &preset);
// The engine's audio filter list: the preset (left out under exclusive audio),
// then the normaliser, joined by ","; "" for none.
QString audio_filter_chain(bool normalize, const QString &preset = QStringLiteral("off"), bool exclusive = false);
// Replaces the engine's audio filter list with audio_filter_chain(...).
bool set_audio_filter(mpv_handle *handle, bool normalize, const QString &preset = QStringLiteral("off"),
                      bool exclusive = false);
// The engine's "replaygain" for a file: "no", "track" or "album". `neighbours`
// are the paths of the rows before and after it (empty texts for none).
QString replaygain_mode(const QString &setting, const QString &path, const QStringList &neighbours, bool shuffle,
                        bool exclusive);

}  // namespace player
