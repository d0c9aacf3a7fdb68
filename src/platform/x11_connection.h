// The process's answer to a broken Xlib connection. Xlib runs one I/O error
// handler for the whole process, on the thread whose connection broke (the X
// server ended or the connection was cut). Its own handler, and Qt's in front
// of it, end the process with exit() on that thread, while the GUI thread
// meets the break on Qt's own connection and calls exit() too: two threads in
// the exit handlers at once crash. libX11 is loaded at run time.
#pragma once

namespace x11_connection {

using LostFn = void (*)();

// From now on `lost` runs on the thread whose Xlib connection broke, after a
// warning in the log that names the thread. `lost` must not return: when a
// handler returns, Xlib ends the process with exit(). Call it after Qt's
// platform is up, which installs a handler of its own. False when libX11
// cannot be loaded; Xlib's handler then stays.
bool on_connection_lost(LostFn lost);

}  // namespace x11_connection
