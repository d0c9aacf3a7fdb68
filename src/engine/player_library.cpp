// Loading libmpv: the program's own copy or the system's, opened once per
// process with dlopen, its entry points resolved and its client API checked.
#include "engine/player_library.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <clocale>
#include <dlfcn.h>
#include <mutex>

namespace player {

// Fills a table of libmpv function pointers and keeps it for the whole process. The first preload
// picks a path with portable_libmpv, hands it to import_mpv and stores the outcome in one shared
// LoadState. mpv(), MPV_LIBRARY() and MPV_IMPORT_ERROR() read that state without a lock, so a load
// has to have finished before they are used from other threads.
QString current_platform()
{
#ifdef Q_OS_WIN
    return QStringLiteral("win32");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QStringLiteral("darwin");
#endif
}

std::optional<QString> portable_libmpv(const QString &base, const QString &platform)
{
    if (!platform.startsWith(QLatin1String("linux")))
        return std::nullopt;
    const QString path = base + QStringLiteral("/mpv-libs/libmpv.so.2");
    const QFileInfo info(path);
    // isFile follows symbolic links, so a link to a regular file counts, while a directory of that
    // name leads to the system's library.
    if (info.exists() && info.isFile())
        return path;
    return std::nullopt;
}

namespace {

// Fn is deduced from the slot, which gives dlsym's untyped address the member's signature. Nothing
// checks that they agree, so name and slot have to be paired correctly.
template <typename Fn>
bool resolve(void *lib, const char *name, Fn &slot, QString &missing)
{
    slot = reinterpret_cast<Fn>(dlsym(lib, name));
    if (!slot)
        missing = QString::fromLatin1(name);
    return slot != nullptr;
}

// The initial values are what the getters report before any load: no library, "system" and an
// error text.
struct LoadState {
    std::once_flag once;
    MpvLibrary library{};
    const MpvLibrary *loaded = nullptr;
    QString library_text = QStringLiteral("system");
    std::optional<QString> error = QStringLiteral("The engine library was not loaded.");
};

LoadState &load_state()
{
    static LoadState *state = new LoadState;  // lives until the process ends
    return *state;
}

}  // namespace

ImportResult import_mpv(const std::optional<QString> &path)
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    const QByteArray file = path ? QFile::encodeName(*path) : QByteArray("libmpv.so.2");
    // RTLD_NOW binds the library's functions at once, so an unresolved one fails here and not in a
    // later call. RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    void *lib = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    // The second name is tried only for the system search; a given path that fails is reported,
    // not replaced.
    if (!lib && !path)
        lib = dlopen("libmpv.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *why = dlerror();
        // The loader's own message names the file and what is wrong with it.
        return {nullptr, why ? QString::fromLocal8Bit(why) : QStringLiteral("libmpv could not be opened")};
    }
    auto *library = new MpvLibrary{};  // kept for the life of the process, as the library is
    QString missing;
    // The chain stops at the first entry point not found, so `missing` names that one. A new
    // member of MpvLibrary needs its line here, or its pointer stays null.
    const bool ok = resolve(lib, "mpv_client_api_version", library->client_api_version, missing)
        && resolve(lib, "mpv_error_string", library->error_string, missing)
        && resolve(lib, "mpv_free", library->free, missing)
        && resolve(lib, "mpv_create", library->create, missing)
        && resolve(lib, "mpv_initialize", library->initialize, missing)
        && resolve(lib, "mpv_terminate_destroy", library->terminate_destroy, missing)
        && resolve(lib, "mpv_set_option_string", library->set_option_string, missing)
        && resolve(lib, "mpv_command", library->command, missing)
        && resolve(lib, "mpv_command_node", library->command_node, missing)
        && resolve(lib, "mpv_set_property", library->set_property, missing)
        && resolve(lib, "mpv_set_property_string", library->set_property_string, missing)
        && resolve(lib, "mpv_get_property", library->get_property, missing)
        && resolve(lib, "mpv_get_property_string", library->get_property_string, missing)
        && resolve(lib, "mpv_observe_property", library->observe_property, missing)
        && resolve(lib, "mpv_request_log_messages", library->request_log_messages, missing)
        && resolve(lib, "mpv_wait_event", library->wait_event, missing)
        && resolve(lib, "mpv_wakeup", library->wakeup, missing)
        && resolve(lib, "mpv_free_node_contents", library->free_node_contents, missing)
        && resolve(lib, "mpv_event_name", library->event_name, missing);
    if (!ok) {
        delete library;
        dlclose(lib);
        return {nullptr, QStringLiteral("libmpv lacks %1").arg(missing)};
    }
    const unsigned long version = library->client_api_version();
    // The version holds the major number in the upper bits and the minor in the lower 16: 1.108 is
    // 65536 + 108 = 65644, so 1.107 (65643) is refused and 2.0 (131072) passes.
    if (version < MPV_MAKE_VERSION(1, 108)) {
        delete library;
        dlclose(lib);
        return {nullptr, QStringLiteral("libmpv client API %1.%2 is older than 1.108")
                             .arg(version >> 16).arg(version & 0xffff)};
    }
    return {library, std::nullopt};
}

void load_engine_library(const QString &app_dir)
{
    // Waits if another thread is still inside the preload. The locale belongs to the whole
    // process, which is why it is set here and not on the preloading thread.
    preload_engine_library(app_dir);
#ifndef Q_OS_WIN
    std::setlocale(LC_NUMERIC, "C");  // libmpv refuses any other numeric locale
#endif
}

void preload_engine_library(const QString &app_dir)
{
    LoadState &state = load_state();
    // A failed load also counts as done: it is not tried again, and a different `app_dir` in a
    // later call has no effect.
    std::call_once(state.once, [&] {
        const std::optional<QString> own = portable_libmpv(app_dir);
        state.library_text = own ? *own : QStringLiteral("system");
        const ImportResult result = import_mpv(own);
        state.loaded = result.library;
        state.error = result.error;
    });
}

// Null before the load and after a failed one, so callers test it before every use of the table.
const MpvLibrary *mpv()
{
    return load_state().loaded;
}

QString MPV_LIBRARY()
{
    return load_state().library_text;
}

std::optional<QString> MPV_IMPORT_ERROR()
{
    return load_state().error;
}

}  // namespace player
