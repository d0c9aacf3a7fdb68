/*
 * On Windows, implements the screensize::WindowsDisplay interface by passing each question to a
 * win32 function and converting between Qt and standard types on the way in and out. An empty
 * answer stays empty. Elsewhere system_display() gives null, so callers must test the pointer
 * before using it.
 */
#include "platform/windisplay.h"

#ifdef Q_OS_WIN
#include "platform/win32/display.h"

#include <string>
#endif

namespace windisplay {

#ifdef Q_OS_WIN

namespace {

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

QString from_wide(const std::wstring &text)
{
    return QString::fromStdWString(text);
}

// Has no fields of its own, which is why one shared object can serve all callers.
class Win32Display final : public screensize::WindowsDisplay
{
public:
    std::optional<Monitor> primary_monitor() override
    {
        const std::optional<win32::MonitorInfo> info = win32::primary_monitor();
        if (!info)
            return std::nullopt;
        return Monitor{int(info->left), int(info->top), int(info->right), int(info->bottom), from_wide(info->device)};
    }

    std::optional<Device> display_device(const QString &device, int index) override
    {
        // The cast expects an index of 0 or more; -1 would become 4294967295.
        const std::optional<win32::DisplayDevice> found = win32::display_device(wide(device), unsigned(index));
        if (!found)
            return std::nullopt;
        return Device{from_wide(found->id), from_wide(found->text), quint32(found->state_flags)};
    }

    RegistryValue machine_value(const QString &key, const QString &name) override
    {
        const win32::RegistryValue value = win32::machine_value(wide(key), wide(name));
        // Only the bytes case fills in data; the other two differ by kind alone.
        RegistryValue answer;
        switch (value.kind) {
        case win32::RegistryKind::bytes:
            answer.kind = RegistryValue::Kind::bytes;
            // Copies the bytes, since `value` ends with this method. The explicit length keeps
            // zero bytes inside the data.
            answer.data = QByteArray(reinterpret_cast<const char *>(value.data.data()), qsizetype(value.data.size()));
            break;
        case win32::RegistryKind::missing:
            answer.kind = RegistryValue::Kind::missing;
            break;
        case win32::RegistryKind::not_bytes:
            answer.kind = RegistryValue::Kind::not_bytes;
            break;
        }
        return answer;
    }

    std::optional<DeviceSize> device_size_mm(const QString &device) override
    {
        const std::optional<win32::DeviceSize> size = win32::device_size_mm(wide(device));
        if (!size)
            return std::nullopt;
        return DeviceSize{size->width, size->height};
    }

    std::optional<int> primary_scale_percent() override
    {
        return win32::primary_scale_percent();
    }
};

}  // namespace

screensize::WindowsDisplay *system_display()
{
    // Built on the first call and kept until the program exits; callers must not delete it.
    static Win32Display display;
    return &display;
}

#else

screensize::WindowsDisplay *system_display()
{
    return nullptr;
}

#endif

}  // namespace windisplay
