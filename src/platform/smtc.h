// The Windows system media transport controls of the main window: the media
// keys, the volume pop-up and the lock screen drive the player while another
// window is in front.
//
// A crash inside a native call cannot be caught, so a marker file lies in the
// log folder for exactly as long as the controls are starting; the next run
// finds it and the window switches the feature off.
#pragma once

#include "platform/media_controls.h"
#include "platform/win32/smtc_session.h"

#include <memory>
#include <optional>

namespace smtc {

inline constexpr const char MARKER_NAME[] = "media-controls-starting.flag";
inline constexpr const char MARKER_TEXT[] = "ORVO was starting the Windows media controls.\r\n";

// `folder` (default: the log folder) joined with MARKER_NAME. Creates nothing.
QString marker_path(const std::optional<QString> &folder = std::nullopt);
// True when the marker of an unfinished start is still there; removes it then.
// False when there is none, or when it cannot be removed (a debug record).
bool previous_start_crashed(const std::optional<QString> &folder = std::nullopt);

}  // namespace smtc

class WindowsMediaControls : public MediaControls {
    Q_OBJECT

public:
    // `loader` binds the Windows Runtime functions at each start; the default
    // loads "combase.dll" (and fails off Windows). Touches nothing of Windows.
    explicit WindowsMediaControls(QObject *parent = nullptr, smtc::Session::Loader loader = smtc::load_combase);
    // Unregisters and releases the controls when still active, and waits for
    // a button press in flight before the handler's memory goes.
    ~WindowsMediaControls() override;

    bool start(quintptr hwnd) override;
    void stop() override;
    void set_status(const QString &state) override;
    // Shows the title (as music, or as video); the same title twice in a row
    // is sent once, whatever the video flag. The other fields are not shown on Windows.
    void set_track(const media_controls::Track &track) override;
    void clear_track() override;

    // True from a successful start until stop.
    bool active() const override { return _session->active(); }
    const smtc::Session &session() const { return *_session; }

private:
    std::unique_ptr<smtc::Session> _session;
    std::optional<QString> _last_title;
};
