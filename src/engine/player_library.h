// Loading libmpv once per process (the program's own copy or the system's)
// and the entry points every engine call goes through.
#pragma once

#include <mpv/client.h>

#include <QString>

#include <cstdint>
#include <optional>

namespace player {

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
// `app_dir` first, else the system's. Later calls return at once. Sets the
// numeric locale to "C", as the engine requires, on every call.
void load_engine_library(const QString &app_dir);
// The same without touching the locale, for a thread of its own while the
// rest of the process starts (a later load_engine_library waits for it).
void preload_engine_library(const QString &app_dir);
// After load_engine_library: the loaded library, or none.
const MpvLibrary *mpv();
// The library path that was tried, or "system".
QString MPV_LIBRARY();
// The load error, or none after a successful load.
std::optional<QString> MPV_IMPORT_ERROR();

}  // namespace player
