// Writing and removing the 725 right-click rows in the current user's
// registry (under Wine here), against the system's own one-call forms:
// RegSetKeyValueW for each row, RegDeleteTreeW for each removed key.
#include "benchutil.h"

#include "platform/win32/registration.h"
#include "platform/win32/winregistry.h"
#include "support/extension_lists.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace pw = platform_win;

namespace {

// Only text that goes into the rows; nothing here starts this program.
const std::wstring EXE = L"C:\\Program Files\\ORVO\\ORVO.exe";

// The folder rows first, then those of the files in the menu's list, in one list that both ways of
// writing are given.
std::vector<pw::RegistryEntry> rows()
{
    std::vector<pw::RegistryEntry> all = pw::folder_verb_entries(EXE);
    const std::vector<pw::RegistryEntry> files = pw::file_verb_entries(EXE, extension_lists::MENU);
    all.insert(all.end(), files.begin(), files.end());
    return all;
}

std::vector<pw::RegistryRemoval> removals()
{
    std::vector<pw::RegistryRemoval> all = pw::folder_verb_removals();
    const std::vector<pw::RegistryRemoval> files = pw::file_verb_removals(extension_lists::MENU);
    all.insert(all.end(), files.begin(), files.end());
    return all;
}

// Results are not looked at, so `failed` in main speaks only for the winregistry calls.
void system_write(const std::vector<pw::RegistryEntry> &entries)
{
    for (const pw::RegistryEntry &e : entries) {
        // An entry without data is written as an empty string. The size is in bytes and takes in
        // the closing null: "abc" is (3 + 1) * 2 = 8.
        const std::wstring data = e.data.value_or(std::wstring());
        RegSetKeyValueW(HKEY_CURRENT_USER, e.key.c_str(), e.name.c_str(), REG_SZ, data.c_str(),
                        DWORD((data.size() + 1) * sizeof(wchar_t)));
    }
}

void system_remove(const std::vector<pw::RegistryRemoval> &list)
{
    for (const pw::RegistryRemoval &r : list) {
        RegDeleteTreeW(HKEY_CURRENT_USER, r.key.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, r.key.c_str());
    }
}

}  // namespace

int main()
{
    const std::vector<pw::RegistryEntry> entries = rows();
    const std::vector<pw::RegistryRemoval> list = removals();
    // The numbers stand in the report's texts, so lists of another size stop the benchmark before
    // it touches the registry.
    if (entries.size() != 725 || list.size() != 145) {
        std::fprintf(stderr, "unexpected list sizes %zu, %zu\n", entries.size(), list.size());
        return 1;
    }
    bool failed = false;
    // Starts above any real time, so that the first round always replaces it.
    double write_ours = 1e300, remove_ours = 1e300, write_system = 1e300, remove_system = 1e300;
    // The order matters: each write is followed by a removal, so both ways write to keys just
    // removed and remove keys just written. The best of the five rounds is kept, which leaves out
    // disturbances.
    for (int round = 0; round < 5; ++round) {
        // A value returned by apply_entries or apply_removals counts as a failure. It is
        // remembered over all rounds, and then no figures are reported.
        write_ours = std::min(write_ours, benchutil::seconds([&] { failed |= winregistry::apply_entries(entries).has_value(); }, 1));
        remove_ours = std::min(remove_ours, benchutil::seconds([&] { failed |= winregistry::apply_removals(list).has_value(); }, 1));
        write_system = std::min(write_system, benchutil::seconds([&] { system_write(entries); }, 1));
        remove_system = std::min(remove_system, benchutil::seconds([&] { system_remove(list); }, 1));
    }
    if (failed) {
        std::fprintf(stderr, "a registry call failed\n");
        return 1;
    }
    benchutil::report("register the 725 right-click rows under Wine (RegSetKeyValueW per row)", write_ours,
                      write_system);
    benchutil::report("unregister them: 145 key trees under Wine (RegDeleteTreeW per key)", remove_ours,
                      remove_system);
    return 0;
}
