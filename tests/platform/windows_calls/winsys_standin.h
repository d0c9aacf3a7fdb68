// A recording stand-in of the Win32 side (src/platform/win32/winsys.h), so
// that platform_win's Windows branches are built and run on Linux. Each test
// sets the answers it needs; every call is recorded. The real calls are
// tested under Wine (tests/win32).
//
// A winsys function that platform_win.cpp starts to call needs its stand-in here.
// The registry (winregistry) is a map here, changed as Windows would change it.
#pragma once

#include "platform/win32/winregistry.h"
#include "platform/win32/winsys.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace winsys_standin {

struct Calls {
    // Answers.
    std::wstring current_folder = L"C:\\Users\\me\\Music";  // relative paths are made absolute here
    std::map<std::wstring, unsigned> drive_types;            // by root; others: no root (1)
    bool high_contrast = false;
    std::optional<winsys::ShellDelete> shell_reply = winsys::ShellDelete{};
    std::set<std::wstring> existing;  // paths that exist
    winsys::FrameRepair frame = winsys::FrameRepair::Intact;
    std::optional<std::wstring> start_error;
    std::optional<std::wstring> module_file;
    std::map<std::wstring, std::wstring> program_files;  // qualifying candidate -> its long form
    std::optional<std::wstring> startup_folder;          // the shell's Startup folder
    winsys::ProcessRun process;                          // every run_captured answers this
    std::optional<std::wstring> move_error;              // else move_replacing moves the file for real
    std::optional<std::wstring> shell_error;

    // The current user's registry: key (any letter case) -> value name -> value.
    struct Value {
        unsigned kind = 1;
        std::wstring data;
        bool operator==(const Value &) const = default;
    };
    struct NoCase {
        bool operator()(const std::wstring &a, const std::wstring &b) const;
    };
    std::map<std::wstring, std::map<std::wstring, Value, NoCase>, NoCase> registry;
    // Asked before each row is written and each removal applied, outside the
    // registry's lock; an error stops the list there.
    std::function<winregistry::Outcome(const platform_win::RegistryEntry &)> before_write;
    std::function<winregistry::Outcome(const platform_win::RegistryRemoval &)> before_removal;

    // What was asked, one line a call: "name(argument, ...)".
    std::vector<std::wstring> asked;
};

// The answers and records of the running test; reset() puts the defaults back.
Calls &calls();
void reset();
// Held by every stand-in call while it reads or changes calls(), so that
// calls from two threads do not interleave inside one.
std::mutex &lock();

}  // namespace winsys_standin
