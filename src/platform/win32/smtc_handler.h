// The media button handler: a COM object made by hand in memory, registered
// for the ButtonPressed event of the system media transport controls.
//
// Windows calls it on threads of its own. It reads which button was pressed
// and hands the command word to a sink; everything else is the least COM asks
// of an object. Plain C++ without Qt.
#pragma once

#include "platform/win32/winrt.h"

#include <array>
#include <condition_variable>
#include <mutex>

namespace smtc {

// The button getter of ISystemMediaTransportControlsButtonPressedEventArgs.
inline constexpr int VT_ARGS_GET_BUTTON = 6;

// Windows' SystemMediaTransportControlsButton numbers, as names.
inline constexpr std::array<const char *, 10> BUTTON_NAMES{
    "play", "pause", "stop", "record", "fastforward", "rewind", "next", "previous", "channelup", "channeldown"};

// The name of a button number; "unknown" for a number outside the table.
const char *button_name(std::int64_t value) noexcept;
// Whether a button name is one of the five commands the player takes.
bool is_command(const char *name) noexcept;

// The holder of the handler object: the object, its function table and the
// sink of command words. Windows may call the object from any thread as long
// as the holder lives; the holder's owner unregisters the handler before it
// lets the holder go.
class ButtonHandler {
public:
    // Receives "play", "pause", "next", "previous" or "stop", on a thread of
    // Windows'. It must not block on the thread that destroys the holder.
    using Sink = std::function<void(const char *command)>;

    // The function table, in COM order.
    struct Vtbl {
        HRESULT(ORVO_WINAPI *QueryInterface)(void *self, const Guid *riid, void **ppv);
        std::uint32_t(ORVO_WINAPI *AddRef)(void *self);
        std::uint32_t(ORVO_WINAPI *Release)(void *self);
        HRESULT(ORVO_WINAPI *Invoke)(void *self, void *sender, void *args);
    };
    // The object: its first word points at the table, as COM requires; the
    // second leads the entry points back to their holder.
    struct Object {
        const Vtbl *lpVtbl;
        ButtonHandler *holder;
    };

    ButtonHandler(Sink sink, DebugLog debug);
    // Stops the sink and waits for calls in flight before the memory goes.
    ~ButtonHandler();
    ButtonHandler(const ButtonHandler &) = delete;
    ButtonHandler &operator=(const ButtonHandler &) = delete;

    // The handler's COM interface pointer.
    void *object() { return &_object; }
    // From now on no command reaches the sink; returns once no Invoke is
    // running any more. Idempotent.
    void detach();

    // The identifiers QueryInterface accepts, compared in this order.
    static const std::array<const char *, 3> &known();

private:
    static HRESULT ORVO_WINAPI query_interface(void *self, const Guid *riid, void **ppv);
    static std::uint32_t ORVO_WINAPI add_ref(void *self);
    static std::uint32_t ORVO_WINAPI release(void *self);
    static HRESULT ORVO_WINAPI invoke(void *self, void *sender, void *args);
    static ButtonHandler *holder_of(void *self) noexcept;

    bool enter() noexcept;
    void leave() noexcept;
    void debug(const std::string &message, const std::string &details) const noexcept;

    static const Vtbl VTBL;
    Object _object;
    Sink _sink;
    DebugLog _debug;

    std::mutex _mutex;  // guards the two fields below
    std::condition_variable _idle;
    int _in_flight = 0;
    bool _attached = true;
};

}  // namespace smtc
