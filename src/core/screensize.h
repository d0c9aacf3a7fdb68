// The screen check: the screen's real size from its EDID, whether it is a TV,
// and the interface size "Automatic" that follows from it.
//
// Everything here runs before Qt's application object exists (the interface
// scale must be in QT_SCALE_FACTOR by then), so it uses Qt Core and the
// standard library only. Nothing here logs, writes or fails: what the system
// gives is bytes and texts, and every outcome is an answer.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace screensize {

// A size in millimetres. The readers give whole millimetres; the verdicts take
// any numbers.
struct MmSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const MmSize &, const MmSize &) = default;
};

// A size in pixels.
struct PxSize {
    double width = 0;
    double height = 0;
};

// ---------------------------------------------------------------------------
// The EDID base block
//
// Only the 128-byte base block is read; every index is checked against the
// length, so short or damaged blocks give the neutral answer.

inline constexpr std::array<unsigned char, 8> EDID_HEADER = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
inline constexpr qsizetype EDID_BASE_BLOCK = 128;

struct ReceiverMaker {
    const char *code;
    const char *brand;
};
// AV-receiver makers by their EDID maker code (only the codes are looked at).
inline constexpr std::array<ReceiverMaker, 5> RECEIVER_MAKERS = {{
    {"YMH", "Yamaha"},
    {"DON", "Denon"},
    {"MJI", "Marantz"},
    {"ONK", "Onkyo"},
    {"PIO", "Pioneer"},
}};
// Words that anywhere in an upper-cased monitor name mark a receiver.
inline constexpr std::array<const char *, 12> RECEIVER_NAME_WORDS = {
    "YAMAHA", "DENON", "MARANTZ", "ONKYO", "PIONEER", "INTEGRA",
    "HARMAN", "ARCAM", "ANTHEM", "RECEIVER", "BDHT", "HTIB",
};
// Receivers' model numbers, matched at the start of the upper-cased name.
inline constexpr std::array<const char *, 6> RECEIVER_MODEL_PATTERNS = {
    R"(^RX-[VA]\d)", R"(^AVR)", R"(^(SR|NR)\d{4})", R"(^TX-(NR|SR|RZ|L)\d)", R"(^VSX-?\d)", R"(^STR-[A-Z]{1,2}\d)",
};

inline constexpr char EDID_LABEL[] = "EDID";
inline constexpr char EDID_OVERRIDE_LABEL[] = "EDID override";

// The physical size: from the first descriptor when it is a detailed timing
// with a size, else from bytes 21 and 22 (centimetres). No value for fewer
// than 128 bytes, a wrong header or no size.
std::optional<MmSize> edid_size_mm(QByteArrayView edid);
// The three-letter maker code ("SAM"), or "" (wrong header, fewer than ten
// bytes, a letter outside A-Z).
QString edid_maker(QByteArrayView edid);
// The monitor name from the first name descriptor, up to its first line feed
// or NUL, or "". Bytes above 7F become U+FFFD; other bytes (control characters
// too) are kept.
QString edid_name(QByteArrayView edid);
// Whether the EDID is an AV receiver's own (a TV is behind it).
bool is_av_receiver(QByteArrayView edid);

struct EdidChoice {
    QString which;  // EDID_LABEL or EDID_OVERRIDE_LABEL
    QByteArray edid;
};
// Which of the screen's own EDID and an override decides: a receiver's first,
// then an override whose size tells something, then the screen's own, then
// any override. No value when neither holds bytes.
std::optional<EdidChoice> pick_edid(QByteArrayView base, QByteArrayView override_edid);

// ---------------------------------------------------------------------------
// Verdicts and display scale

// The total interface factor wanted on a TV.
inline constexpr double TV_UI_SCALE = 1.5;

// 1.5 or 1.0 from a size alone.
double ui_scale_for_screen(double width_mm, double height_mm);
// The wanted total factor, 1.5 or 1.0, from a size and the deciding EDID.
double ui_scale_for_edid(std::optional<MmSize> size, QByteArrayView edid = {});
// True (a TV), false (a monitor) or no value (nothing to go by).
std::optional<bool> is_tv(std::optional<MmSize> size, QByteArrayView edid = {});
// Whether a size in millimetres is only a pixel size turned into millimetres
// at `dpi` (both sides within 2 mm). False for a missing size or a dpi that is
// not a positive number.
bool is_made_up_windows_size(std::optional<MmSize> size_mm, std::optional<PxSize> size_px, double dpi = 96.0);
// The factor to set on top of the system's own scaling so that the total
// comes to `wanted`, rounded to two places, never below 1.0; 1.0 for a value
// that is no finite number.
double extra_scale(std::optional<double> wanted, std::optional<double> system_scale);

// ---------------------------------------------------------------------------
// What a screen reader answers

struct ScreenInfo {
    std::optional<MmSize> size;       // whole millimetres
    QString source;                   // where the size came from, or why there is none
    std::optional<QByteArray> edid;  // the EDID that decided
    friend bool operator==(const ScreenInfo &, const ScreenInfo &) = default;
};

// The EDID of a ScreenInfo as the EDID rules take it (none: no bytes).
QByteArrayView edid_of(const ScreenInfo &info);

// ---------------------------------------------------------------------------
// Windows

