/*
 * Writes, reads and deletes keys and values below HKEY_CURRENT_USER. Lists of entries or removals
 * are worked through one by one, and the first Outcome that holds an Error ends the run. Each step
 * opens its own Key, whose destructor closes the handle on every way out. Deleting a tree calls
 * itself for the sub-keys first, then removes the emptied key.
 */
#include "platform/win32/winregistry.h"
#include "platform/win32/winsys.h"

namespace {
// Taken before <windows.h> makes the name a macro.
constexpr unsigned KIND_NONE = platform_win::REG_NONE;
}  // namespace

#include <windows.h>

#include <set>
#include <vector>

namespace winregistry {

namespace {

// The longest key name the registry allows, with its terminating NUL.
constexpr DWORD KEY_NAME_BUFFER = 256;

Error failure(LONG code, std::wstring_view key)
{
    return Error{code, winsys::error_text(static_cast<unsigned long>(code)), std::wstring(key)};
}

// A key handle that is closed when it goes.
class Key {
public:
    Key() = default;
    ~Key() { close(); }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;

    // For a Key that holds no handle yet: opening through it a second time would overwrite the
    // first handle without closing it.
    HKEY *out() { return &_handle; }
    HKEY get() const { return _handle; }
    void close()
    {
        if (_handle)
            RegCloseKey(_handle);
        _handle = nullptr;
    }

private:
    HKEY _handle = nullptr;
};

LONG open(Key &key, const std::wstring &path, REGSAM access)
{
    return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, key.out());
}

Outcome write_entry(const platform_win::RegistryEntry &entry)
{
    Key key;
    // Opens the key when it exists and creates it otherwise, so writing the same entry again just
    // replaces the value.
    LONG code = RegCreateKeyExW(HKEY_CURRENT_USER, entry.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE, nullptr, key.out(), nullptr);
    if (code != ERROR_SUCCESS)
        return failure(code, entry.key);
    if (entry.kind == KIND_NONE) {
        code = RegSetValueExW(key.get(), entry.name.c_str(), 0, REG_NONE, nullptr, 0);
    } else {
        // Any kind other than "none" is written as text, with its terminating NUL.
        const std::wstring data = entry.data.value_or(std::wstring());
        code = RegSetValueExW(key.get(), entry.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                              DWORD((data.size() + 1) * sizeof(wchar_t)));
    }
    if (code != ERROR_SUCCESS)
        return failure(code, entry.key);
    return std::nullopt;
}

// A missing value is always accepted; the flag decides only about a missing key. Removal lists
// pass false, delete_value passes true.
Outcome delete_value_if_there(const std::wstring &path, const std::wstring &name, bool missing_key_is_error)
{
    Key key;
    LONG code = open(key, path, KEY_SET_VALUE);
    if (code == ERROR_FILE_NOT_FOUND && !missing_key_is_error)
        return std::nullopt;
    if (code != ERROR_SUCCESS)
        return failure(code, path);
    code = RegDeleteValueW(key.get(), name.c_str());
    if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND)
        return failure(code, path);
    return std::nullopt;
}

}  // namespace

Outcome apply_entries(const std::vector<platform_win::RegistryEntry> &entries)
{
    for (const platform_win::RegistryEntry &entry : entries) {
        if (Outcome error = write_entry(entry))
            return error;
    }
    return std::nullopt;
}

Outcome delete_tree(std::wstring_view key_path)
{
    // RegOpenKeyExW and RegDeleteKeyW need a terminated string, which a view does not promise.
    const std::wstring path(key_path);
    {
        Key key;
        const LONG code = open(key, path, KEY_READ | KEY_WRITE);
        if (code == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        if (code != ERROR_SUCCESS)
            return failure(code, path);
        // The sub-key at index 0 until none is left: each one deleted frees
        // that place for the next.
        std::set<std::wstring> deleted;
        for (;;) {
            wchar_t name[KEY_NAME_BUFFER];
            // Set anew in each round, because the call replaces the buffer size with the length of
            // the name found.
            DWORD length = KEY_NAME_BUFFER;
            // Any failure ends the loop, not just the end of the list. If sub-keys are left,
            // RegDeleteKeyW below refuses the key and its code is reported.
            if (RegEnumKeyExW(key.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            const std::wstring child = path + L"\\" + std::wstring(name, length);
            // Take a link "a" that is listed but cannot be opened: delete_tree finds nothing and
            // reports success, index 0 yields "a" again, and the failed insert ends the loop.
            if (!deleted.insert(std::wstring(name, length)).second) {
                Error stuck{ERROR_CANTWRITE, L"The registry key " + child + L" could not be deleted.", child};
                return stuck;
            }
            if (Outcome error = delete_tree(child))
                return error;
        }
    }
    // The handle is closed by now, as the scope above has ended. A key that vanished in the
    // meantime counts as deleted.
    const LONG code = RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
    if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND)
        return failure(code, path);
    return std::nullopt;
}

Outcome apply_removals(const std::vector<platform_win::RegistryRemoval> &removals)
{
    for (const platform_win::RegistryRemoval &removal : removals) {
        // A removal with a name deletes that one value; without a name the whole key goes,
        // sub-keys included.
        Outcome error = removal.name ? delete_value_if_there(removal.key, *removal.name, false)
                                     : delete_tree(removal.key);
        if (error)
            return error;
    }
    return std::nullopt;
}

bool key_exists(std::wstring_view key_path)
{
    Key key;
    return open(key, std::wstring(key_path), KEY_READ) == ERROR_SUCCESS;
}

std::optional<std::wstring> default_text(std::wstring_view key_path)
{
    Key key;
    if (open(key, std::wstring(key_path), KEY_READ) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<wchar_t> buffer(256);
    // Another writer may enlarge the value between reads, so the retries are limited to four.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Goes in as the buffer size in bytes, 512 at first, and comes back as the size used or
        // needed. A need of 600 bytes grows the buffer to 301 characters.
        DWORD bytes = DWORD(buffer.size() * sizeof(wchar_t));
        const LONG code = RegGetValueW(key.get(), nullptr, nullptr, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes);
        if (code == ERROR_SUCCESS) {
            // The count includes the terminating NUL: "abc" comes back as 8 bytes, so 4
            // characters, trimmed to 3.
            std::size_t length = bytes / sizeof(wchar_t);
            while (length > 0 && buffer[length - 1] == L'\0')
                --length;
            return std::wstring(buffer.data(), length);
        }
        if (code != ERROR_MORE_DATA)
            return std::nullopt;
        buffer.resize(bytes / sizeof(wchar_t) + 1);  // the value grew between the two reads
    }
    return std::nullopt;
}

Outcome delete_value(std::wstring_view key_path, std::wstring_view name)
{
    return delete_value_if_there(std::wstring(key_path), std::wstring(name), true);
}

}  // namespace winregistry
