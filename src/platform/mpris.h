// MPRIS 2 on the D-Bus session bus: the desktop's media keys and media panels
// (GNOME, KDE, playerctl) see the playing file and play, pause, skip and stop
// the player while its window is in the background.
//
// LinuxMediaControls holds what the window hands it (state word, track) and,
// once started, exports one object with the two MPRIS interfaces and
// announces each change of the status or the track at once. Volume and
// position are read on demand through callbacks of the window. Everything
// runs on the GUI thread.
#pragma once

#include "platform/media_controls.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QImage;

namespace mpris {

inline constexpr char BUS_NAME[] = "org.mpris.MediaPlayer2.orvo";
inline constexpr char OBJECT_PATH[] = "/org/mpris/MediaPlayer2";
inline constexpr char ROOT_IFACE[] = "org.mpris.MediaPlayer2";
inline constexpr char PLAYER_IFACE[] = "org.mpris.MediaPlayer2.Player";
inline constexpr char PROPS_IFACE[] = "org.freedesktop.DBus.Properties";
inline constexpr char TRACK_PATH[] = "/org/vantrel/orvo/track/";
inline constexpr char IDENTITY[] = "ORVO";

// ---- Rules without the bus ---------------------------------------------------

// "Playing", "Paused" or "Stopped" for the window's state word ("playing",
// "paused", "stopped", "closed"); any other word, and no word, is "Stopped".
QString playback_status(const std::optional<QString> &state);
// Seconds as microseconds, cut toward zero and held inside the 64-bit range;
// NaN gives 0.
qint64 microseconds(double seconds);
// The MPRIS Metadata of one file as plain values ("mpris:trackid" as text,
// "mpris:length" as qint64, "xesam:artist" as a one-text list); empty without
// a title. Videos never carry an artist or album.
QVariantMap metadata(qint64 track_number, const std::optional<QString> &title, bool video = false,
                     std::optional<double> length_s = std::nullopt, const std::optional<QString> &artist = std::nullopt,
                     const std::optional<QString> &art_url = std::nullopt,
                     const std::optional<QString> &album = std::nullopt);
// BUS_NAME, or when that is taken BUS_NAME + ".instance" + the process id.
QString bus_name_for(bool taken);

// ---- D-Bus typing ------------------------------------------------------------

// A copy of `meta` in D-Bus types: the track id as an object path (o), the
// length as a 64-bit integer (x), lists as string arrays (as).
QVariantMap _dbus_metadata(const QVariantMap &meta);
QVariant _string_list(const QStringList &values);
QVariant _int64(qint64 value);

// ---- The cover picture for the media panel -----------------------------------

// The folder for the picture: XDG_RUNTIME_DIR when it is a private folder of
// this user, else a private folder made once for this process in the
// temporary folder. No value when neither can be had.
std::optional<QString> cover_folder(const QProcessEnvironment &environ = QProcessEnvironment::systemEnvironment());
// "orvo-cover-" + process id + "-" + a hash of the path + ".png".
QString cover_file_name(const QString &source_path);
// Writes `picture`, scaled to fit 512 x 512, as PNG into the cover folder
// (replaced whole through a temporary file) and answers its full path; no
// value for a null picture or when it cannot be written.
std::optional<QString> save_cover_picture(const QImage &picture, const QString &source_path,
                                          const QProcessEnvironment &environ =
                                              QProcessEnvironment::systemEnvironment());
// Deletes a file written by save_cover_picture (and the process's own
// folder with it); errors are ignored.
void remove_cover_picture(const QString &file);

class LinuxMediaControls;
class RootAdaptor;
class PlayerAdaptor;

// The object registered at OBJECT_PATH; it owns both adaptors.
class Exported : public QObject {
    Q_OBJECT
public:
    explicit Exported(LinuxMediaControls *controls);

    LinuxMediaControls *mc;
    RootAdaptor *_root;
    PlayerAdaptor *_player;
};

// org.mpris.MediaPlayer2
class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    explicit RootAdaptor(Exported *owner);

