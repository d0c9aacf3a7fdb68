/*
 * Puts the player on the D-Bus session bus as an MPRIS object and turns the desktop's calls into
 * signals and callbacks. start() registers the object and then a bus name; stop() undoes both and
 * also runs after a failed start and on destruction. set_status() and set_track() store their
 * values and announce them, and the adaptors answer property reads from the same stored values.
 * The free functions hold the conversions that need no bus, and the cover functions keep a scaled
 * picture in a folder private to the user.
 */
#include "platform/mpris.h"

#include "core/logsetup.h"
#include "platform/platform_linux.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

#include <cmath>
#include <limits>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace mpris {

namespace {

void log(logsetup::Level level, const QString &message, const QString &details = {})
{
    logsetup::write(level, message, details, logsetup::LOGGER_MPRIS);
}

// Call this inside a catch block; elsewhere there is no current exception to report.
QString current_error()
{
    return logsetup::error_report(std::current_exception());
}

bool is_private_folder(const QString &path)
{
    struct stat info {};
    // lstat does not follow a link, so a link to a folder fails the directory test below.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // The folder must belong to this user and give group and others no rights at all: 0700 passes,
    // 0750 leaves 050 and does not.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The folder this process made for its cover picture, when it needed one.
QString &own_cover_folder()
{
    static QString folder;
    return folder;
}

constexpr int COVER_SIZE = 512;

}  // namespace

// ---- Rules without the bus ---------------------------------------------------

QString playback_status(const std::optional<QString> &state)
{
    // An empty optional matches neither word and ends up as "Stopped".
    if (state == u"playing")
        return QStringLiteral("Playing");
    if (state == u"paused")
        return QStringLiteral("Paused");
    return QStringLiteral("Stopped");  // "stopped", "closed" and every other word
}

// Cuts off fractions and clamps to the range of qint64, since converting a double outside it is
// undefined: 1.5 gives 1500000, and infinity gives the largest value. NaN has no place in that
// range and becomes 0.
qint64 microseconds(double seconds)
{
    if (std::isnan(seconds))
        return 0;
    const double us = std::trunc(seconds * 1000000.0);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double LIMIT = 9223372036854775808.0;
    if (us >= LIMIT)
        return std::numeric_limits<qint64>::max();
    // -2^63 itself still fits, hence the strict comparison here and >= above.
    if (us < -LIMIT)
        return std::numeric_limits<qint64>::min();
    return qint64(us);
}

QVariantMap metadata(qint64 track_number, const std::optional<QString> &title, bool video,
                     std::optional<double> length_s, const std::optional<QString> &artist,
                     const std::optional<QString> &art_url, const std::optional<QString> &album)
{
    QVariantMap meta;
    // Without a title there is no track to describe, and the map stays empty.
    if (!title || title->isEmpty())
        return meta;
    meta.insert(QStringLiteral("mpris:trackid"), QLatin1String(TRACK_PATH) + QString::number(track_number));
    meta.insert(QStringLiteral("xesam:title"), *title);
    // An unknown or zero length is left out instead of being announced as 0.
    if (length_s && *length_s > 0)
        meta.insert(QStringLiteral("mpris:length"), microseconds(*length_s));
    // MPRIS defines the artist as a list, so the single name is wrapped in one. Videos show
    // neither artist nor album.
    if (artist && !artist->isEmpty() && !video)
        meta.insert(QStringLiteral("xesam:artist"), QStringList{*artist});
    if (album && !album->isEmpty() && !video)
        meta.insert(QStringLiteral("xesam:album"), *album);
    if (art_url && !art_url->isEmpty())
        meta.insert(QStringLiteral("mpris:artUrl"), *art_url);
    return meta;
}

// The plain name is for the first player on the bus. When it is taken, the process id makes a name
// of its own, ending in ".instance4242" for process 4242.
QString bus_name_for(bool taken)
{
    if (!taken)
        return QLatin1String(BUS_NAME);
    return QLatin1String(BUS_NAME) + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
}

// ---- D-Bus typing ------------------------------------------------------------

QVariant _string_list(const QStringList &values)
{
    return QVariant::fromValue(values);
}

QVariant _int64(qint64 value)
{
    return QVariant::fromValue(qlonglong(value));
}

// Gives the values the D-Bus types MPRIS clients expect. A plain QString would travel as a string,
// so the track id is wrapped as an object path; the length goes out as a 64-bit integer and lists
// as string arrays.
QVariantMap _dbus_metadata(const QVariantMap &meta)
{
    QVariantMap out;
    for (auto it = meta.cbegin(); it != meta.cend(); ++it) {
        if (it.key() == u"mpris:trackid")
            out.insert(it.key(), QVariant::fromValue(QDBusObjectPath(it.value().toString())));
        else if (it.key() == u"mpris:length")
            out.insert(it.key(), _int64(it.value().toLongLong()));
        else if (it.value().typeId() == QMetaType::QStringList || it.value().typeId() == QMetaType::QVariantList)
            out.insert(it.key(), _string_list(it.value().toStringList()));
        else
            out.insert(it.key(), it.value());
    }
    return out;
}

// ---- The cover picture -------------------------------------------------------

std::optional<QString> cover_folder(const QProcessEnvironment &environ)
{
    const QString runtime = environ.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        // Links are resolved first because is_private_folder() rejects a link; a folder that does
        // not exist gives an empty path.
        const QString folder = QFileInfo(runtime).canonicalFilePath();
        if (!folder.isEmpty() && is_private_folder(folder))
            return folder;
    }
    // A shared temporary folder gets a folder of our own with a name nobody
    // can guess, made private before anything is written into it.
    QString &own = own_cover_folder();
    // The folder is checked again on each use, so one that has been removed or opened to others
    // since is replaced by a new one.
    if (!own.isEmpty() && is_private_folder(own))
        return own;
    QByteArray pattern = QFile::encodeName(QDir::temp().filePath(QStringLiteral("orvo-cover-XXXXXX")));
    // mkdtemp writes the chosen name into `pattern` itself and creates the folder with mode 0700.
    if (!::mkdtemp(pattern.data())) {
        log(logsetup::Level::Debug, QStringLiteral("Could not make a folder for the cover picture"));
        return std::nullopt;
    }
    own = QFile::decodeName(pattern);
    return own;
}

