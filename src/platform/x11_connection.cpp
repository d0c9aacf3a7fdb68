/*
 * Replaces Xlib's process-wide I/O error handler with one that logs the broken connection and then
 * runs a callback, held in an atomic because the break can come on another thread.
 */
#include "platform/x11_connection.h"

#include "core/logsetup.h"
#include "platform/x11_theme.h"

#include <QString>

#include <atomic>

#include <dlfcn.h>

#include <X11/Xlib.h>  // types only: the library itself is loaded at run time

namespace x11_connection {

namespace {

std::atomic<LostFn> g_lost{nullptr};

int on_io_error(Display *)
{
    logsetup::warning(
        QStringLiteral("The X11 connection broke: I/O error on the thread %1").arg(logsetup::thread_name()));
    if (const LostFn lost = g_lost.load())
        lost();
    return 0;
}

}  // namespace

bool on_connection_lost(LostFn lost)
{
    void *library = ::dlopen(x11_theme::LIBRARY, RTLD_NOW);
    if (!library)
        return false;
    using SetIOErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
    const auto set_handler = reinterpret_cast<SetIOErrorHandler>(::dlsym(library, "XSetIOErrorHandler"));
    if (!set_handler)
        return false;
    // Stored before the handler goes in, so a break right after that already finds the callback.
    g_lost.store(lost);
    set_handler(on_io_error);
    return true;
}

}  // namespace x11_connection
