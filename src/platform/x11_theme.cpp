/*
 * Marks top-level windows for a dark frame from an application event filter, over a separate X
 * connection. install() checks the platform, builds the display object and gives it to a
 * DarkTitleBars filter. On a Show event that filter records the native window id and calls
 * set_dark(), which sends the property. While a request is out, two atomics let the swapped-in
 * error handler tell this connection's errors from those of others. Exceptions end in the log, and
 * the window then keeps its usual frame.
 */
#include "platform/x11_theme.h"

#include "core/logsetup.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <atomic>
#include <stdexcept>

#include <dlfcn.h>

#include <X11/Xlib.h>  // types only: the library itself is loaded at run time

namespace x11_theme {

namespace {

void log(logsetup::Level level, const QString &message, const QString &details = {})
{
    logsetup::write(level, message, details, logsetup::LOGGER_X11_THEME);
}

using SetErrorHandler = XErrorHandler (*)(XErrorHandler);

// The connection whose errors the handler answers, and the handler it stands
// in for, while one of our requests is on its way.
std::atomic<Display *> g_own_display{nullptr};
std::atomic<XErrorHandler> g_previous{nullptr};

int on_x_error(Display *display, XErrorEvent *error)
{
    const XErrorHandler previous = g_previous.load();
    // An error of another connection goes on to the handler that was in place before. One of this
    // connection is logged and dropped; Xlib ignores the value returned.
    if (display != g_own_display.load() && previous)
        return previous(display, error);
    log(logsetup::Level::Debug, QStringLiteral("X error %1 for request %2 on window 0x%3 ignored")
                                    .arg(int(error->error_code))
                                    .arg(int(error->request_code))
                                    .arg(quint64(error->resourceid), 0, 16));
    return 0;
}

template <typename Fn>
void load_entry(void *library, const char *name, Fn &fn)
{
    fn = reinterpret_cast<Fn>(::dlsym(library, name));
    // The throw leaves the X11Display constructor, so no object exists with a half-filled table.
    if (!fn)
        throw std::runtime_error(std::string("libX11 lacks ") + name);
}

}  // namespace

X11Display::X11Display(std::optional<X11Library> given)
{
    // A given table leaves set_error_handler null, so set_dark() takes its short path and never
    // swaps handlers.
    if (given) {
        lib = *given;
    } else {
        void *library = ::dlopen(LIBRARY, RTLD_NOW);
        if (!library) {
            const char *why = ::dlerror();
            throw std::runtime_error(why ? why : "cannot load libX11");
        }
        load_entry(library, "XOpenDisplay", lib.open_display);
        load_entry(library, "XInternAtom", lib.intern_atom);
        load_entry(library, "XChangeProperty", lib.change_property);
        load_entry(library, "XFlush", lib.flush);
        load_entry(library, "XSync", lib.sync);
        set_error_handler = ::dlsym(library, "XSetErrorHandler");
    }
    // This check is for a given table, since load_entry() has thrown by now for a loaded one. sync
    // may be null: set_dark() copes without it.
    if (!lib.open_display || !lib.intern_atom || !lib.change_property || !lib.flush)
        throw std::runtime_error("libX11 entry points missing");
    // A null name makes Xlib take the display from the DISPLAY environment variable.
    display = lib.open_display(nullptr);
    if (!display)
        throw std::runtime_error("cannot open the X display");
    // With 0 for only_if_exists the server creates the atom when no client has used the name yet.
    prop = lib.intern_atom(display, PROPERTY, 0);
    utf8 = lib.intern_atom(display, "UTF8_STRING", 0);
}

void X11Display::set_dark(quint64 window_id)
{
    const auto *data = reinterpret_cast<const unsigned char *>(VALUE);
    // The array has 5 bytes with its terminating zero, so 5 - 1 = 4 are sent.
    const int count = int(sizeof VALUE - 1);
    if (!set_error_handler || !lib.sync) {
        lib.change_property(display, window_id, prop, utf8, 8, PROP_MODE_REPLACE, data, count);
        lib.flush(display);
        return;
    }
    // Xlib's own handler ends the process on any error. Ours is in place only
    // until the server has answered this request, so the handlers of other
    // connections (Qt's, the engine's) keep working as before.
    const auto set_handler = reinterpret_cast<SetErrorHandler>(set_error_handler);
    // Set before the swap, so on_x_error() knows the connection from its first call.
    g_own_display.store(display);
    const XErrorHandler previous = set_handler(on_x_error);
    g_previous.store(previous);
    lib.change_property(display, window_id, prop, utf8, 8, PROP_MODE_REPLACE, data, count);
    lib.flush(display);
    // Waits until the server has handled the request, so its error arrives while on_x_error() is
    // still in place. The 0 keeps queued events.
    lib.sync(display, 0);
    set_handler(previous);
    g_previous.store(nullptr);
    g_own_display.store(nullptr);
}

DarkTitleBars::DarkTitleBars(std::unique_ptr<DarkDisplay> display_object, QObject *parent)
    : QObject(parent), display(std::move(display_object))
{
}

DarkTitleBars::~DarkTitleBars() = default;

bool DarkTitleBars::eventFilter(QObject *obj, QEvent *event)
{
    if (event->type() != QEvent::Show)
        return false;
    try {
        // Every top-level widget has a window of its own, which sees the
        // Show event just before it is mapped.
        if (!obj->isWindowType())
            return false;
        const auto *window = static_cast<QWindow *>(obj);
        if (!window->isTopLevel() || _is_popup(window))
            return false;
        const quint64 id = quint64(window->winId());
        if (id == 0 || done.contains(id))
            return false;
        done.insert(id);  // first: a window whose request fails is not tried again
        display->set_dark(id);
    } catch (...) {
        log(logsetup::Level::Debug, QStringLiteral("Could not ask for a dark window frame"),
            logsetup::error_report(std::current_exception()));
    }
    return false;
}

bool DarkTitleBars::_is_popup(const QWindow *window)
{
    const Qt::WindowType type = window->type();
    return type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen;
}

DarkTitleBars *install(QGuiApplication *app, const DisplayFactory &display_factory)
{
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    DarkTitleBars *filter = nullptr;
    try {
        std::unique_ptr<DarkDisplay> display =
            display_factory ? display_factory() : std::make_unique<X11Display>();
        if (!display)
            throw std::runtime_error("no display object");
        // The application is the parent and deletes the filter, which in turn owns the display
        // object.
        filter = new DarkTitleBars(std::move(display), app);
    } catch (...) {
        log(logsetup::Level::Info, QStringLiteral("Dark window frames not available"),
            logsetup::error_report(std::current_exception()));
        return nullptr;
    }
    // A filter on the application object sees the events of its objects before they do.
    app->installEventFilter(filter);
    return filter;
}

}  // namespace x11_theme
