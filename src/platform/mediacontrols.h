// The desktop's media controls as the window sees them: the media keys, the
// system's media panel and the lock screen drive the player through
// `command`, and the window tells them the playback status and the track.
// Windows and Linux each have their own member.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

// What a track shows beyond its title; a member shows what its desktop can.
struct TrackDetails {
    std::optional<double> length_s;
    std::optional<QString> artist;
    std::optional<QString> art_url;  // a "file://" address of a picture
    std::optional<QString> album;
};

class MediaControls : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Connects the controls (to the native window `hwnd` where the desktop
    // needs one); true only when they are connected. After false the object
    // stays inert. Never fails.
    virtual bool start(quintptr hwnd) = 0;
    // Disconnects; safe at any time, any number of times.
    virtual void stop() = 0;
    // "playing", "paused", "stopped" or "closed"; any other word means stopped.
    virtual void set_status(const QString &state) = 0;
    virtual void set_track(const QString &title, bool video = false, const TrackDetails &details = {}) = 0;
    virtual void clear_track() = 0;

signals:
    // "play", "pause", "next", "previous", "stop" (and on Linux "toggle").
    void command(const QString &word);
};
