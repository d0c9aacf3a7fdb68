// Registry work of the Wine tests themselves, below HKEY_CURRENT_USER and
// through the system's own calls, so that the code under test is never its
// own witness.
#pragma once

#include <string>

namespace regkeys {

// Sets a text (REG_SZ) or an empty REG_NONE value, the key made when missing;
// a failure fails the running test.
void set_text(const std::wstring &key, const std::wstring &name, const std::wstring &data);
void set_none(const std::wstring &key, const std::wstring &name);
// Deletes the key with everything below it; a missing key is fine.
void remove_tree(const std::wstring &key);
bool has_value(const std::wstring &key, const std::wstring &name);
bool has_key(const std::wstring &key);

}  // namespace regkeys
