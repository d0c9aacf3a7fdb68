// The registry as Windows' own tool reads it back: "reg export" files and
// "reg query /s" listings of HKEY_CURRENT_USER, parsed for comparison.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace regread {

// One value: its type number (0 REG_NONE, 1 REG_SZ, 3 REG_BINARY, 4 REG_DWORD,
// ...) and its data: the text of a REG_SZ, else the bytes in "reg export"'s
// hexadecimal form ("" for no data).
struct Value {
    unsigned kind = 0;
    std::wstring data;
    bool operator==(const Value &) const = default;
};

// Keys below HKEY_CURRENT_USER and value names in lower case (the registry
// ignores letter case in both); the empty name is the default value.
using Values = std::map<std::wstring, Value>;
using Snapshot = std::map<std::wstring, Values>;

std::wstring lower(std::wstring text);

// Runs reg.exe from the system folder with `arguments`; its exit code, and
// its output read in the console's code page.
struct RegRun {
    unsigned long exit_code = 0;
    std::wstring out;
};
RegRun reg(const std::vector<std::wstring> &arguments);

// "reg export HKCU\<key>" parsed; empty when the key does not exist.
Snapshot exported(const std::wstring &key);
// "reg query HKCU\<key> /s" parsed (REG_SZ data as printed, in the console's
// code page); empty when the key does not exist.
Snapshot queried(const std::wstring &key);

// The parsers on their own.
Snapshot parse_export(const std::wstring &text);
Snapshot parse_query(const std::wstring &text);

}  // namespace regread
