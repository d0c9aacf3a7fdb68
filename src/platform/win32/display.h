// Windows display information for the screen check: the primary monitor, its
// monitor devices, their EDID in the machine part of the registry (read only),
// Windows' own size figure and the display scale. Plain C++ without Qt; every
// call is guarded and answers "no value" when it fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace win32 {

struct MonitorInfo {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
    std::wstring device;  // szDevice: the display output, e.g. \\.\DISPLAY1
};
// The monitor that holds (0, 0), which is the primary one.
std::optional<MonitorInfo> primary_monitor();

struct DisplayDevice {
    std::wstring id;    // the monitor's device interface name
    std::wstring text;  // the monitor as Windows names it
    unsigned long state_flags = 0;
};
// Monitor `index` on the display output `device`, with its device interface
// name; no value when there is none at that index.
std::optional<DisplayDevice> display_device(const std::wstring &device, unsigned index);

enum class RegistryKind {
    bytes,      // binary data (REG_BINARY or REG_NONE)
    missing,    // no such key or value, or access refused
    not_bytes,  // a value of another type
};
struct RegistryValue {
    RegistryKind kind = RegistryKind::missing;
    std::vector<unsigned char> data;
};
// A value under HKEY_LOCAL_MACHINE\<key>, opened for reading only.
RegistryValue machine_value(const std::wstring &key, const std::wstring &name);

struct DeviceSize {
    int width = 0;   // HORZSIZE, millimetres
    int height = 0;  // VERTSIZE
};
// Windows' own size figure for the display output; no value when its device
// context cannot be created.
std::optional<DeviceSize> device_size_mm(const std::wstring &device);

// The display scale of the primary monitor in percent (100, 125, 150 ...);
// no value when shcore or its call is missing or fails.
std::optional<int> primary_scale_percent();

}  // namespace win32
