/*
 * Works out where the process may write and where the files shipped beside the executable are. The
 * rules take an Environment, a program folder and a path style; the overloads without them pass in
 * process_environment() and app_dir(). init_data_dir() probes the Data folder and stores the
 * outcome in one mutex-guarded state, which get_settings_dir() and get_log_dir() consult on every
 * call. Until it has run, both answer with the per-user folders.
 */
#include "core/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <optional>
#include <system_error>

#ifdef Q_OS_WIN
#include <windows.h>

#include <string>
#endif

namespace fs = std::filesystem;

namespace paths {

namespace {

// Takes pointers so that no string is copied before one is chosen; they must stay valid during the
// call.
QString first_set(std::initializer_list<const QString *> values)
{
    for (const QString *value : values)
        if (!value->isEmpty())
            return *value;
    return {};
}

// The Data folder decision, taken once at start and only read afterwards.
struct DataDirState {
    std::mutex mutex;
    // Holds a folder only while `portable` is true.
    std::optional<QString> data_dir;
    bool portable = false;
    QString named;  // ORVO_DATA_DIR at the choice
};

DataDirState &data_dir_state()
{
    static DataDirState *state = new DataDirState;  // read by threads that may outlive statics
    return *state;
}

// Asks the system first, since that works before a QCoreApplication exists; Qt is the fallback,
// and without an instance the result is empty.
QString executable_path()
{
#ifdef Q_OS_WIN
    std::wstring buffer(MAX_PATH, L'\0');
    // The buffer doubles from 260 characters to 33280 on the eighth try, more than the longest
    // path Windows allows.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            break;
        // A length equal to the buffer size means the path was cut off, so only a shorter one is
        // complete.
        if (length < buffer.size())
            return QString::fromWCharArray(buffer.data(), int(length));
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code ec;
    const fs::path link = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !link.empty())
        return QFile::decodeName(QByteArray::fromStdString(link.native()));
#endif
    if (QCoreApplication::instance())
        return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    return {};
}

}  // namespace

// ---- rules ----

QString legacy_settings_dir(const Environment &env, pathrules::Style style)
{
    const QString config = pathrules::join(env.home, u".config", style);
    const QString base = first_set({&env.appdata, &config});
    return pathrules::join(base, QString::fromLatin1(USER_FOLDER_NAME), style);
}

// With the variables empty and home "/home/u", this gives "/home/u/.cache/ORVO". The style affects
// the joining, not which variables count.
QString legacy_log_dir(const Environment &env, pathrules::Style style)
{
    const QString cache = pathrules::join(env.home, u".cache", style);
    const QString base = first_set({&env.localappdata, &env.xdg_cache_home, &cache});
    return pathrules::join(base, QString::fromLatin1(USER_FOLDER_NAME), style);
}

QString portable_data_dir(const Environment &env, const QString &app_dir, pathrules::Style style)
{
    if (!env.data_dir.isEmpty())
        return env.data_dir;
    return pathrules::join(app_dir, QString::fromLatin1(DATA_DIR_NAME), style);
}

// The per-user folder is returned without being probed or created.
DataDirChoice choose_data_dir(const Environment &env, const QString &app_dir, pathrules::Style style)
{
    const QString candidate = portable_data_dir(env, app_dir, style);
    if (folder_is_writable(candidate))
        return {candidate, true};
    // An unwritable ORVO_DATA_DIR leads straight to the per-user folders,
    // never to the Data folder next to the program.
    return {legacy_settings_dir(env, style), false};
}

QString resource_path(const QString &app_dir, const QString &relative_path, pathrules::Style style)
{
    return pathrules::join(app_dir, relative_path, style);
}

QStringList app_icon_names(pathrules::Style style)
{
    if (style == pathrules::Style::Windows)
        return {QStringLiteral("icon.ico")};
    return {QStringLiteral("icon.png"), QStringLiteral("icon.ico")};
}

