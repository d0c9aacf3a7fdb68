/*
 * Answers platform_win's Windows calls from one shared state and notes the calls in a list the
 * tests can compare. Most winsys functions record their arguments and return an answer the test
 * has set, while full_path computes its result and move_replacing moves real files. The
 * winregistry functions work on a map of keys and values, so a write is visible to later queries.
 * One mutex guards additions to the record and access to the registry map; it is not recursive, so
 * a function records first and takes the lock afterwards.
 */
#include "winsys_standin.h"

#include "core/pathrules.h"

#include <QFile>
#include <QString>

#include <cwctype>

namespace winsys_standin {

Calls &calls()
{
    static Calls state;
    return state;
}

void reset()
{
    const std::lock_guard<std::mutex> held(lock());
    // Assigns new contents to the same object, so references from calls() stay valid. Answers,
    // hooks, registry and record all go back to their defaults.
    calls() = Calls{};
}

// Kept outside Calls: a mutex cannot be assigned, and reset() replaces the whole state while
// holding it.
std::mutex &lock()
{
    static std::mutex mutex;
    return mutex;
}

// Orders names by their lower-case letters, so Software and SOFTWARE are one key in the map.
// Folding follows the C locale of the process.
bool Calls::NoCase::operator()(const std::wstring &a, const std::wstring &b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
        return std::towlower(std::wint_t(x)) < std::towlower(std::wint_t(y));
    });
}

}  // namespace winsys_standin

namespace winsys {

namespace {

using winsys_standin::calls;

// Must be called without the lock held, since it takes the lock itself.
void record(const std::wstring &line)
{
    const std::lock_guard<std::mutex> held(winsys_standin::lock());
    calls().asked.push_back(line);
}

}  // namespace

// Joins a relative path to current_folder, then normalises it: a.mp3 becomes
// C:\Users\me\Music\a.mp3 by default. An empty path is recorded as well, but has no result.
std::optional<std::wstring> full_path(std::wstring_view path)
{
    record(L"full_path(" + std::wstring(path) + L")");
    if (path.empty())
        return std::nullopt;
    const QString absolute = pathrules::make_absolute(QString::fromStdWString(std::wstring(path)),
                                                      QString::fromStdWString(calls().current_folder),
                                                      pathrules::Style::Windows);
    return pathrules::normalise(absolute, pathrules::Style::Windows).toStdWString();
}

unsigned drive_type(std::wstring_view root)
{
    record(L"drive_type(" + std::wstring(root) + L")");
    const auto found = calls().drive_types.find(std::wstring(root));
    return found == calls().drive_types.end() ? 1u : found->second;
}

bool high_contrast_on()
{
    record(L"high_contrast_on()");
    return calls().high_contrast;
}

// Deletes nothing and leaves the existing set alone, so a test can combine a reply of success with
// a file that is still there.
std::optional<ShellDelete> shell_delete(std::wstring_view path, std::uint16_t flags,
                                        std::uintptr_t hwnd)
{
    record(L"shell_delete(" + std::wstring(path) + L", " + std::to_wstring(flags) + L", " +
           std::to_wstring(hwnd) + L")");
    return calls().shell_reply;
}

bool path_exists(std::wstring_view path)
{
    record(L"path_exists(" + std::wstring(path) + L")");
    return calls().existing.count(std::wstring(path)) > 0;
}

FrameRepair restore_window_frame(std::uintptr_t hwnd)
{
    record(L"restore_window_frame(" + std::to_wstring(hwnd) + L")");
    return calls().frame;
}

// The result is an error text, so nullopt means the process started.
std::optional<std::wstring> start_process(std::wstring_view application,
                                          std::wstring_view command_line)
{
    record(L"start_process(" + std::wstring(application) + L", " + std::wstring(command_line) + L")");
    return calls().start_error;
}

std::optional<std::wstring> module_file_name()
{
    record(L"module_file_name()");
    return calls().module_file;
}

// The candidate must match a map key exactly; without an entry it does not qualify.
std::optional<std::wstring> program_file(std::wstring_view candidate)
{
    record(L"program_file(" + std::wstring(candidate) + L")");
    const auto found = calls().program_files.find(std::wstring(candidate));
    if (found == calls().program_files.end())
        return std::nullopt;
    return found->second;
}

ProcessRun run_captured(std::wstring_view application, const std::vector<std::wstring> &arguments,
                        unsigned long timeout_ms, bool no_window)
{
    // Arguments are joined with " | ", so where one ends stays visible: a program x with arguments
    // a and b gives "run_captured(x | a | b, 500, no window)" for a timeout of 500.
    std::wstring line = L"run_captured(" + std::wstring(application);
    for (const std::wstring &argument : arguments)
        line += L" | " + argument;
    record(line + L", " + std::to_wstring(timeout_ms) + L", " + (no_window ? L"no window" : L"window") + L")");
    return calls().process;
}

// The length is passed along because a string_view need not end in a zero byte.
std::wstring console_text(std::string_view bytes)
{
    // The stand-in's programs write UTF-8.
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdWString();
}

std::optional<std::wstring> known_startup_folder()
{
    record(L"known_startup_folder()");
    return calls().startup_folder;
}

std::optional<std::wstring> move_replacing(std::wstring_view from, std::wstring_view to)
{
    record(L"move_replacing(" + std::wstring(from) + L", " + std::wstring(to) + L")");
    // A preset error is returned before any file is touched.
    if (calls().move_error)
        return calls().move_error;
    // The move for real, as Windows makes it: the file at `to` replaced.
    const QString source = QString::fromStdWString(std::wstring(from));
    const QString target = QString::fromStdWString(std::wstring(to));
    // Checked before the target is removed, so a missing source does not cost the existing target.
    if (!QFile::exists(source))
        return L"The system cannot find the file specified.";
    // QFile::rename does not overwrite, so the target has to go first. The result is ignored
    // because having no target is normal.
    QFile::remove(target);
    if (!QFile::rename(source, target))
        return L"The system cannot move the file.";
    return std::nullopt;
}

std::optional<std::wstring> shell_open(std::wstring_view address)
{
    record(L"shell_open(" + std::wstring(address) + L")");
    return calls().shell_error;
}

void notify_associations_changed()
{
    record(L"notify_associations_changed()");
}

// A fixed text such as "error 5", which does not depend on the system's language.
std::wstring error_text(unsigned long code)
{
    return L"error " + std::to_wstring(code);
}

}  // namespace winsys

