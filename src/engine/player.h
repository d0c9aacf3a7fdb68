// What the program knows about libmpv without a window: loading the library,
// the start options, and creating an engine from them.
#pragma once

#include <mpv/client.h>

#include <QString>

#include <functional>
#include <optional>
#include <utility>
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

// The running platform's name: "win32" on Windows, "linux" on Linux.
QString current_platform();

// The entry points of the loaded engine library.
struct MpvLibrary {
    unsigned long (*client_api_version)();
    const char *(*error_string)(int);
    void (*free)(void *);
    mpv_handle *(*create)();
    int (*initialize)(mpv_handle *);
    void (*terminate_destroy)(mpv_handle *);
    int (*set_option_string)(mpv_handle *, const char *, const char *);
    int (*command)(mpv_handle *, const char **);
    int (*command_node)(mpv_handle *, mpv_node *, mpv_node *);
    int (*set_property)(mpv_handle *, const char *, mpv_format, void *);
    int (*set_property_string)(mpv_handle *, const char *, const char *);
    int (*get_property)(mpv_handle *, const char *, mpv_format, void *);
    char *(*get_property_string)(mpv_handle *, const char *);
    int (*observe_property)(mpv_handle *, uint64_t, const char *, mpv_format);
    int (*request_log_messages)(mpv_handle *, const char *);
    mpv_event *(*wait_event)(mpv_handle *, double);
    void (*wakeup)(mpv_handle *);
    void (*free_node_contents)(mpv_node *);
    const char *(*event_name)(mpv_event_id);
};

// The program's own Linux engine library ("mpv-libs/libmpv.so.2" under `base`)
// when it exists as a regular file; never on other platforms.
std::optional<QString> portable_libmpv(const QString &base, const QString &platform = current_platform());

// Loads the engine library from `path`, or by the system's search when none is
// given. Refuses a client API older than 1.108. Returns the error text on failure.
struct ImportResult {
    const MpvLibrary *library = nullptr;
    std::optional<QString> error;
};
ImportResult import_mpv(const std::optional<QString> &path);

// Loads the engine library once per process: the program's own copy under
// `app_dir` first, else the system's. Later calls return at once.
void load_engine_library(const QString &app_dir);
// After load_engine_library: the loaded library, or none.
const MpvLibrary *mpv();
// The library path that was tried, or "system".
QString MPV_LIBRARY();
// The load error, or none after a successful load.
std::optional<QString> MPV_IMPORT_ERROR();

// Gapless pairs (gapless_audio, prefetch_playlist), keys with "_".
OptionList gapless_options(bool on);
// Exclusive-audio option set (audio_exclusive, audio_device, audio_format), keys with "_".
OptionList exclusive_audio_options(bool on, const QString &device, const QString &platform = current_platform());
bool is_hdmi_device(const QString &device);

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

// Creates the engine through `factory`; a refused "gpu-context" hint or
// "profile" is dropped once (with a warning) and creation tried again.
EngineStart start_mpv(const EngineFactory &factory, const OptionList &options);

}  // namespace player
