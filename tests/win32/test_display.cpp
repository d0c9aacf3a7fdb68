// The display calls of the screen check, made for real (under Wine here, which
// answers with a virtual monitor of its own): the primary monitor, its monitor
// devices, Windows' own size figure, the display scale and registry values of
// the machine part, read only.
#include "platform/win32/display.h"
#include "support/wintest.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using wintest::utf8;

namespace {

// Starts with one empty part, so back() is always valid and n separators give n + 1 parts: "a##b"
// split at "#" gives "a", "" and "b".
std::vector<std::wstring> split(const std::wstring &text, wchar_t separator)
{
    std::vector<std::wstring> parts(1);
    for (const wchar_t c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// A key under HKEY_LOCAL_MACHINE made by the test and removed with all it holds.
class MachineKey
{
public:
    // The handle is closed at once, and set() opens the key again when it needs it. A key that
    // already exists is opened and counts as made, so the destructor deletes it too. Parents
    // created along the way are not removed.
    explicit MachineKey(std::wstring path) : _path(std::move(path))
    {
        HKEY key = nullptr;
        _made = RegCreateKeyExW(HKEY_LOCAL_MACHINE, _path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr) == ERROR_SUCCESS;
        if (_made)
            RegCloseKey(key);
    }
    ~MachineKey()
    {
        // A key that could not be made is not touched.
        if (_made) {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, _path.c_str());
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, _path.c_str());
        }
    }
    // A copy would delete the same key a second time, and do so while the first object still uses
    // it.
    MachineKey(const MachineKey &) = delete;
    MachineKey &operator=(const MachineKey &) = delete;

    bool made() const { return _made; }
    const std::wstring &path() const { return _path; }

    // Stores `size` bytes under any type without looking at them, so the caller counts the
    // terminator of a text. False when the key cannot be opened or the value cannot be written.
    bool set(const std::wstring &name, DWORD type, const void *data, DWORD size) const
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, _path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            return false;
        const bool ok = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE *>(data), size) == ERROR_SUCCESS;
        RegCloseKey(key);
        return ok;
    }

private:
    std::wstring _path;
    bool _made = false;
};

// The header is followed by a fixed pattern cut to one byte: index 8 gives 59, 36 gives 255 and 37
// gives 262 - 256 = 6. Neighbouring bytes differ, so a shifted or shortened read does not compare
// equal. No checksum is worked out, so the bytes serve for storing and comparing.
std::vector<unsigned char> edid_like(size_t size)
{
    std::vector<unsigned char> bytes(size);
    const unsigned char header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (size_t i = 0; i < size; ++i)
        bytes[i] = i < 8 ? header[i] : static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

}  // namespace

TEST(Display, PrimaryMonitorHoldsTheOrigin)
{
    const std::optional<win32::MonitorInfo> monitor = win32::primary_monitor();
    ASSERT_TRUE(monitor);
    // Windows places the primary monitor's upper left corner at 0,0 of the virtual screen, so
    // right and bottom are also its width and height.
    EXPECT_EQ(monitor->left, 0);
    EXPECT_EQ(monitor->top, 0);
    EXPECT_GT(monitor->right, 0);
    EXPECT_GT(monitor->bottom, 0);
    EXPECT_TRUE(monitor->device.starts_with(L"\\\\.\\DISPLAY")) << utf8(monitor->device);
}

TEST(Display, MonitorDevicesCarryTheirInterfaceNames)
{
    const std::optional<win32::MonitorInfo> monitor = win32::primary_monitor();
    ASSERT_TRUE(monitor);
    const std::optional<win32::DisplayDevice> first = win32::display_device(monitor->device, 0);
    ASSERT_TRUE(first);
    // "\\?\DISPLAY#<model>#<instance>#{class}": the model and the instance name
    // the monitor's registry entry.
    const std::vector<std::wstring> parts = split(first->id, L'#');
    // Part 0 is the prefix before the first "#", and the two used here are 1 and 2, so three are
    // enough. The assertion has to come before the indexing.
    ASSERT_GE(parts.size(), 3u) << utf8(first->id);
    EXPECT_FALSE(parts[1].empty());
    EXPECT_FALSE(parts[2].empty());
    EXPECT_FALSE(first->text.empty());
    EXPECT_NE(first->state_flags & DISPLAY_DEVICE_ACTIVE, 0u);
    // Past the last monitor, and on an output that does not exist: no value.
    unsigned count = 1;
    // Index 0 is known to exist, so counting starts at 1 and stops at the first index without a
    // value. The bound of 16 ends the loop even if the call answered for every index, and the
    // check below then fails.
    while (count < 16 && win32::display_device(monitor->device, count))
        ++count;
    EXPECT_LT(count, 16u);
    EXPECT_FALSE(win32::display_device(monitor->device, count));
    EXPECT_FALSE(win32::display_device(L"\\\\.\\DISPLAY99", 0));
}

