/*
 * Runs one window's media controls through calls into their function table. A start binds a fresh
 * Native, trades the interop factory for the window's controls, enables the buttons and registers
 * a ButtonHandler; stop takes the registration back and releases the controls. Between the two,
 * _smtc holds the controls, and the status and title methods do nothing while it is null. Failures
 * in start are thrown, while those in the other steps end as debug records.
 */
#include "platform/win32/smtc_session.h"

namespace smtc {

// The match is exact and case-sensitive, so "Playing" gives STATUS_STOPPED.
std::int32_t status_for(std::string_view state) noexcept
{
    if (state == "playing")
        return STATUS_PLAYING;
    if (state == "paused")
        return STATUS_PAUSED;
    if (state == "closed")
        return STATUS_CLOSED;
    return STATUS_STOPPED;
}

Session::Session(Loader loader, ButtonHandler::Sink sink, DebugLog debug)
    : _loader(std::move(loader)), _sink(std::move(sink)), _debug(std::move(debug))
{
}

Session::~Session()
{
    // Windows must not keep calling a handler whose memory is about to go.
    stop();
    // Destroying the handler runs its detach, which waits for an Invoke still running after the
    // removal.
    _handler.reset();
}

void Session::debug(const std::string &message) const noexcept
{
    if (!_debug)
        return;
    try {
        // Reads the exception being handled, so this has to be called from inside a catch block;
        // elsewhere the details would be "unknown error".
        _debug(message, error_details(std::current_exception()));
    } catch (...) {
    }
}

void Session::start(std::uintptr_t hwnd)
{
    // A second start first lets the first registration go.
    stop();
    // Emptied first, so a loader that throws leaves no Native from an earlier start behind.
    _n.reset();
    _n.emplace(_loader(), _debug);
    const Native &n = *_n;
    (void)n.ro_initialize(RO_INIT_SINGLETHREADED);

    void *interop = nullptr;
    {
        const HSTRING name = n.hstring(CONTROLS_CLASS);
        const Guid interop_iid = Native::guid(IID_ISystemMediaTransportControlsInterop);
        const HRESULT hr = n.ro_get_activation_factory(name, &interop_iid, &interop);
        // Freed before the check, which may throw.
        n.free_hstring(name);
        Native::check(hr, "RoGetActivationFactory");
    }
    void *controls = nullptr;
    {
        HRESULT hr = 0;
        try {
            const Guid controls_iid = Native::guid(IID_ISystemMediaTransportControls);
            hr = Native::call(interop, VT_INTEROP_GET_FOR_WINDOW, reinterpret_cast<void *>(hwnd), &controls_iid,
                              &controls);
        } catch (...) {
            n.release(interop);
            throw;
        }
        // The factory serves only this one call, so it is released on both paths before the result
        // is checked.
        n.release(interop);
        Native::check(hr, "GetForWindow");
    }
    // Stored before the try block, so that the catch can release it and set it back to null.
    _smtc = controls;
    try {
        for (const int slot : {VT_SMTC_PUT_IS_PLAY_ENABLED, VT_SMTC_PUT_IS_PAUSE_ENABLED, VT_SMTC_PUT_IS_NEXT_ENABLED,
                               VT_SMTC_PUT_IS_PREVIOUS_ENABLED, VT_SMTC_PUT_IS_STOP_ENABLED})
            Native::check(Native::call(_smtc, slot, std::uint8_t(1)), "vtable slot " + std::to_string(slot));
        Native::check(Native::call(_smtc, VT_SMTC_PUT_IS_ENABLED, std::uint8_t(1)), "put_IsEnabled");
        _handler = std::make_unique<ButtonHandler>(_sink, _debug);
        std::int64_t token = 0;
        Native::check(Native::call(_smtc, VT_SMTC_ADD_BUTTON_PRESSED, _handler->object(), &token),
                      "add_ButtonPressed");
        _token = token;
    } catch (...) {
        // The controls were ours: a failed start gives them back.
        n.release(_smtc);
        _smtc = nullptr;
        throw;
    }
    // Works before _active is set, because set_status looks only at _smtc.
    set_status(STATUS_STOPPED);
    _active = true;
}

void Session::stop() noexcept
{
    if (!_active || !_n)
        return;
    // The removal and the disabling need the controls pointer, so the release comes last, and it
    // happens even when one of them throws. _handler is kept, because a call from Windows may
    // still be inside it.
    try {
        if (_token)
            (void)Native::call(_smtc, VT_SMTC_REMOVE_BUTTON_PRESSED, *_token);
        (void)Native::call(_smtc, VT_SMTC_PUT_IS_ENABLED, std::uint8_t(0));
    } catch (...) {
        debug("Stopping the media controls failed");
    }
    _n->release(_smtc);
    _smtc = nullptr;
    _active = false;
}

void Session::set_status(std::int32_t status) noexcept
{
    if (_smtc == nullptr)
        return;
    try {
        (void)Native::call(_smtc, VT_SMTC_PUT_PLAYBACK_STATUS, status);
    } catch (...) {
        debug("put_PlaybackStatus failed");
    }
}

void Session::set_track(std::u16string_view title, bool video) noexcept
{
    if (_smtc == nullptr || !_n)
        return;
    const Native &n = *_n;
    // All three start as null, and the clean-up skips nulls, so it fits wherever the chain breaks:
    // if put_Type fails, only the updater is released.
    void *updater = nullptr;
    void *properties = nullptr;
    HSTRING text = nullptr;
    try {
        Native::check(Native::call(_smtc, VT_SMTC_GET_DISPLAY_UPDATER, &updater), "get_DisplayUpdater");
        Native::check(Native::call(updater, VT_UPD_PUT_TYPE, video ? TYPE_VIDEO : TYPE_MUSIC), "put_Type");
        Native::check(Native::call(updater, video ? VT_UPD_GET_VIDEO : VT_UPD_GET_MUSIC, &properties),
                      "get_Properties");
        text = n.hstring(title);
        Native::check(Native::call(properties, video ? VT_VIDEO_PUT_TITLE : VT_MUSIC_PUT_TITLE, text), "put_Title");
        // The type and title set above show up only once Update is called.
        Native::check(Native::call(updater, VT_UPD_UPDATE), "Update");
    } catch (...) {
        debug("Updating the media controls title failed");
    }
    n.free_hstring(text);
    n.release(properties);
    n.release(updater);
}

void Session::clear_track() noexcept
{
    if (_smtc == nullptr || !_n)
        return;
    void *updater = nullptr;
    try {
        Native::check(Native::call(_smtc, VT_SMTC_GET_DISPLAY_UPDATER, &updater), "get_DisplayUpdater");
        (void)Native::call(updater, VT_UPD_CLEAR_ALL);
        (void)Native::call(updater, VT_UPD_UPDATE);
    } catch (...) {
        debug("Clearing the media controls failed");
    }
    _n->release(updater);
}

}  // namespace smtc
