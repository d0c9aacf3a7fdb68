// A recording stand-in of the Win32 side (src/platform/win32/winsys.h), so
// that platform_win's Windows branches are built and run on Linux. Each test
// sets the answers it needs; every call is recorded. The real calls are
// tested under Wine (tests/win32).
//
// A winsys function that platform_win.cpp starts to call needs its stand-in here.
#pragma once

#include "platform/win32/winsys.h"

#include <map>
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

    // What was asked, one line a call: "name(argument, ...)".
    std::vector<std::wstring> asked;
};

// The answers and records of the running test; reset() puts the defaults back.
Calls &calls();
void reset();

}  // namespace winsys_standin