TEST(Display, WindowsOwnSizeIsTheResolutionAt96Dpi)
{
    // Wine's monitor has no EDID, so its figure is made up the way Windows
    // makes it up: the pixels at 96 DPI.
    const std::optional<win32::MonitorInfo> monitor = win32::primary_monitor();
    ASSERT_TRUE(monitor);
    const std::optional<win32::DeviceSize> size = win32::device_size_mm(monitor->device);
    ASSERT_TRUE(size);
    // An inch is 25.4 mm: 1920 pixels give 1920 * 25.4 / 96 = 508 mm. The 2 mm leave room for
    // rounding to whole figures.
    EXPECT_NEAR(size->width, (monitor->right - monitor->left) * 25.4 / 96.0, 2.0);
    EXPECT_NEAR(size->height, (monitor->bottom - monitor->top) * 25.4 / 96.0, 2.0);
}

TEST(Display, ScaleOfThePrimaryMonitor)
{
    const std::optional<int> percent = win32::primary_scale_percent();
    ASSERT_TRUE(percent);
    // 100 percent is the scale at 96 DPI. A desktop set to another scale fails here even when the
    // call is right.
    EXPECT_EQ(*percent, 100);
}

TEST(Display, MachineValuesByType)
{
    // The name is unique, so no earlier run's values are found here, and the key goes with the
    // object even when an assertion ends the test early.
    const MachineKey key(L"SOFTWARE\\ORVO test " + wintest::unique_name());
    ASSERT_TRUE(key.made());
    const std::vector<unsigned char> edid = edid_like(256);
    // More than 64 KiB, so a reader with a fixed buffer of that size could not return it whole.
    const std::vector<unsigned char> large = edid_like(70000);
    const wchar_t text[] = L"not bytes";
    const DWORD number = 42;
    ASSERT_TRUE(key.set(L"EDID", REG_BINARY, edid.data(), DWORD(edid.size())));
    ASSERT_TRUE(key.set(L"large", REG_BINARY, large.data(), DWORD(large.size())));
    // A value that exists with no bytes must read as bytes of length 0, not as missing.
    ASSERT_TRUE(key.set(L"empty", REG_BINARY, nullptr, 0));
    // The first 16 bytes stored without a type: the reader is expected to hand them over like
    // binary data.
    ASSERT_TRUE(key.set(L"none", REG_NONE, edid.data(), 16));
    ASSERT_TRUE(key.set(L"text", REG_SZ, text, sizeof(text)));
    ASSERT_TRUE(key.set(L"number", REG_DWORD, &number, sizeof(number)));

    const win32::RegistryValue whole = win32::machine_value(key.path(), L"EDID");
    EXPECT_EQ(whole.kind, win32::RegistryKind::bytes);
    EXPECT_EQ(whole.data, edid);  // all of it, as stored
    const win32::RegistryValue big = win32::machine_value(key.path(), L"large");
    EXPECT_EQ(big.kind, win32::RegistryKind::bytes);
    EXPECT_EQ(big.data, large);
    const win32::RegistryValue empty = win32::machine_value(key.path(), L"empty");
    EXPECT_EQ(empty.kind, win32::RegistryKind::bytes);
    EXPECT_TRUE(empty.data.empty());
    const win32::RegistryValue none = win32::machine_value(key.path(), L"none");
    EXPECT_EQ(none.kind, win32::RegistryKind::bytes);
    EXPECT_EQ(none.data, std::vector<unsigned char>(edid.begin(), edid.begin() + 16));
    // A value of another type is reported as such, apart from one that is missing.
    EXPECT_EQ(win32::machine_value(key.path(), L"text").kind, win32::RegistryKind::not_bytes);
    EXPECT_EQ(win32::machine_value(key.path(), L"number").kind, win32::RegistryKind::not_bytes);
    EXPECT_EQ(win32::machine_value(key.path(), L"missing").kind, win32::RegistryKind::missing);
    // The key itself does not exist here, and that gives the same answer as a missing value in a
    // key that does.
    EXPECT_EQ(win32::machine_value(key.path() + L"\\EDID_OVERRIDE", L"0").kind, win32::RegistryKind::missing);
}

TEST(Display, TheMonitorsOwnEntryInTheRegistry)
{
    // An EDID stored where Windows keeps the primary monitor's is read back
    // through the entry its device interface name gives.
    const std::optional<win32::MonitorInfo> monitor = win32::primary_monitor();
    ASSERT_TRUE(monitor);
    const std::optional<win32::DisplayDevice> device = win32::display_device(monitor->device, 0);
    ASSERT_TRUE(device);
    const std::vector<std::wstring> parts = split(device->id, L'#');
    ASSERT_GE(parts.size(), 3u);
    // The second and third part of the interface name become two levels of the path:
    // `\\?\DISPLAY#M#I#{c}` leads to `...\Enum\DISPLAY\M\I\Device Parameters`.
    const std::wstring entry =
        L"SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\" + parts[1] + L"\\" + parts[2] + L"\\Device Parameters";
    // Just this last key is removed at the end; the levels above it stay, whether they were there
    // before or made along with it.
    const MachineKey override_key(entry + L"\\EDID_OVERRIDE");
    ASSERT_TRUE(override_key.made());
    // 128 bytes are one EDID block.
    const std::vector<unsigned char> edid = edid_like(128);
    ASSERT_TRUE(override_key.set(L"0", REG_BINARY, edid.data(), DWORD(edid.size())));
    const win32::RegistryValue value = win32::machine_value(entry + L"\\EDID_OVERRIDE", L"0");
    EXPECT_EQ(value.kind, win32::RegistryKind::bytes);
    EXPECT_EQ(value.data, edid);
}
