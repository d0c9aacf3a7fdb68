// The screen readers: Windows' primary monitor through the display calls and
// the registry, Linux's DRM connectors, and the choice between them.
#include "core/screensize.h"

#include "core/qtplatform.h"
#include "core/text.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

namespace screensize {

namespace {

// Not owned: the pointer is stored as given and nothing here deletes it, so the object must live
// as long as the screen can still be read. While it is null, windows_screen_info answers a reason
// text and windows_display_scale answers 1.0.
WindowsDisplay *g_windows_display = nullptr;

ScreenInfo unread(const QString &source)
{
    // The reason travels in `source`, the same field that otherwise names where a size came from,
    // so the screen report has a text either way.
    return {std::nullopt, source, std::nullopt};
}

QString could_not_read(const QString &error_type)
{
    return QStringLiteral("could not read the screen size (") + error_type + u')';
}

// The monitor's registry entry: DISPLAY\<model>\<instance>, from a device
// interface name "prefix#DISPLAY#<model>#<instance>#{class}" (parts 1 and 2).
WindowsDisplay::RegistryValue registry_edid(WindowsDisplay &display, const QString &device_id, const QString &tail,
                                            const QString &value_name)
{
    const QStringList parts = device_id.split(u'#');
    // "A#B" splits into two parts and lacks the instance. The value returned then has the default
    // kind `missing`, so callers treat a malformed id like an absent key.
    if (parts.size() < 3)
        return {};
    // "prefix#DISPLAY1#5&1#{class}" gives ...\DISPLAY\DISPLAY1\5&1\Device Parameters. `tail` is
    // appended after that, so the EDID and its override share one path rule.
    const QString key = QStringLiteral("SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\") + parts.at(1) + u'\\'
        + parts.at(2) + QStringLiteral("\\Device Parameters") + tail;
    return display.machine_value(key, value_name);
}

// A registry EDID as bytes; a value of another type ends the whole reading.
struct NotBinary {};
// A missing value becomes an empty array, which pick_edid counts as holding nothing. The exception
// for a non-binary value passes through read_windows_screen and is turned into a reason by
// windows_screen_info, so an override of the wrong type also ends a reading whose base EDID is
// good.
QByteArray edid_bytes(const WindowsDisplay::RegistryValue &value)
{
    switch (value.kind) {
    case WindowsDisplay::RegistryValue::Kind::bytes:
        return value.data;
    case WindowsDisplay::RegistryValue::Kind::missing:
        return {};
    case WindowsDisplay::RegistryValue::Kind::not_bytes:
        break;
    }
    throw NotBinary{};
}

// Tries the registry EDIDs first and Windows' own millimetres second. Exceptions are left to
// windows_screen_info, so call it through there.
ScreenInfo read_windows_screen(WindowsDisplay &display)
{
    const std::optional<WindowsDisplay::Monitor> monitor = display.primary_monitor();
    if (!monitor)
        return unread(QStringLiteral("main monitor not found"));

    // The first active monitor on that output among the first eight, or else
    // the first monitor with an id.
    QString device_id;
    QString device_text;
    for (int index = 0; index < DISPLAY_DEVICES_LOOKED_AT; ++index) {
        const std::optional<WindowsDisplay::Device> device = display.display_device(monitor->device, index);
        // The indexes are taken as having no gaps: the first one without an answer ends the
        // search.
        if (!device)
            break;
        const bool active = (device->state_flags & DISPLAY_DEVICE_ACTIVE) != 0;
        // With an inactive device A at index 0 and an active B at index 1, A is stored first, then
        // replaced by B, and the loop stops. If no device is active, A stays, because later
        // inactive ones no longer find the id empty.
        if (device_id.isEmpty() || active) {
            device_id = device->id;
            device_text = device->text;
            if (active)
                break;
        }
    }

    if (!device_id.isEmpty()) {
        const QByteArray base = edid_bytes(_windows_registry_edid(display, device_id));
        const QByteArray override_edid = edid_bytes(_windows_registry_edid_override(display, device_id));
        const QStringList parts = device_id.split(u'#');
        // For an id with fewer than three parts both registry reads answered `missing`, so
        // pick_edid has no choice to make and the empty model never reaches the text.
        const QString model = parts.size() >= 3 ? parts.at(1) : QString();
        if (const std::optional<EdidChoice> choice = pick_edid(base, override_edid)) {
            // Windows' own figure is not asked when an EDID decides, even one without a size.
            QString name = edid_name(choice->edid);
            if (name.isEmpty())
                name = device_text;
            // The size may have no value while the EDID is still handed on, because the TV verdict
            // and the wanted scale take the EDID as well as the size. The source reads like: EDID
            // ABC1234 ("Living Room").
            return {edid_size_mm(choice->edid), choice->which + u' ' + model + QStringLiteral(" (\"") + name + QStringLiteral("\")"),
                    choice->edid};
        }
    }

    const std::optional<WindowsDisplay::DeviceSize> caps = display.device_size_mm(monitor->device);
    if (!caps)
        return unread(QStringLiteral("no EDID, no size from Windows"));
    const MmSize size{double(caps->width), double(caps->height)};
    // Without a believable size in the EDID, Windows reports the resolution at
    // 96 DPI (1920 pixels become 508 mm): that says nothing about the screen.
    const PxSize pixels{double(monitor->right) - monitor->left, double(monitor->bottom) - monitor->top};
    // For 1920 x 1080 pixels the made-up size is 508 x 285.75 mm, so a reported 508 x 286 is
    // rejected, while 598 x 336 is kept as a real size.
    if (is_made_up_windows_size(size, pixels)) {
        return unread(QStringLiteral("no EDID; Windows' %1 x %2 mm is only made up from the resolution")
                          .arg(caps->width)
                          .arg(caps->height));
    }
    return {size, QStringLiteral("Windows' size for the main monitor (no EDID found)"), std::nullopt};
}

// The connector's "status" file says "connected"; no value when it cannot be read.
std::optional<bool> connector_connected(const QString &folder)
{
    // The text is compared whole after stripping the line feed at its end; a search for
    // "connected" would also match "disconnected".
    QFile file(folder + QStringLiteral("/status"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll gives back what it had when an error struck, so the bytes alone cannot show a failed
    // read.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return text::strip(text::decode_ascii_replacing(bytes)) == u"connected";
}

// At most the first 512 bytes of the connector's "edid" file; no value when it
// cannot be opened or read.
std::optional<QByteArray> connector_edid(const QString &folder)
{
    QFile file(folder + QStringLiteral("/edid"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    // The bytes are undefined until read; the truncate at the end cuts off whatever the loop did
    // not fill.
    QByteArray edid(DRM_EDID_MAX_BYTES, Qt::Uninitialized);
    qsizetype have = 0;
    // One read may deliver less than asked for, so the loop goes on until the buffer is full or a
    // read gives 0. A 256-byte EDID takes one read of 256 and one of 0. An empty file gives an
    // empty array, not a missing value.
    while (have < edid.size()) {
        const qint64 got = file.read(edid.data() + have, edid.size() - have);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        have += qsizetype(got);
    }
    edid.truncate(have);
    return edid;
}

struct Connector {
    std::optional<MmSize> size;
    QString source;
    QString name;
    QByteArray edid;
};

}  // namespace

// ---------------------------------------------------------------------------
// Windows

void set_windows_display(WindowsDisplay *display)
{
    g_windows_display = display;
}

WindowsDisplay *windows_display()
{
    return g_windows_display;
}

WindowsDisplay::RegistryValue _windows_registry_edid(WindowsDisplay &display, const QString &device_id)
{
    return registry_edid(display, device_id, QString(), QStringLiteral("EDID"));
}

WindowsDisplay::RegistryValue _windows_registry_edid_override(WindowsDisplay &display, const QString &device_id)
{
    return registry_edid(display, device_id, QStringLiteral("\\EDID_OVERRIDE"), QStringLiteral("0"));
}

ScreenInfo windows_screen_info(WindowsDisplay *display)
{
    if (!display)
        return unread(could_not_read(QStringLiteral("NoDisplayCalls")));
    // Whatever the reading throws becomes a reason text, so a failing display call costs the size
    // but not the program's start.
    try {
        return read_windows_screen(*display);
    } catch (const NotBinary &) {
        return unread(could_not_read(QStringLiteral("RegistryValueNotBinary")));
    } catch (const std::bad_alloc &) {
        return unread(could_not_read(QStringLiteral("OutOfMemory")));
    } catch (...) {
        return unread(could_not_read(QStringLiteral("UnknownError")));
    }
}

std::optional<MmSize> windows_screen_mm(WindowsDisplay *display)
{
    return windows_screen_info(display).size;
}

double windows_display_scale(WindowsDisplay *display)
{
    if (!display)
        return 1.0;
    const std::optional<int> percent = display->primary_scale_percent();
    if (!percent)
        return 1.0;
    // Dividing by 100.0 keeps the fraction: 125 percent gives 1.25, where whole-number division
    // would give 1. Zero or negative percentages end at 1.0.
    return std::max(1.0, *percent / 100.0);
}

double system_display_scale(const std::optional<QString> &platform)
{
    if (platform.value_or(qtplatform::current_platform()) == u"win32")
        return windows_display_scale();
    return 1.0;
}

// ---------------------------------------------------------------------------
// Linux

ScreenInfo linux_screen_info(const QString &drm)
{
    namespace fs = std::filesystem;
    // With an error code the folder calls report failure instead of throwing. A missing folder
    // sets it at once, and the loop is skipped.
    std::error_code error;
    fs::directory_iterator entries(fs::path(drm.toStdU16String()), error);
    QStringList names;
    for (; !error && entries != fs::directory_iterator(); entries.increment(error))
        names << QString::fromStdU16String(entries->path().filename().u16string());
    // Also reached when the listing breaks off midway: a partial list could show one connected
    // screen where there are two.
    if (error)
        return unread(QStringLiteral("no screen list (") + QLatin1StringView(DRM_FOLDER) + u')');
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return text::code_point_less(a, b); });

    std::vector<Connector> connected;
    for (const QString &name : names) {
        // Entries such as "card0" or "version" have no dash and are no connectors. Only the first
        // dash divides, so "card0-HDMI-A-1" is reported as "HDMI-A-1".
        const qsizetype dash = name.indexOf(u'-');
        if (dash < 0)
            continue;
        const QString folder = drm + u'/' + name;
        const std::optional<bool> is_connected = connector_connected(folder);
        if (!is_connected || !*is_connected)
            continue;
        const std::optional<QByteArray> edid = connector_edid(folder);
        // A connector whose EDID cannot be read is left out of the count below; one with an empty
        // EDID still counts, without a size.
        if (!edid)
            continue;
        connected.push_back({edid_size_mm(*edid), QStringLiteral("EDID of ") + name.mid(dash + 1), edid_name(*edid), *edid});
    }
    // A laptop's panel plus a TV gives 2 and no size, because a guess could apply the TV's scale
    // to the panel.
    if (connected.size() != 1) {
        return unread(QString::number(connected.size())
                      + QStringLiteral(" screens connected: not known which one ORVO opens on"));
    }
    const Connector &one = connected.front();
    const QString source =
        one.name.isEmpty() ? one.source : one.source + QStringLiteral(" (\"") + one.name + QStringLiteral("\")");
    return {one.size, source, one.edid};
}

std::optional<MmSize> linux_screen_mm(const QString &drm)
{
    return linux_screen_info(drm).size;
}

// ---------------------------------------------------------------------------
// The choice of reader

ScreenInfo screen_info(const std::optional<QString> &platform)
{
    const QString name = platform.value_or(qtplatform::current_platform());
    if (name == u"win32")
        return windows_screen_info();
    if (name.startsWith(QLatin1StringView("linux")))
        return linux_screen_info();
    return unread(QStringLiteral("not read on this system"));
}

std::optional<MmSize> screen_mm(const std::optional<QString> &platform)
{
    return screen_info(platform).size;
}

ScreenSources system_sources()
{
    // The default arguments are evaluated when the functions run, not here, so set_windows_display
    // may come after this call as long as it comes before the first reading.
    return {[] { return screen_info(); }, [] { return system_display_scale(); }};
}

}  // namespace screensize
