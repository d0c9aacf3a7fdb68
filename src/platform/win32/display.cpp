/*
 * Answers separate questions about the primary display through Win32 calls, keeping no state
 * between them. The device name from the monitor query is the kind of name that the device lookup
 * and the size query take. Handles are released before each function returns, and a failed call
 * gives an empty optional or, for the registry, the kind `missing`.
 */
#include "platform/win32/display.h"

#include <windows.h>

namespace win32 {

namespace {

// The primary monitor has its top left corner at the origin of the virtual screen; the flag names
// it as the fallback too.
HMONITOR primary_handle()
{
    return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

// The key is closed on every way out.
class RegistryKey
{
public:
    // A failed open leaves the handle null, which callers test through get() and the destructor
    // skips.
    RegistryKey(HKEY root, const std::wstring &path)
    {
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &_key) != ERROR_SUCCESS)
            _key = nullptr;
    }
    ~RegistryKey()
    {
        if (_key)
            RegCloseKey(_key);
    }
    // A copy would close the same handle a second time.
    RegistryKey(const RegistryKey &) = delete;
    RegistryKey &operator=(const RegistryKey &) = delete;

    HKEY get() const { return _key; }

private:
    HKEY _key = nullptr;
};

// Shcore is reached at run time: Windows before 8.1 has no such library.
using GetScaleFactorForMonitorFn = HRESULT(WINAPI *)(HMONITOR, int *);

}  // namespace

std::optional<MonitorInfo> primary_monitor()
{
    const HMONITOR monitor = primary_handle();
    if (!monitor)
        return std::nullopt;
    MONITORINFOEXW info{};
    // The size tells Windows that this is the larger structure with szDevice; it must be set
    // before the call.
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info))
        return std::nullopt;
    info.szDevice[CCHDEVICENAME - 1] = L'\0';
    return MonitorInfo{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom,
                       std::wstring(info.szDevice)};
}

std::optional<DisplayDevice> display_device(const std::wstring &device, unsigned index)
{
    DISPLAY_DEVICEW found{};
    // Must be set before the call, which uses it to tell the structure's version.
    found.cb = sizeof(found);
    if (!EnumDisplayDevicesW(device.c_str(), index, &found, EDD_GET_DEVICE_INTERFACE_NAME))
        return std::nullopt;
    // The system fills fixed arrays; never read past them.
    found.DeviceID[std::size(found.DeviceID) - 1] = L'\0';
    found.DeviceString[std::size(found.DeviceString) - 1] = L'\0';
    return DisplayDevice{std::wstring(found.DeviceID), std::wstring(found.DeviceString), found.StateFlags};
}

RegistryValue machine_value(const std::wstring &key, const std::wstring &name)
{
    RegistryValue value;
    const RegistryKey opened(HKEY_LOCAL_MACHINE, key);
    if (!opened.get())
        return value;
    // The first query passes no buffer and only learns the size. Returns up to here keep the
    // default kind, `missing`.
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(opened.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return value;
    // The value may grow between the two calls: ask again with the new size.
    for (int attempt = 0; attempt < 4; ++attempt) {
        value.data.resize(size);
        // In: the buffer's size; out: the bytes written or needed. If a value grows from 128 to
        // 256 bytes, ERROR_MORE_DATA puts 256 here and the next round allocates that.
        DWORD got = size;
        const LSTATUS status =
            RegQueryValueExW(opened.get(), name.c_str(), nullptr, &type, value.data.empty() ? nullptr : value.data.data(), &got);
        if (status == ERROR_MORE_DATA) {
            size = got;
            continue;
        }
        if (status != ERROR_SUCCESS)
            break;
        // The value may also have shrunk since the size was asked, so the unused tail is cut off.
        value.data.resize(got);
        value.kind = type == REG_BINARY || type == REG_NONE ? RegistryKind::bytes : RegistryKind::not_bytes;
        if (value.kind != RegistryKind::bytes)
            value.data.clear();
        return value;
    }
    // Reached on another error or after four rounds of growth. The kind is still `missing`, so the
    // half-used buffer must not go out with it.
    value.data.clear();
    return value;
}

std::optional<DeviceSize> device_size_mm(const std::wstring &device)
{
    const HDC dc = CreateDCW(device.c_str(), device.c_str(), nullptr, nullptr);
    if (!dc)
        return std::nullopt;
    const DeviceSize size{GetDeviceCaps(dc, HORZSIZE), GetDeviceCaps(dc, VERTSIZE)};
    DeleteDC(dc);
    return size;
}

std::optional<int> primary_scale_percent()
{
    // The flag limits the search to the system folder, so a library of the same name beside the
    // program is not picked up.
    const HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!shcore)
        return std::nullopt;
    std::optional<int> percent;
    const auto scale_for_monitor = reinterpret_cast<GetScaleFactorForMonitorFn>(
        reinterpret_cast<void *>(GetProcAddress(shcore, "GetScaleFactorForMonitor")));
    const HMONITOR monitor = primary_handle();
    if (scale_for_monitor && monitor) {
        // Only a buffer for the call: a failure leaves `percent` empty instead of reporting 100.
        int value = 100;
        if (scale_for_monitor(monitor, &value) == S_OK)
            percent = value;
    }
    // Must follow the last use of the function pointer, which is invalid once the library is
    // unloaded.
    FreeLibrary(shcore);
    return percent;
}

}  // namespace win32