    bool CanQuit() const { return false; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const;
    QString DesktopEntry() const;
    QStringList SupportedUriSchemes() const;
    QStringList SupportedMimeTypes() const;

public slots:
    void Raise();
    void Quit() {}  // ORVO does not quit on request (CanQuit is false)

public:
    LinuxMediaControls *mc;
};

// org.mpris.MediaPlayer2.Player
class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate)
    Q_PROPERTY(double MinimumRate READ MinimumRate)
    Q_PROPERTY(double MaximumRate READ MaximumRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)
public:
    explicit PlayerAdaptor(Exported *owner);

    QString PlaybackStatus() const;
    double Rate() const { return 1.0; }
    double MinimumRate() const { return 1.0; }
    double MaximumRate() const { return 1.0; }
    QVariantMap Metadata() const;
    double Volume() const;
    void setVolume(double value);
    qlonglong Position() const;
    bool CanGoNext() const { return true; }
    bool CanGoPrevious() const { return true; }
    bool CanPlay() const { return true; }
    bool CanPause() const { return true; }
    bool CanSeek() const { return false; }
    bool CanControl() const { return true; }

signals:
    void Seeked(qlonglong position);  // part of the interface; never sent (CanSeek is false)

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // Not supported: they answer and change nothing.
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath &track, qlonglong position);
    void OpenUri(const QString &uri);

public:
    LinuxMediaControls *mc;
};

// The Linux member of the window's media controls. Its `command` carries
// "play", "pause", "toggle", "stop", "next" or "previous".
class LinuxMediaControls : public MediaControls {
    Q_OBJECT
public:
    // The window's volume (1.0 = 100 %) and position (seconds, 0 when nothing
    // plays). A callback may throw: the controls then answer neutrally.
    using VolumeGet = std::function<double()>;
    using VolumeSet = std::function<void(double)>;
    using PositionGet = std::function<double()>;

    explicit LinuxMediaControls(QObject *parent = nullptr, VolumeGet volume_get = {}, VolumeSet volume_set = {},
                                PositionGet position_get = {});
    ~LinuxMediaControls() override;

    // At least 0.0; 1.0 without a source or when it fails.
    double get_volume() const;
    // Hands a volume from the desktop to the window (raised to 0.0 when
    // below); one that is not a finite number changes nothing. Never fails.
    void set_volume(double value);
    // Seconds, at least 0.0; 0.0 without a source, when it fails or gives no
    // finite number.
    double get_position() const;
    // Registers on the session bus; true when the controls are connected.
    // After false nothing stays registered. The window handle is not used.
    bool start(quintptr hwnd) override;
    // Leaves the bus; safe at any time, also repeated and before start.
    void stop() override;
    // "playing", "paused" or "stopped" ("closed" and any other word: stopped).
    void set_status(const QString &state_word) override;
    // The file shown; an unchanged (title, artist, art_url, album) sends
    // nothing. A length of 0 and empty texts count as none.
    void set_track(const media_controls::Track &track) override;
    // No file is shown any more.
    void clear_track() override;
    // True from a successful start until stop.
    bool active() const override { return _active; }

signals:
    // The desktop asks to show the player's window.
    void raise_requested();

public:
    QString state = QStringLiteral("stopped");
    QVariantMap meta;  // plain values, as mpris::metadata builds them
    QString bus_name;

private:
    friend struct LinuxMediaControlsProbe;  // tests

    struct TrackKey {
        QString title;
        QString artist;
        QString art_url;
        QString album;
        bool operator==(const TrackKey &) const = default;
    };

    // The registration steps; throws std::runtime_error with the reason.
    void _start();
    // Sends PropertiesChanged for the player interface while on the bus.
    void _changed(const QVariantMap &props);

    bool _active = false;
    qint64 _track_number = 0;
    std::optional<TrackKey> _last_title;
    std::optional<QDBusConnection> _bus;
    std::unique_ptr<Exported> _obj;
    VolumeGet _volume_get;
    VolumeSet _volume_set;
    PositionGet _position_get;
};

}  // namespace mpris