// The Windows display calls the screen check makes, as plain answers. The
// program's own implementation sits in the platform layer (user32, gdi32,
// shcore and the registry); tests play monitors, devices and values of their own.
class WindowsDisplay
{
public:
    struct Monitor {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        QString device;  // szDevice, the display output's name
    };
    struct Device {
        QString id;    // DeviceID: the monitor's device interface name
        QString text;  // DeviceString: the monitor as Windows names it
        quint32 state_flags = 0;
    };
    struct RegistryValue {
        enum class Kind { bytes, missing, not_bytes };
        Kind kind = Kind::missing;  // missing: no key, no value or refused access
        QByteArray data;            // the whole value, as stored
    };
    struct DeviceSize {
        int width = 0;
        int height = 0;
    };

    virtual ~WindowsDisplay() = default;
    // The monitor that holds (0, 0), the primary one (MonitorFromPoint with
    // MONITOR_DEFAULTTOPRIMARY, then GetMonitorInfoW); no value when either fails.
    virtual std::optional<Monitor> primary_monitor() = 0;
    // EnumDisplayDevicesW(device, index, EDD_GET_DEVICE_INTERFACE_NAME); no
    // value when it answers 0.
    virtual std::optional<Device> display_device(const QString &device, int index) = 0;
    // A value under HKEY_LOCAL_MACHINE, opened for reading only.
    virtual RegistryValue machine_value(const QString &key, const QString &name) = 0;
    // GetDeviceCaps HORZSIZE and VERTSIZE of CreateDCW(device, device); no
    // value when the device context cannot be created.
    virtual std::optional<DeviceSize> device_size_mm(const QString &device) = 0;
    // GetScaleFactorForMonitor of the primary monitor in percent; no value
    // when shcore or the call fails.
    virtual std::optional<int> primary_scale_percent() = 0;
};

inline constexpr quint32 DISPLAY_DEVICE_ACTIVE = 1;
inline constexpr int DISPLAY_DEVICES_LOOKED_AT = 8;

// The display calls of this process's Windows; none until the Windows
// start-up hands them in (and always none elsewhere).
void set_windows_display(WindowsDisplay *display);
WindowsDisplay *windows_display();

// The primary monitor's size and the EDID that says so. Without display
// calls the answer is the catch-all "could not read the screen size (...)".
ScreenInfo windows_screen_info(WindowsDisplay *display = windows_display());
std::optional<MmSize> windows_screen_mm(WindowsDisplay *display = windows_display());
// The monitor's EDID (or its override) from the registry. No value, without
// touching the registry, for a device id of fewer than three "#" parts, and
// for a missing key or value. A value that is not binary data comes back as
// not_bytes.
WindowsDisplay::RegistryValue _windows_registry_edid(WindowsDisplay &display, const QString &device_id);
WindowsDisplay::RegistryValue _windows_registry_edid_override(WindowsDisplay &display, const QString &device_id);

// The display scale Windows applies to the primary monitor (1.0, 1.25,
// 1.5 ...), never below 1.0; 1.0 when it cannot be read.
double windows_display_scale(WindowsDisplay *display = windows_display());
// The system's display scale on `platform` ("win32": Windows' own; any other
// system 1.0). No value: the running system.
double system_display_scale(const std::optional<QString> &platform = std::nullopt);

// ---------------------------------------------------------------------------
// Linux

inline constexpr char DRM_FOLDER[] = "/sys/class/drm";
inline constexpr qsizetype DRM_EDID_MAX_BYTES = 512;

// The one connected screen among the DRM connectors in `drm`; no size when
// none or several are connected.
ScreenInfo linux_screen_info(const QString &drm = QString::fromLatin1(DRM_FOLDER));
std::optional<MmSize> linux_screen_mm(const QString &drm = QString::fromLatin1(DRM_FOLDER));

// The screen reader of `platform` ("win32", a name beginning "linux", or any
// other: nothing read). No value: the running system.
ScreenInfo screen_info(const std::optional<QString> &platform = std::nullopt);
std::optional<MmSize> screen_mm(const std::optional<QString> &platform = std::nullopt);

// ---------------------------------------------------------------------------
// The screen report

// One line on what the screen check saw and what "Automatic" decided, for the
// log and the About window. Control characters (C0 and DEL) that a monitor's
// name may carry are replaced by U+FFFD.
QString describe_screen(std::optional<MmSize> size, const QString &source, double scale,
                        QByteArrayView edid = {}, double system_scale = 1.0);

// ---------------------------------------------------------------------------
// The automatic check, once per run

// What the check reads from the system.
struct ScreenSources {
    std::function<ScreenInfo()> screen_info;
    std::function<double()> system_display_scale;
};
// The running system's readers.
ScreenSources system_sources();

// The automatic check and its cache. The screen is read at the first question
// and the answers are kept: a later change of screen or system scale changes
// nothing, so the program tells what Qt was given at start.
class AutomaticCheck
{
public:
    explicit AutomaticCheck(ScreenSources sources);

    // The factor "Automatic" means here: the wanted total over the system's scale.
    double automatic_ui_scale();
    // The TV verdict of the same check: true, false or no value.
    std::optional<bool> detected_tv();
    // The screen report of the check.
    QString screen_report();
    // The factor for the setting `ui_scale` (no value: "auto"): the chosen
    // factor unchanged, 1.0 for one that is no finite number.
    double resolve_ui_scale(std::optional<double> ui_scale);

private:
    struct Result {
        double factor = 1.0;
        std::optional<bool> tv;
        QString report;
    };
    const Result &check();

    ScreenSources _sources;
    std::optional<Result> _cache;
};

// The process's check, reading the running system.
AutomaticCheck &process_check();
double automatic_ui_scale();
std::optional<bool> detected_tv();
QString screen_report();
double resolve_ui_scale(std::optional<double> ui_scale);

}  // namespace screensize
