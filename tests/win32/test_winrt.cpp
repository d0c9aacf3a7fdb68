// The Windows Runtime call layer's tests, cross-built: against the stand-in
// combase and, on Windows, the system's own.
#include "platform/test_winrt.cpp"
