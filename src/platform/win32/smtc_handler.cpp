/*
 * Turns button presses delivered by Windows into command words for a sink. Windows enters through
 * the static functions in the table, which find their ButtonHandler through the object's second
 * word; invoke then reads the button number, maps it to a name and passes on only the commands. A
 * flag and a count under one mutex tie this to shutdown: enter and leave bracket the work of
 * invoke, and detach clears the flag and waits for the count to reach zero.
 */
#include "platform/win32/smtc_handler.h"

namespace smtc {

const char *button_name(std::int64_t value) noexcept
{
    if (value < 0 || value >= std::int64_t(BUTTON_NAMES.size()))
        return "unknown";
    return BUTTON_NAMES[std::size_t(value)];
}

bool is_command(const char *name) noexcept
{
    if (name == nullptr)
        return false;
    for (const char *command : {"play", "pause", "next", "previous", "stop"})
        if (std::strcmp(name, command) == 0)
            return true;
    return false;
}

const ButtonHandler::Vtbl ButtonHandler::VTBL = {&ButtonHandler::query_interface, &ButtonHandler::add_ref,
                                                 &ButtonHandler::release, &ButtonHandler::invoke};

ButtonHandler::ButtonHandler(Sink sink, DebugLog debug)
    : _object{&VTBL, this}, _sink(std::move(sink)), _debug(std::move(debug))
{
}

ButtonHandler::~ButtonHandler() { detach(); }

const std::array<const char *, 3> &ButtonHandler::known()
{
    // Built on the first call, because IID_ButtonPressedHandler is a string filled during start-up
    // in another source file.
    static const std::array<const char *, 3> ids{IID_IUnknown, IID_IAgileObject, IID_ButtonPressedHandler.c_str()};
    return ids;
}

void ButtonHandler::detach()
{
    // Flag and count share the lock, so an invoke is either already counted and waited for, or
    // finds the flag false and is turned away. Calling this from inside the sink would wait for
    // its own count for ever.
    std::unique_lock lock(_mutex);
    _attached = false;
    _idle.wait(lock, [this] { return _in_flight == 0; });
}

bool ButtonHandler::enter() noexcept
{
    std::lock_guard lock(_mutex);
    if (!_attached)
        return false;
    ++_in_flight;
    return true;
}

void ButtonHandler::leave() noexcept
{
    std::lock_guard lock(_mutex);
    if (--_in_flight == 0)
        _idle.notify_all();
}

void ButtonHandler::debug(const std::string &message, const std::string &details) const noexcept
{
    if (!_debug)
        return;
    try {
        _debug(message, details);
    } catch (...) {
    }
}

ButtonHandler *ButtonHandler::holder_of(void *self) noexcept
{
    return self == nullptr ? nullptr : static_cast<Object *>(self)->holder;
}

HRESULT ORVO_WINAPI ButtonHandler::query_interface(void *self, const Guid *riid, void **ppv)
{
    try {
        if (ppv == nullptr)
            throw NativeError("null out pointer");
        for (const char *id : known()) {
            if (Native::guid_equals(riid, id)) {
                *ppv = self;
                return HR_S_OK;
            }
        }
        *ppv = nullptr;
        return HR_E_NOINTERFACE;
    } catch (...) {
        if (ButtonHandler *holder = holder_of(self))
            holder->debug("QueryInterface failed", error_details(std::current_exception()));
        return HR_E_NOINTERFACE;
    }
}

// The memory belongs to the holder's owner, not to Windows' count: the
// answers are constants and nothing is freed here.
std::uint32_t ORVO_WINAPI ButtonHandler::add_ref(void *) { return 2; }

std::uint32_t ORVO_WINAPI ButtonHandler::release(void *) { return 1; }

HRESULT ORVO_WINAPI ButtonHandler::invoke(void *self, void *, void *args)
{
    ButtonHandler *holder = holder_of(self);
    if (holder == nullptr || !holder->enter())
        return HR_S_OK;
    try {
        // Stays -1, which maps to "unknown" and is no command, if the getter succeeds without
        // writing a number.
        std::int32_t button = -1;
        const HRESULT hr = Native::call(args, VT_ARGS_GET_BUTTON, &button);
        if (hr >= 0) {
            const char *name = button_name(button);
            if (is_command(name) && holder->_sink)
                holder->_sink(name);
        }
    } catch (...) {
        holder->debug("Media button handler failed", error_details(std::current_exception()));
    }
    // Reached after an exception too, since the catch swallows it; a missed leave would make
    // detach wait for ever.
    holder->leave();
    return HR_S_OK;
}

}  // namespace smtc
