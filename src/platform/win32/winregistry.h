// The current user's registry (HKEY_CURRENT_USER) as the registration and the
// start-up clean-up use it: writing and removing lists of entries, and the
// few reads and deletes around them. Built for Windows only.
//
// Every key handle is closed again before a function goes on, also when it
// fails. No function throws: a failure comes back as an Error.
#pragma once

#include "platform/win32/registration.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winregistry {

// Why a registry call failed: the system's error code and its words, and
// the key it failed on (below HKEY_CURRENT_USER).
struct Error {
    long code = 0;
    std::wstring text;
    std::wstring key;
};
// No value: done.
using Outcome = std::optional<Error>;

// Writes the entries in order, each key created (with any missing parents)
// and opened afresh for its row. Stops at the first failure; the rows before
// it stay written.
Outcome apply_entries(const std::vector<platform_win::RegistryEntry> &entries);

// Deletes `key` with everything below it, depth first. A key that does not
// exist is no error. A sub-key that comes back after it was deleted (one that
// cannot be opened or deleted by its name, such as a dangling link) stops the
// delete with an error rather than going round for ever.
Outcome delete_tree(std::wstring_view key);

// Applies the removals in order; keys and values that do not exist are
// skipped. Stops at the first other failure, the removals before it done.
Outcome apply_removals(const std::vector<platform_win::RegistryRemoval> &removals);

// Whether `key` exists and can be opened for reading.
bool key_exists(std::wstring_view key);

// The text of the key's default value; no value when the key or the value is
// missing, not text, or cannot be read.
std::optional<std::wstring> default_text(std::wstring_view key);

// Deletes the value `name` of `key`, opening the key with the right to set
// values only. A value that does not exist is no error; a key that cannot be
// opened is.
Outcome delete_value(std::wstring_view key, std::wstring_view name);

}  // namespace winregistry
