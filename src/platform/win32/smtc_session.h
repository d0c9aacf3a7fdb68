// The system media transport controls of one window: the native start
// sequence, the status and the title, and the way out. Every Windows Runtime
// call goes through Native; plain C++ without Qt.
#pragma once

#include "platform/win32/smtc_handler.h"
#include "platform/win32/winrt.h"

#include <memory>
#include <optional>
#include <string_view>

namespace smtc {

// Windows' MediaPlaybackStatus.
inline constexpr std::int32_t STATUS_CLOSED = 0;
inline constexpr std::int32_t STATUS_CHANGING = 1;  // never sent
inline constexpr std::int32_t STATUS_STOPPED = 2;
inline constexpr std::int32_t STATUS_PLAYING = 3;
inline constexpr std::int32_t STATUS_PAUSED = 4;

// Windows' MediaPlaybackType.
inline constexpr std::int32_t TYPE_UNKNOWN = 0;  // never sent
inline constexpr std::int32_t TYPE_MUSIC = 1;
inline constexpr std::int32_t TYPE_VIDEO = 2;

// Slots in the function tables (IUnknown 0-2, IInspectable 3-5, own methods from 6).
inline constexpr int VT_INTEROP_GET_FOR_WINDOW = 6;     // ISystemMediaTransportControlsInterop
inline constexpr int VT_SMTC_PUT_PLAYBACK_STATUS = 7;   // ISystemMediaTransportControls
inline constexpr int VT_SMTC_GET_DISPLAY_UPDATER = 8;
inline constexpr int VT_SMTC_PUT_IS_ENABLED = 11;
inline constexpr int VT_SMTC_PUT_IS_PLAY_ENABLED = 13;
inline constexpr int VT_SMTC_PUT_IS_STOP_ENABLED = 15;
inline constexpr int VT_SMTC_PUT_IS_PAUSE_ENABLED = 17;
inline constexpr int VT_SMTC_PUT_IS_PREVIOUS_ENABLED = 25;
inline constexpr int VT_SMTC_PUT_IS_NEXT_ENABLED = 27;
inline constexpr int VT_SMTC_ADD_BUTTON_PRESSED = 32;
inline constexpr int VT_SMTC_REMOVE_BUTTON_PRESSED = 33;
inline constexpr int VT_UPD_PUT_TYPE = 7;  // ISystemMediaTransportControlsDisplayUpdater
inline constexpr int VT_UPD_GET_MUSIC = 12;
inline constexpr int VT_UPD_GET_VIDEO = 13;
inline constexpr int VT_UPD_CLEAR_ALL = 16;
inline constexpr int VT_UPD_UPDATE = 17;
inline constexpr int VT_MUSIC_PUT_TITLE = 7;  // IMusicDisplayProperties
inline constexpr int VT_VIDEO_PUT_TITLE = 7;  // IVideoDisplayProperties

// The runtime class whose activation factory gives the window interop.
inline constexpr char16_t CONTROLS_CLASS[] = u"Windows.Media.SystemMediaTransportControls";
// RoInitialize's single-threaded apartment.
inline constexpr std::int32_t RO_INIT_SINGLETHREADED = 0;

// The playback status of the window's state word: "playing", "paused",
// "stopped", "closed"; any other word counts as stopped.
std::int32_t status_for(std::string_view state) noexcept;

// One window's controls. Used on one thread (the GUI thread); only the
// handler is reached from Windows' threads.
class Session {
public:
    // Binds the Windows Runtime functions; throws NativeError when it cannot.
    using Loader = std::function<Combase()>;

    Session(Loader loader, ButtonHandler::Sink sink, DebugLog debug);
    // Unregisters the handler and releases the controls when still active,
    // then lets the handler go once no call of Windows is running in it.
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The native start sequence for the window `hwnd`. Throws NativeError at
    // the first step that fails, after releasing whatever it had obtained;
    // steps already taken effect (enabled buttons) stay.
    void start(std::uintptr_t hwnd);
    // Unregisters the handler, disables the controls and releases them, when
    // active. Never throws.
    void stop() noexcept;
    // Never throw; a failure is a debug record. Nothing happens while no
    // controls are held.
    void set_status(std::int32_t status) noexcept;
    void set_track(std::u16string_view title, bool video) noexcept;
    void clear_track() noexcept;

    bool active() const { return _active; }
    bool holds_controls() const { return _smtc != nullptr; }
    std::optional<std::int64_t> token() const { return _token; }
    // The handler object while the holder lives (from the start sequence on).
    void *handler_object() const { return _handler ? _handler->object() : nullptr; }

private:
    void debug(const std::string &message) const noexcept;

    Loader _loader;
    ButtonHandler::Sink _sink;
    DebugLog _debug;

    bool _active = false;
    std::optional<Native> _n;  // made anew by each start attempt
    void *_smtc = nullptr;     // ISystemMediaTransportControls, from GetForWindow until stop
    std::optional<std::int64_t> _token;
    std::unique_ptr<ButtonHandler> _handler;
};

}  // namespace smtc
