// Plain COM calls into the Windows Runtime, without a projection library.
//
// Four functions of the system's "combase.dll" are bound into a table; every
// method of a Windows Runtime interface is called by its slot number in the
// interface's function table. Failed HRESULTs become NativeError with a fixed
// text. Plain C++ without Qt: the same code runs on Windows against the real
// library and in tests against a table of stand-in functions.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The system's standard calling convention of COM methods and combase functions.
#if defined(_WIN32) && !defined(_WIN64)
#define ORVO_WINAPI __stdcall
#else
#define ORVO_WINAPI
#endif

namespace smtc {

// A 32-bit result: negative means failure.
using HRESULT = std::int32_t;
// A Windows Runtime string handle; null stands for the empty string.
using HSTRING = void *;

// Success, and "no such interface" (0x80004002). The names differ from the
// Windows headers' macros so both can meet in one file.
inline constexpr HRESULT HR_S_OK = 0;
inline constexpr HRESULT HR_E_NOINTERFACE = -2147467262;

// The Windows GUID layout: the first three fields in the processor's
// (little-endian) order, the last eight bytes as written.
struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16);

// Every COM interface begins with IUnknown's three methods; a Windows Runtime
// interface puts IInspectable's three after them, so its own start at 6.
inline constexpr int VT_RELEASE = 2;

// Interface identifiers, lower case as the handler's signature hashes them.
inline constexpr const char IID_IUnknown[] = "00000000-0000-0000-c000-000000000046";
inline constexpr const char IID_IAgileObject[] = "94ea2b94-e9cc-49e0-c0ff-ee64ca8f5b90";
inline constexpr const char IID_ISystemMediaTransportControlsInterop[] = "ddb0472d-c911-4a1f-86d9-dc3d71a95f5a";
inline constexpr const char IID_ISystemMediaTransportControls[] = "99fa3ff4-1742-42a6-902e-087d41f965ec";
inline constexpr const char IID_ISystemMediaTransportControlsButtonPressedEventArgs[] =
    "b7f47116-a56f-4dc8-9e11-92031f4a87c2";
inline constexpr const char IID_TypedEventHandler[] = "9de1c534-6ae1-11e0-84e1-18a905bcc53f";
inline constexpr const char WINRT_PINTERFACE_NAMESPACE[] = "11f47ad5-7b73-42c0-abae-878b1e16adee";
// The type signature of TypedEventHandler<SystemMediaTransportControls,
// SystemMediaTransportControlsButtonPressedEventArgs>.
inline constexpr const char BUTTON_HANDLER_SIGNATURE[] =
    "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};"
    "rc(Windows.Media.SystemMediaTransportControls;{99fa3ff4-1742-42a6-902e-087d41f965ec});"
    "rc(Windows.Media.SystemMediaTransportControlsButtonPressedEventArgs;{b7f47116-a56f-4dc8-9e11-92031f4a87c2}))";

// The identifier of a parameterised interface: the name-based (version 5)
// UUID of its type signature in the Windows Runtime namespace, as GUID text.
std::string pinterface_iid(std::string_view signature);
// The button handler's own identifier, computed once when the program loads.
extern const std::string IID_ButtonPressedHandler;

// Every failure of this layer: a missing library or function, a text that is
// not a GUID, a null interface pointer, a failed HRESULT.
class NativeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A debug record: message and details. The layer never logs anything else.
using DebugLog = std::function<void(const std::string &message, const std::string &details)>;

// The four functions of "combase.dll" the controls use.
struct Combase {
    HRESULT(ORVO_WINAPI *RoInitialize)(std::int32_t init_type) = nullptr;
    HRESULT(ORVO_WINAPI *RoGetActivationFactory)(HSTRING class_id, const Guid *iid, void **factory) = nullptr;
    HRESULT(ORVO_WINAPI *WindowsCreateString)(const char16_t *text, std::uint32_t length, HSTRING *out) = nullptr;
    HRESULT(ORVO_WINAPI *WindowsDeleteString)(HSTRING text) = nullptr;
};

// Binds "combase.dll" through the system's library search; throws NativeError
// naming what is missing (always off Windows). Calls none of the functions.
Combase load_combase();

// The call layer. Holds the bound functions and nothing that changes, so any
// thread may use it at any time.
class Native {
public:
    // Throws NativeError when a function of the table is missing.
    explicit Native(const Combase &functions, DebugLog debug = {});

    // The GUID record of the 36-character hyphenated text (either case, with
    // or without braces); throws NativeError for anything else.
    static Guid guid(std::string_view text);
    // Whether the 16 bytes at `gptr` are the record of `text`; false for a
    // null pointer and for an absent text or one that is not a GUID.
    static bool guid_equals(const Guid *gptr, const char *text) noexcept;

    // A new Windows Runtime string of the UTF-16 text (the empty text gives the
    // null handle). Throws NativeError "WindowsCreateString failed -0x…".
    HSTRING hstring(std::u16string_view text) const;
    // Frees a string of hstring(); the null handle does nothing. Never throws.
    void free_hstring(HSTRING text) const noexcept;

    // Calls slot `index` of the interface `obj` with the interface pointer
    // first and `args` after it, and answers its result unjudged. The
    // parameter types are the types of `args`, exactly as the interface
    // declares them. Throws NativeError "null COM pointer" for a null `obj`.
    template <typename... Args>
    static HRESULT call(void *obj, int index, Args... args)
    {
        using Method = HRESULT(ORVO_WINAPI *)(void *, Args...);
        return reinterpret_cast<Method>(slot(obj, index))(obj, args...);
    }
    // Nothing for zero or a positive result; a negative one throws NativeError
    // "<what> failed: HRESULT 0x%08x".
    static void check(HRESULT hr, std::string_view what);
    // The text of check's error.
    static std::string failure_text(std::string_view what, HRESULT hr);
    // Calls Release on a non-null interface pointer; never throws (a failure is
    // a debug record "Release failed").
    void release(void *obj) const noexcept;

    HRESULT ro_initialize(std::int32_t init_type) const;
    HRESULT ro_get_activation_factory(HSTRING class_id, const Guid *iid, void **factory) const;

    // Writes a debug record when a sink was given. Never throws.
    void debug(const std::string &message, const std::string &details) const noexcept;
    const DebugLog &debug_log() const { return _debug; }

private:
    using Slot = void (*)();
    // Entry `index` of the function table of `obj`.
    static Slot slot(void *obj, int index);

    Combase _functions;
    DebugLog _debug;
};

// The error report of a caught failure: its message, for a debug record's details.
std::string error_details(const std::exception_ptr &error);

}  // namespace smtc
