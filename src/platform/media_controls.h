// What the window asks of the system's media controls (the Windows media
// transport controls, MPRIS on Linux): one interface both implement, so the
// window holds either through the same pointer.
#pragma once

#include <QObject>
#include <QString>

namespace media_controls {

// The track shown by the system: the Windows controls use the title and the
// video flag; MPRIS all of it.
struct Track {
    QString title{};
    bool video = false;
    double length_s = 0.0;  // shown only when above 0
    QString artist{};
    QString art_url{};
    QString album{};
    friend bool operator==(const Track &, const Track &) = default;
};

}  // namespace media_controls

class MediaControls : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Connects to the system for the window `hwnd` (unused off Windows);
    // true when the controls are on.
    virtual bool start(quintptr hwnd) = 0;
    virtual void stop() = 0;
    // "playing", "paused", "stopped" or "closed".
    virtual void set_status(const QString &state) = 0;
    virtual void set_track(const media_controls::Track &track) = 0;
    virtual void clear_track() = 0;
    virtual bool active() const = 0;

signals:
    // A button of the system: "play", "pause", "toggle", "next", "previous"
    // or "stop". May be emitted on a system thread; connect it queued.
    void command(const QString &name);
};