QString app_icon_path(const QString &app_dir, pathrules::Style style)
{
    for (const QString &name : app_icon_names(style)) {
        const QString path = resource_path(app_dir, name, style);
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

bool folder_is_writable(const QString &folder)
{
    const QString probe_name = pathrules::join(folder, QString::fromLatin1(WRITE_PROBE));
    const fs::path probe = native_path(probe_name);
    // symlink_status looks at the name itself, so a link whose target is gone still counts as
    // present.
    const auto probe_taken = [&probe] {
        std::error_code ec;
        return fs::exists(fs::symlink_status(probe, ec));
    };
    const bool written = [&] {
        std::error_code ec;
        fs::create_directories(native_path(folder), ec);
        if (ec)
            return false;
        // A leftover of an earlier run goes first; whatever holds the name
        // (a link to someone else's file, too) is removed, never written through.
        const fs::file_status leftover = fs::symlink_status(probe, ec);
        if (fs::exists(leftover)) {
            // fs::remove would also delete an empty folder, so a folder under the probe's name is
            // ruled out first and makes the answer false.
            if (fs::is_directory(leftover) || !fs::remove(probe, ec) || ec)
                return false;
        }
        QFile file(probe_name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        // Windows does not delete a file that is still held open this way, so closing comes first.
        file.close();
        // remove returns false without an error when the file is already gone; that counts as
        // failure too.
        return fs::remove(probe, ec) && !ec;
    }();
    // Tries once more to clear away a probe left by a failed attempt; the answer stays false even
    // if this succeeds.
    if (!written && probe_taken()) {
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(probe, ec)))
            fs::remove(probe, ec);
    }
    return written;
}

// ---- this process ----

Environment process_environment()
{
    Environment env;
    env.data_dir = qEnvironmentVariable(DATA_DIR_ENV);
    env.appdata = qEnvironmentVariable("APPDATA");
    env.localappdata = qEnvironmentVariable("LOCALAPPDATA");
    env.xdg_cache_home = qEnvironmentVariable("XDG_CACHE_HOME");
    // Qt gives the home folder with "/"; converting it keeps joined Windows paths in one form.
    env.home = QDir::toNativeSeparators(QDir::homePath());
    return env;
}

bool is_compiled() { return true; }

QString app_dir()
{
    // Found on the first call and kept for the process, an empty result included.
    static const QString folder = [] {
        const QString exe = executable_path();
        return exe.isEmpty() ? QString() : pathrules::folder_name(exe).toString();
    }();
    return folder;
}

QString get_resource_path(const QString &relative_path) { return resource_path(app_dir(), relative_path); }

QString get_app_icon_path() { return app_icon_path(app_dir()); }

QString legacy_settings_dir() { return legacy_settings_dir(process_environment()); }

QString legacy_log_dir() { return legacy_log_dir(process_environment()); }

QString portable_data_dir() { return portable_data_dir(process_environment(), app_dir()); }

DataDirChoice init_data_dir()
{
    const Environment env = process_environment();
    // Probing touches the disk, so it is done before the lock is taken; the three fields then
    // change together.
    const DataDirChoice choice = choose_data_dir(env, app_dir());
    DataDirState &state = data_dir_state();
    std::lock_guard lock(state.mutex);
    // Without a portable folder nothing is stored, because settings and logs then go to different
    // folders.
    state.data_dir = choice.portable ? std::optional<QString>(choice.folder) : std::nullopt;
    state.portable = choice.portable;
    state.named = env.data_dir;
    return choice;
}

QString named_data_dir()
{
    DataDirState &state = data_dir_state();
    std::lock_guard lock(state.mutex);
    return state.named;
}

bool data_dir_is_portable()
{
    DataDirState &state = data_dir_state();
    std::lock_guard lock(state.mutex);
    return state.portable;
}

namespace {

// Returns a copy made under the lock, so callers hold no reference into the shared state.
std::optional<QString> portable_folder()
{
    DataDirState &state = data_dir_state();
    std::lock_guard lock(state.mutex);
    return state.portable ? state.data_dir : std::nullopt;
}

}  // namespace

QString get_settings_dir()
{
    if (const std::optional<QString> folder = portable_folder())
        return *folder;
    return legacy_settings_dir();
}

QString get_log_dir()
{
    if (const std::optional<QString> folder = portable_folder())
        return *folder;
    return legacy_log_dir();
}

// Windows paths are wide text; elsewhere they are bytes in the encoding QFile uses, which
// from_native_path reverses with decodeName.
fs::path native_path(const QString &path)
{
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

QString from_native_path(const fs::path &path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

}  // namespace paths
