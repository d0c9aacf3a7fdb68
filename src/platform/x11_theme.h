// Dark window frames on X11: window managers that draw the title bar
// themselves (Mutter, Muffin, Xfwm) use the theme's dark variant for a window
// that carries _GTK_THEME_VARIANT = "dark". An application-wide filter sets it
// on every top-level window at its first Show, over an X connection of its
// own; libX11 is loaded at run time, and nothing happens off X11.
#pragma once

#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QGuiApplication;
class QWindow;
struct _XDisplay;  // Xlib's Display

namespace x11_theme {

inline constexpr char PROPERTY[] = "_GTK_THEME_VARIANT";
inline constexpr char VALUE[] = "dark";  // sent without a terminating zero
inline constexpr int PROP_MODE_REPLACE = 0;
// The library, as the system names it.
inline constexpr char LIBRARY[] = "libX11.so.6";

// The libX11 entry points X11Display uses; tests hand in their own.
struct X11Library {
    _XDisplay *(*open_display)(const char *name) = nullptr;  // XOpenDisplay
    unsigned long (*intern_atom)(_XDisplay *, const char *name, int only_if_exists) = nullptr;
    int (*change_property)(_XDisplay *, unsigned long window, unsigned long property, unsigned long type,
                           int format, int mode, const unsigned char *data, int count) = nullptr;
    int (*flush)(_XDisplay *) = nullptr;
    // Optional: waits for the server's answer to what was sent (XSync).
    int (*sync)(_XDisplay *, int discard) = nullptr;
};

// Whatever can ask for a dark frame on a window.
class DarkDisplay {
public:
    virtual ~DarkDisplay() = default;
    virtual void set_dark(quint64 window_id) = 0;
};

// A connection of its own to the X server, open for the rest of the process.
class X11Display final : public DarkDisplay {
public:
    // Without `lib` loads libX11; throws std::runtime_error when the library or
    // an entry point is missing, or "cannot open the X display".
    explicit X11Display(std::optional<X11Library> lib = std::nullopt);
    // Sets the property on `window_id` and sends it at once.
    void set_dark(quint64 window_id) override;

    X11Library lib;
    // XSetErrorHandler of the loaded library (none with a library of the
    // caller's): each request is then answered at once under an error handler
    // of ours, so an X error (a window gone before its request came) is
    // logged and never ends the program.
    void *set_error_handler = nullptr;
    _XDisplay *display = nullptr;
    unsigned long prop = 0;  // _GTK_THEME_VARIANT
    unsigned long utf8 = 0;  // UTF8_STRING
};

// Sees every Show event of the program and treats each top-level window once.
class DarkTitleBars : public QObject {
    Q_OBJECT
public:
    explicit DarkTitleBars(std::unique_ptr<DarkDisplay> display, QObject *parent = nullptr);
    ~DarkTitleBars() override;

    // Always false: every event goes on to its receiver.
    bool eventFilter(QObject *obj, QEvent *event) override;
    // Menus, tool tips and splash screens never get the property.
    static bool _is_popup(const QWindow *window);

    std::unique_ptr<DarkDisplay> display;
    QSet<quint64> done;  // native ids already treated; only ever grows
};

using DisplayFactory = std::function<std::unique_ptr<DarkDisplay>()>;

// On Qt's xcb platform, puts the filter on `app` (its parent) and answers it;
// elsewhere, or when the display cannot be set up, answers null.
DarkTitleBars *install(QGuiApplication *app, const DisplayFactory &display_factory = {});

}  // namespace x11_theme