namespace winregistry {

namespace {

using winsys_standin::calls;
using Registry = decltype(winsys_standin::Calls::registry);

void record(const std::wstring &line)
{
    const std::lock_guard<std::mutex> held(winsys_standin::lock());
    calls().asked.push_back(line);
}

// True for the tree's own key and for keys below it, in any letter case. With the tree
// Software\ORVO, software\orvo\shell matches but Software\ORVO2 does not, because a backslash must
// follow the shared part.
bool under(const std::wstring &key, const std::wstring &tree)
{
    const winsys_standin::Calls::NoCase less;
    // Makes the index below valid: past this point the key is either as long as the tree or
    // longer.
    if (key.size() < tree.size())
        return false;
    const std::wstring head = key.substr(0, tree.size());
    const bool same = !less(head, tree) && !less(tree, head);
    return same && (key.size() == tree.size() || key[tree.size()] == L'\\');
}

void erase_tree(Registry &registry, const std::wstring &tree)
{
    // Goes through the whole map, because a tree need not be one unbroken run: "A 1" sorts between
    // "A" and "A\b". erase() returns the next entry, so the loop never uses an erased iterator.
    for (auto it = registry.begin(); it != registry.end();)
        it = under(it->first, tree) ? registry.erase(it) : std::next(it);
}

// The key and every missing parent, as RegCreateKeyExW makes them.
auto &create(Registry &registry, const std::wstring &key)
{
    // For A\B\C this makes A and A\B, and the return makes the full key. Keys that already exist
    // keep their values.
    for (std::size_t cut = key.find(L'\\'); cut != std::wstring::npos; cut = key.find(L'\\', cut + 1))
        registry[key.substr(0, cut)];
    return registry[key];
}

}  // namespace

Outcome apply_entries(const std::vector<platform_win::RegistryEntry> &entries)
{
    record(L"apply_entries(" + std::to_wstring(entries.size()) + L")");
    for (const platform_win::RegistryEntry &entry : entries) {
        if (calls().before_write) {
            if (Outcome error = calls().before_write(entry))
                return error;
        }
        const std::lock_guard<std::mutex> held(winsys_standin::lock());
        // REG_NONE is stored as kind 0 and other kinds as 1; missing data becomes an empty text. A
        // value of the same name is replaced.
        create(calls().registry, entry.key)[entry.name] = {entry.kind == platform_win::REG_NONE ? 0u : 1u,
                                                           entry.data.value_or(std::wstring())};
    }
    return std::nullopt;
}

// Deleting a tree that does not exist also counts as success.
Outcome delete_tree(std::wstring_view key)
{
    record(L"delete_tree(" + std::wstring(key) + L")");
    const std::lock_guard<std::mutex> held(winsys_standin::lock());
    erase_tree(calls().registry, std::wstring(key));
    return std::nullopt;
}

Outcome apply_removals(const std::vector<platform_win::RegistryRemoval> &removals)
{
    record(L"apply_removals(" + std::to_wstring(removals.size()) + L")");
    for (const platform_win::RegistryRemoval &removal : removals) {
        if (calls().before_removal) {
            if (Outcome error = calls().before_removal(removal))
                return error;
        }
        const std::lock_guard<std::mutex> held(winsys_standin::lock());
        // A removal without a name takes the key and everything below it. One with a name takes
        // that value and leaves the key, even if it is then empty; a missing key or value is no
        // error.
        if (!removal.name) {
            erase_tree(calls().registry, removal.key);
            continue;
        }
        const auto key = calls().registry.find(removal.key);
        if (key != calls().registry.end())
            key->second.erase(*removal.name);
    }
    return std::nullopt;
}

bool key_exists(std::wstring_view key)
{
    record(L"key_exists(" + std::wstring(key) + L")");
    const std::lock_guard<std::mutex> held(winsys_standin::lock());
    return calls().registry.count(std::wstring(key)) > 0;
}

std::optional<std::wstring> default_text(std::wstring_view key)
{
    record(L"default_text(" + std::wstring(key) + L")");
    const std::lock_guard<std::mutex> held(winsys_standin::lock());
    const auto found = calls().registry.find(std::wstring(key));
    if (found == calls().registry.end())
        return std::nullopt;
    const auto value = found->second.find(L"");
    // A missing key, a missing default value and a value written as REG_NONE all give nullopt.
    if (value == found->second.end() || value->second.kind != 1)
        return std::nullopt;
    return value->second.data;
}

Outcome delete_value(std::wstring_view key, std::wstring_view name)
{
    record(L"delete_value(" + std::wstring(key) + L", " + std::wstring(name) + L")");
    const std::lock_guard<std::mutex> held(winsys_standin::lock());
    const auto found = calls().registry.find(std::wstring(key));
    // Unlike a named removal in apply_removals, a missing key is an error here. A missing value in
    // an existing key still succeeds.
    if (found == calls().registry.end())
        return Error{2, L"The system cannot find the file specified.", std::wstring(key)};
    found->second.erase(std::wstring(name));
    return std::nullopt;
}

}  // namespace winregistry
