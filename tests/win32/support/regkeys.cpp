/*
 * Sets up, removes and probes registry values for the tests; the two setters report a failure to
 * the running test, while the removal ignores its results and the probes answer with a plain bool.
 */
#include "support/regkeys.h"
#include "support/wintest.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace regkeys {

void set_text(const std::wstring &key, const std::wstring &name, const std::wstring &data)
{
    // An empty name becomes null, which stands for the key's default value. REG_SZ data is counted
    // in bytes with its terminator: "mp3file" has 7 characters, so 8 * 2 = 16 bytes are stored.
    const LONG code = RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.empty() ? nullptr : name.c_str(), REG_SZ,
                                      data.c_str(), DWORD((data.size() + 1) * sizeof(wchar_t)));
    if (code != ERROR_SUCCESS)
        ADD_FAILURE() << "could not set " << wintest::utf8(key) << ": " << code;
}

void set_none(const std::wstring &key, const std::wstring &name)
{
    const LONG code = RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), REG_NONE, nullptr, 0);
    if (code != ERROR_SUCCESS)
        ADD_FAILURE() << "could not set " << wintest::utf8(key) << ": " << code;
}

void remove_tree(const std::wstring &key)
{
    // The second call takes the key itself should it still be there. Both results are dropped,
    // which is why a missing key passes.
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

bool has_value(const std::wstring &key, const std::wstring &name)
{
    // With no buffer given, just the presence is asked; RRF_RT_ANY lets a REG_NONE value count as
    // well.
    return RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

bool has_key(const std::wstring &key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

}  // namespace regkeys