QString cover_file_name(const QString &source_path)
{
    // The process id keeps two running players apart, and the hash of the source gives another
    // picture another name as a rule. The remainder keeps that part to eight digits at most.
    return QStringLiteral("orvo-cover-%1-%2.png")
        .arg(QCoreApplication::applicationPid())
        .arg(qHash(source_path) % 100000000u);
}

std::optional<QString> save_cover_picture(const QImage &picture, const QString &source_path,
                                          const QProcessEnvironment &environ)
{
    if (picture.isNull())
        return std::nullopt;
    const std::optional<QString> folder = cover_folder(environ);
    if (!folder)
        return std::nullopt;
    const QString path = QDir(*folder).filePath(cover_file_name(source_path));
    // The picture is fitted into the square with its proportions kept: 3000 x 1500 becomes 512 x
    // 256. Smaller pictures are enlarged, so 100 x 100 becomes 512 x 512.
    const QImage scaled = picture.scaled(COVER_SIZE, COVER_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // QSaveFile writes to a link's target: a link under the name goes first.
    if (QFileInfo(path).isSymLink())
        QFile::remove(path);
    QSaveFile file(path);
    // The data goes to a temporary file that commit() renames into place, so a reader of `path`
    // does not meet half a picture. If a step fails, the temporary file is discarded.
    if (!file.open(QIODevice::WriteOnly) || !scaled.save(&file, "PNG") || !file.commit()) {
        log(logsetup::Level::Debug,
            QStringLiteral("Could not write the cover picture %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    return path;
}

void remove_cover_picture(const QString &file)
{
    if (file.isEmpty())
        return;
    QFile::remove(file);
    const QString &own = own_cover_folder();
    // Applies to the folder made by cover_folder(), never to the runtime folder. The stored name
    // stays set; the next cover_folder() call finds the folder gone and makes another.
    if (!own.isEmpty() && QFileInfo(file).absolutePath() == own)
        QDir().rmdir(own);  // only when nothing else is left in it
}

// ---- The exported object and its adaptors -------------------------------------

Exported::Exported(LinuxMediaControls *controls)
    : mc(controls), _root(new RootAdaptor(this)), _player(new PlayerAdaptor(this))
{
}

RootAdaptor::RootAdaptor(Exported *owner) : QDBusAbstractAdaptor(owner), mc(owner->mc)
{
    // Signals of the owner are not relayed to the bus; property changes are sent by hand in
    // LinuxMediaControls::_changed().
    setAutoRelaySignals(false);
}

QString RootAdaptor::Identity() const
{
    return QLatin1String(IDENTITY);
}

QString RootAdaptor::DesktopEntry() const
{
    return QLatin1String(platform_linux::DESKTOP_FILE_ID);
}

QStringList RootAdaptor::SupportedUriSchemes() const
{
    return {QStringLiteral("file")};
}

QStringList RootAdaptor::SupportedMimeTypes() const
{
    return platform_linux::mime_types();
}

void RootAdaptor::Raise()
{
    // The window is not touched here; whoever listens to the signal brings it forward.
    emit mc->raise_requested();
}

PlayerAdaptor::PlayerAdaptor(Exported *owner) : QDBusAbstractAdaptor(owner), mc(owner->mc)
{
    setAutoRelaySignals(false);
}

QString PlayerAdaptor::PlaybackStatus() const
{
    // Reads the stored word at the time of the call, so the answer agrees with the last
    // set_status() even if that came before start().
    return playback_status(mc->state);
}

QVariantMap PlayerAdaptor::Metadata() const
{
    return _dbus_metadata(mc->meta);
}

double PlayerAdaptor::Volume() const
{
    return mc->get_volume();
}

void PlayerAdaptor::setVolume(double value)
{
    mc->set_volume(value);
}

qlonglong PlayerAdaptor::Position() const
{
    // The same conversion as for mpris:length, so clients can compare the two directly.
    return microseconds(mc->get_position());
}

void PlayerAdaptor::Next() { emit mc->command(QStringLiteral("next")); }
void PlayerAdaptor::Previous() { emit mc->command(QStringLiteral("previous")); }
void PlayerAdaptor::Pause() { emit mc->command(QStringLiteral("pause")); }
// The one button without a fixed direction; the receiver of "toggle" decides between playing and
// pausing.
void PlayerAdaptor::PlayPause() { emit mc->command(QStringLiteral("toggle")); }
void PlayerAdaptor::Stop() { emit mc->command(QStringLiteral("stop")); }
void PlayerAdaptor::Play() { emit mc->command(QStringLiteral("play")); }
void PlayerAdaptor::Seek(qlonglong) {}
void PlayerAdaptor::SetPosition(const QDBusObjectPath &, qlonglong) {}
void PlayerAdaptor::OpenUri(const QString &) {}

// ---- LinuxMediaControls --------------------------------------------------------

LinuxMediaControls::LinuxMediaControls(QObject *parent, VolumeGet volume_get, VolumeSet volume_set,
                                       PositionGet position_get)
    : MediaControls(parent),
      _volume_get(std::move(volume_get)),
      _volume_set(std::move(volume_set)),
      _position_get(std::move(position_get))
{
}

LinuxMediaControls::~LinuxMediaControls()
{
    // Takes the object off the bus while the members its adaptors read still exist.
    stop();
}

double LinuxMediaControls::get_volume() const
{
    // With no callback, or one that throws, full volume is reported. Exceptions end here because
    // the call comes from a property read on the bus, with no caller above to handle them.
    if (!_volume_get)
        return 1.0;
    try {
        const double value = _volume_get();
        // There is no upper limit, so amplification above 1.0 is passed on. NaN is tested apart
        // because std::max would not filter it reliably.
        return std::isnan(value) ? 0.0 : std::max(0.0, value);
    } catch (...) {
        return 1.0;
    }
}

void LinuxMediaControls::set_volume(double value)
{
    if (!_volume_set)
        return;
    // The value comes from another program on the bus, so infinity and NaN are turned away before
    // the callback sees them.
    if (!std::isfinite(value)) {
        log(logsetup::Level::Debug, QStringLiteral("MPRIS volume change ignored: not a number"));
        return;
    }
    try {
        _volume_set(std::max(0.0, value));
    } catch (...) {
        log(logsetup::Level::Debug, QStringLiteral("MPRIS volume change failed"), current_error());
    }
}

double LinuxMediaControls::get_position() const
{
    if (!_position_get)
        return 0.0;
    try {
        const double value = _position_get();
        // An infinite position would turn into the largest number of microseconds, so it is
        // reported as 0, like NaN.
        return std::isfinite(value) ? std::max(0.0, value) : 0.0;
    } catch (...) {
        return 0.0;
    }
}

bool LinuxMediaControls::start(quintptr)
{
    if (!platform_linux::is_linux())
        return false;
    // A second call registers nothing again and returns the present state.
    if (_bus)
        return _active;  // already on the bus
    try {
        _start();
    } catch (...) {
        log(logsetup::Level::Warning, QStringLiteral("MPRIS media controls could not start"), current_error());
        // Nothing stays registered, so a later start can try again.
        stop();
        return false;
    }
    _active = true;
    log(logsetup::Level::Info, QStringLiteral("MPRIS media controls on the session bus as %1").arg(bus_name));
    return true;
}

void LinuxMediaControls::_start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        throw std::runtime_error("no D-Bus session bus");
    // Until the registration succeeds the object belongs to this local pointer, so an exception
    // destroys it and leaves _bus and _obj empty.
    auto exported = std::make_unique<Exported>(this);
    // The object is registered before the name, so a client that sees the name appear finds
    // something to talk to.
    if (!bus.registerObject(QLatin1String(OBJECT_PATH), exported.get()))
        throw std::runtime_error("registerObject failed: " + bus.lastError().message().toStdString());
    // Stored before the name is requested, because stop() needs _bus to unregister the object if
    // both names are refused.
    _bus = bus;
    _obj = std::move(exported);
    // The first round tries the plain name, the second the one with the process id.
    for (bool taken : {false, true}) {
        const QString name = bus_name_for(taken);
        if (_bus->registerService(name)) {
            bus_name = name;
            return;
        }
    }
    throw std::runtime_error("registerService failed: " + _bus->lastError().message().toStdString());
}

void LinuxMediaControls::stop()
{
    // The name goes first, then the object, and the object is deleted after both. bus_name is
    // empty when start failed before getting one. Repeated calls find _bus empty and have nothing
    // to unregister.
    if (_bus) {
        try {
            if (!bus_name.isEmpty())
                _bus->unregisterService(bus_name);
            _bus->unregisterObject(QLatin1String(OBJECT_PATH));
        } catch (...) {
            log(logsetup::Level::Debug, QStringLiteral("Stopping MPRIS failed"), current_error());
        }
    }
    _bus.reset();
    _obj.reset();
    bus_name.clear();
    _active = false;
}

void LinuxMediaControls::set_status(const QString &state_word)
{
    // Repeating the same word sends no signal. A new word is stored even without a bus, so a later
    // start() answers with the right status.
    if (state_word == state)
        return;
    state = state_word;
    _changed({{QStringLiteral("PlaybackStatus"), playback_status(state)}});
}

void LinuxMediaControls::set_track(const media_controls::Track &track)
{
    TrackKey key{track.title, track.artist, track.art_url, track.album};
    if (_last_title == key)
        return;
    // The track number follows the title. Artist or cover that arrive later for the same title are
    // announced under the same track id, so clients do not take them for a new track.
    const bool new_track = !_last_title || _last_title->title != track.title;
    _last_title = std::move(key);
    if (new_track)
        ++_track_number;
    meta = metadata(_track_number, track.title, track.video, track.length_s, track.artist, track.art_url,
                    track.album);
    // The metadata is kept in any case; without a bus, converting it for a signal would be wasted
    // work.
    if (_bus)
        _changed({{QStringLiteral("Metadata"), _dbus_metadata(meta)}});
}

void LinuxMediaControls::clear_track()
{
    // Forgetting the key makes the next set_track() count as a new track with a new number, even
    // when the title is the same.
    _last_title.reset();
    meta.clear();
    _changed({{QStringLiteral("Metadata"), QVariantMap()}});
}

void LinuxMediaControls::_changed(const QVariantMap &props)
{
    if (!_bus)
        return;
    try {
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(OBJECT_PATH), QLatin1String(PROPS_IFACE),
                                                         QStringLiteral("PropertiesChanged"));
        // The arguments of PropertiesChanged are the interface, the changed values and the names
        // of properties to read again. The last list is empty because the new values are sent
        // along.
        signal.setArguments({QString::fromLatin1(PLAYER_IFACE), props, QStringList()});
        // A signal has no reply, so success means the message was queued, not that anyone received
        // it. A failure is logged and does not reach the caller.
        if (!_bus->send(signal))
            log(logsetup::Level::Debug, QStringLiteral("PropertiesChanged failed"), _bus->lastError().message());
    } catch (...) {
        log(logsetup::Level::Debug, QStringLiteral("PropertiesChanged failed"), current_error());
    }
}

}  // namespace mpris
