/*
 * Lets a second start of the program pass its paths to the copy already running, over a per-user
 * local socket guarded by a lock file. A start tries the lock, plan_for_lock turns the outcome
 * into a plan, and hand_over_paths connects, writes and disconnects, testing the lock again
 * between misses. In the running copy, SingleInstanceServer gives each accepted socket to a
 * ChannelConnection, which gathers bytes until the client leaves or a timer fires, then sends the
 * parsed list to the receiver or a waiting queue. Both ends derive the socket path through
 * channel_address, so they meet only if user name and runtime folder agree.
 */
#include "app/ipc.h"

#include "core/logsetup.h"
#include "core/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace ipc {

namespace {

bool is_name_char(char32_t c)
{
    // Plain ASCII comparisons, so the result does not depend on the locale. "/" is refused, which
    // keeps a sanitised name a single path component behind its prefix.
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'_' ||
           c == U'.' || c == U'-';
}

// The user part of the names: one "_" per code point that is not allowed
// (a character outside the BMP, or a lone surrogate, is one code point).
QString sanitise_user(const QString &user)
{
    QString out;
    const qsizetype n = user.size();
    for (qsizetype i = 0; i < n && out.size() < USER_PART_MAX_CHARS; ++i) {
        const QChar c = user[i];
        // A surrogate pair is consumed as one step; its high half then fails is_name_char and
        // gives a single "_". For example, "O'Neil" followed by one emoji becomes "O_Neil_". The
        // length limit counts output characters, not input ones.
        if (c.isHighSurrogate() && i + 1 < n && user[i + 1].isLowSurrogate())
            ++i;
        out.append(is_name_char(c.unicode()) ? c : QChar(u'_'));
    }
    return out.isEmpty() ? QStringLiteral("user") : out;
}

bool is_blank(QStringView piece)
{
    return text::strip(piece).isEmpty();
}

double system_clock_seconds()
{
    using namespace std::chrono;
    // The steady clock keeps a deadline valid when the wall clock is set forwards or back. Only
    // differences between two readings mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void system_sleep(double seconds)
{
    // Written as a negated comparison because every comparison with NaN is false; `seconds <= 0.0`
    // would let NaN through to the sleep.
    if (!(seconds > 0.0))
        return;  // also NaN
    // The cap of 60 seconds also keeps a huge or infinite value from overflowing when it is
    // converted to the clock's integer ticks.
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, 60.0)));
}

// Neutral value for a non-finite or negative number of seconds.
double checked_seconds(double seconds)
{
    // Infinity becomes 0 as well, so an infinite timeout means a single attempt, not endless
    // retries.
    return std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
}

#ifndef Q_OS_WIN
QString account_name(uid_t uid)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no fixed limit, hence the fallback size. The strings in
    // `entry` point into this buffer, so the name must be copied out before the function returns.
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // A user id without an account entry is not an error for getpwuid_r: it returns 0 and leaves
    // `found` null, so both have to be tested.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr)
        return {};
    return QFile::decodeName(found->pw_name);
}

std::optional<uid_t> peer_uid(qintptr socket_descriptor)
{
    if (socket_descriptor < 0)
        return std::nullopt;
    ucred cred{};
    socklen_t length = sizeof cred;
    // The kernel supplies these credentials, so the peer cannot state another user id through its
    // payload. A result of unexpected size counts as unknown.
    if (getsockopt(int(socket_descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
        length != sizeof cred)
        return std::nullopt;
    return cred.uid;
}
#endif

}  // namespace

// ---- Names and places -------------------------------------------------------

QString login_name(const QProcessEnvironment &env)
{
    // The environment wins over the account database. Two starts of one user with different
    // LOGNAME values therefore get different channel names.
    for (const char *variable : {"LOGNAME", "USER", "LNAME", "USERNAME"}) {
        const QString value = env.value(QLatin1String(variable));
        if (!value.isEmpty())
            return value;
    }
#ifndef Q_OS_WIN
    return account_name(getuid());
#else
    return {};
#endif
}

QString make_ipc_name(const std::optional<QString> &user)
{
    // A given but empty name is not replaced by the login name; it goes on to sanitise_user and
    // ends as "user".
    const QString name = user ? *user : login_name(QProcessEnvironment::systemEnvironment());
    return QLatin1String(IPC_PREFIX) + sanitise_user(name);
}

// Set during static initialisation, so later changes to the environment have no effect on it.
// Static initialisers in other source files must not read it, because the order between files is
// not fixed.
const QString IPC_NAME = make_ipc_name();

#ifndef Q_OS_WIN
bool is_private_dir(const QString &path, unsigned uid)
{
    // lstat looks at the link itself, so a symbolic link fails the S_ISDIR test even when it
    // points to a private folder.
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // Any permission bit for group or others disqualifies the folder: 0700 & 077 is 0 and passes,
    // while 0750 & 077 is 050 and fails.
    return S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & 077) == 0;
}

namespace {

// Creates `folder` private (0700) when it is missing; true when it then is a
// private folder of `uid`. `what` names its use in the warnings.
bool make_private_dir(const QString &folder, unsigned uid, const QString &what)
{
    // An existing entry is not a failure here, but it proves nothing either: it may be a link, a
    // file or another user's folder. The check below decides for new and existing folders alike.
    if (mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        logsetup::warning(QStringLiteral("Could not create the folder %1: %2")
                              .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    if (!is_private_dir(folder, uid)) {
        logsetup::warning(QStringLiteral("%1 is not a private folder of this user; %2").arg(folder, what));
        return false;
    }
    return true;
}

}  // namespace

std::optional<QString> private_runtime_dir(const QString &xdg_runtime_dir, const QString &temp_dir,
                                           const QString &user, unsigned uid)
{
    // An unset or relative value goes to the temporary folder without a warning; only an absolute
    // path that fails the check is logged.
    if (!xdg_runtime_dir.isEmpty() && QDir::isAbsolutePath(xdg_runtime_dir)) {
        // The variable is the user's own; a link to the folder is fine, the folder must be private.
        const QString folder = QFileInfo(xdg_runtime_dir).canonicalFilePath();
        // canonicalFilePath resolves links first, since is_private_dir would refuse a link, and
        // gives an empty text when the folder does not exist.
        if (!folder.isEmpty() && is_private_dir(folder, uid))
            return folder;
        logsetup::warning(QStringLiteral("XDG_RUNTIME_DIR %1 is not a private folder of this user; "
                                         "using the temporary folder")
                              .arg(xdg_runtime_dir));
    }
    if (temp_dir.isEmpty())
        return std::nullopt;
    const QString folder = QDir(temp_dir).filePath(QStringLiteral("ORVO-") + sanitise_user(user));
    if (!make_private_dir(folder, uid, QStringLiteral("the single-instance lock is off")))
        return std::nullopt;
    return folder;
}

std::optional<QString> socket_dir(const std::optional<QString> &runtime, const QString &name,
                                  const QString &short_base, unsigned uid)
{
    if (!runtime)
        return std::nullopt;
    // The limit applies to encoded bytes, not characters. "/run/user/1000" (14 bytes), a slash and
    // "ORVO-IPC-ann" (12) make 27 and fit. The longest name from make_ipc_name has 9 + 64 = 73
    // bytes, so a runtime folder of up to 33 bytes fits with any of them: 33 + 1 + 73 = 107.
    if (QFile::encodeName(QDir(*runtime).filePath(name)).size() <= MAX_SOCKET_PATH_BYTES)
        return runtime;
    // A long TMPDIR or XDG_RUNTIME_DIR: a socket there could not be opened.
    const QString folder = QDir(short_base).filePath(QStringLiteral("orvo-ipc-%1").arg(uid));
    // With "/tmp" as base and a ten-digit user id the folder takes 24 bytes, so even a 73-byte
    // name ends at 98 and stays within the limit.
    if (!make_private_dir(folder, uid, QStringLiteral("the single-instance channel cannot start")))
        return std::nullopt;
    return folder;
}
#endif

std::optional<QString> runtime_dir()
{
#ifndef Q_OS_WIN
    // The static keeps the first result for the life of the process, including "no value", so the
    // lock and the socket agree on the folder and its warnings are logged once. The effective user
    // id is used because peer_is_same_user compares against the same one.
    static const std::optional<QString> folder =
        private_runtime_dir(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath(),
                            login_name(QProcessEnvironment::systemEnvironment()), geteuid());
    return folder;
#else
    return std::nullopt;
#endif
}

std::optional<QString> lock_file_path()
{
#ifdef Q_OS_WIN
    return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
        .filePath(QLatin1String(LOCK_FILE_NAME));
#else
    const std::optional<QString> folder = runtime_dir();
    if (!folder)
        return std::nullopt;
    return QDir(*folder).filePath(QLatin1String(LOCK_FILE_NAME));
#endif
}

QString channel_address(const QString &name)
{
#ifdef Q_OS_WIN
    return name;
#else
    if (name.startsWith(u'/'))
        return name;
    // Only runtime_dir is remembered; socket_dir runs on each call and may create the short folder
    // or log a warning again.
    const std::optional<QString> folder =
        socket_dir(runtime_dir(), name, QLatin1String(SHORT_SOCKET_BASE), geteuid());
    return folder ? QDir(*folder).filePath(name) : name;
#endif
}

// ---- Peer check --------------------------------------------------------------

bool peer_is_same_user(qintptr socket_descriptor)
{
#ifdef Q_OS_WIN
    Q_UNUSED(socket_descriptor);
    return true;
#else
    const std::optional<uid_t> uid = peer_uid(socket_descriptor);
    // A peer whose user id cannot be read counts as a stranger.
    return uid && *uid == geteuid();
#endif
}

// ---- Payload ---------------------------------------------------------------

QByteArray make_payload(const QStringList &items)
{
    // The newline is the only separator and is not escaped, so an item must not contain one: the
    // single item "a\nb" would arrive as "a" and "b".
    return items.join(u'\n').toUtf8();
}

QStringList parse_payload(QByteArrayView payload)
{
    // The whole message is decoded at once, so a character whose bytes came in two reads is intact
    // here. The pieces below are views into `decoded`, which must outlive the loop; "a\n\n b "
    // gives "a" and " b ".
    const QString decoded = text::decode_utf8_dropping_invalid(payload);
    QStringList items;
    for (const QStringView piece : QStringView(decoded).split(u'\n')) {
        if (!is_blank(piece))
            items.append(piece.toString());
    }
    return items;
}

// ---- Client ------------------------------------------------------------------

bool connect_with_retry(const std::function<bool()> &try_connect, double timeout_s, double interval_s,
                        const Sleep &sleep, const Clock &clock, const std::function<bool()> &give_up)
{
    // The chosen function is a temporary whose life the reference extends to the end of this call,
    // so an empty default argument is fine.
    const Clock &now = clock ? clock : Clock(system_clock_seconds);
    const Sleep &pause = sleep ? sleep : Sleep(system_sleep);
    const double deadline = now() + checked_seconds(timeout_s);
    const double interval = checked_seconds(interval_s);
    for (;;) {
        // Only the attempt is guarded. An exception from the clock, the pause or `give_up` leaves
        // this function.
        try {
            if (try_connect())
                return true;
        } catch (const std::exception &e) {
            logsetup::error(QStringLiteral("Single-instance connect attempt failed"), QString::fromUtf8(e.what()));
        } catch (...) {
            logsetup::error(QStringLiteral("Single-instance connect attempt failed"),
                            QStringLiteral("unknown error"));
        }
        // `give_up` comes before the deadline so that it is asked even after the last miss;
        // hand_over_paths relies on this to try the lock once more. With attempts that take no
        // time, a timeout of 10 and an interval of 0.25 give attempts at 0, 0.25, ... 10.0, which
        // is 41.
        if ((give_up && give_up()) || now() >= deadline)
            return false;
        pause(interval);
    }
}

bool send_paths_to_running_instance(const QStringList &paths, const QString &name, double timeout_s,
                                    const Sleep &sleep, const Clock &clock, const std::function<bool()> &give_up)
{
    const QByteArray payload = make_payload(paths);
    const QString address = channel_address(name);
    // Lives outside the lambda so that the warning appears once per hand-over, not once per retry.
    bool foreign_logged = false;
    const auto try_once = [&]() {
        // A fresh socket for each attempt, so no state of a failed connection carries over.
        QLocalSocket sock;
        sock.connectToServer(address);
        if (!sock.waitForConnected(CONNECT_WAIT_MS)) {
            sock.abort();
            return false;
        }
        if (!peer_is_same_user(sock.socketDescriptor())) {
            // Someone else listens under our name: hand them nothing.
            if (!foreign_logged) {
                logsetup::warning(QStringLiteral("Single-instance channel %1 belongs to another user; "
                                                 "nothing was sent")
                                      .arg(address));
                foreign_logged = true;
            }
            sock.abort();
            return false;
        }
        // With no paths the connection itself is the message: the server then delivers an empty
        // list.
        if (!payload.isEmpty()) {
            sock.write(payload);
            sock.flush();
            // No event loop needs to run here, so the blocking waits do the socket's sending and
            // closing.
            sock.waitForBytesWritten(WRITE_WAIT_MS);
        }
        // Disconnecting marks the end of the message, as there is no length header. The socket may
        // still be closing with bytes left to send, hence the wait before `sock` is destroyed.
        sock.disconnectFromServer();
        if (sock.state() != QLocalSocket::UnconnectedState)
            sock.waitForDisconnected(DISCONNECT_WAIT_MS);
        return true;
    };
    return connect_with_retry(try_once, timeout_s, RETRY_INTERVAL_S, sleep, clock, give_up);
}

// ---- Lock ----------------------------------------------------------------------

LockPlan plan_for_lock(LockState state)
{
    switch (state) {
    case LockState::Held:
        return {false, 0.0, false};
    case LockState::HeldElsewhere:
        return {true, RETRY_TIMEOUT_S, true};
    case LockState::Unavailable:
        return {true, 0.0, false};
    }
    // Reached only by a value outside the enum; the default plan equals the one for Held.
    return {};
}

HandOver hand_over_paths(const QStringList &paths, const LockPlan &plan, SingleInstanceLock &lock,
                         const QString &name)
{
    bool took_over = false;
    // Only a lock held by another copy comes free; one that cannot be made
    // never does (and is not tried again once that is known, and logged).
    bool lock_broken = !plan.exit_when_unanswered;
    const auto running_copy_ended = [&] {
        if (lock_broken)
            return false;
        // Tried without waiting, so the pace of the retries stays with connect_with_retry. A
        // success both stops the retries and leaves the lock held in `lock` for the caller.
        const LockState state = lock.try_lock(0);
        lock_broken = state == LockState::Unavailable;
        took_over = state == LockState::Held;
        return took_over;
    };
    if (send_paths_to_running_instance(paths, name, plan.timeout_s, {}, {}, running_copy_ended))
        return HandOver::Sent;
    // Both cases come back as false from the send; `took_over` tells a freed lock from a timeout.
    return took_over ? HandOver::TookOver : HandOver::Unanswered;
}

SingleInstanceLock::SingleInstanceLock(std::optional<QString> path) : _path(std::move(path))
{
    // Without a path `_file` stays null, which try_lock reports as Unavailable and the other
    // methods treat as not locked.
    if (_path)
        _file = std::make_unique<QLockFile>(*_path);
}

// Defined here because the header only declares QLockFile, and the unique_ptr needs the full type
// to delete it. That deletion releases a held lock.
SingleInstanceLock::~SingleInstanceLock() = default;

LockState SingleInstanceLock::try_lock(int wait_ms)
{
    if (!_file) {
        logsetup::warning(QStringLiteral("No safe place for the single-instance lock; running without it"));
        return LockState::Unavailable;
    }
    // A QLockFile must not be locked a second time without unlocking, so a repeated call answers
    // from the present state.
    if (_file->isLocked())
        return LockState::Held;
    // A negative wait would make the lock file wait for ever.
    if (_file->tryLock(std::max(wait_ms, 0)))
        return LockState::Held;
    // This error alone means that another holder exists. Other errors mean the file could not be
    // made, where waiting for a holder to end would be pointless.
    if (_file->error() == QLockFile::LockFailedError)
        return LockState::HeldElsewhere;
    logsetup::warning(QStringLiteral("Could not create the single-instance lock %1 (%2)")
                          .arg(*_path,
                               _file->error() == QLockFile::PermissionError ? QStringLiteral("permission denied")
                                                                            : QStringLiteral("unknown error")));
    return LockState::Unavailable;
}

void SingleInstanceLock::unlock()
{
    if (_file)
        _file->unlock();
}

bool SingleInstanceLock::is_locked() const
{
    return _file && _file->isLocked();
}

// ---- Server ----------------------------------------------------------------------

namespace {

// One accepted connection: owns its socket, the bytes read so far and its
// timers, so nothing that refers to the connection outlives it.
class ChannelConnection final : public QObject {
public:
    using Deliver = std::function<void(const QStringList &)>;

    ChannelConnection(QLocalSocket *socket, int guard_ms, Deliver deliver, QObject *parent)
        : QObject(parent), _socket(socket), _deliver(std::move(deliver))
    {
        // Takes ownership of the socket from the QLocalServer, so it is destroyed together with
        // this connection.
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, &ChannelConnection::read_more);
        connect(socket, &QLocalSocket::disconnected, this, &ChannelConnection::finish);
        // No further disconnected signal will come for a socket that has already ended. The call
        // is deferred so that the receiver does not run inside this constructor.
        if (socket->state() != QLocalSocket::ConnectedState)
            QTimer::singleShot(0, this, &ChannelConnection::finish);  // the client has sent and left
        // The guard counts from acceptance and is not restarted by incoming data. When it fires,
        // what has arrived so far is delivered as the complete message.
        _guard.setSingleShot(true);
        _guard.callOnTimeout(this, &ChannelConnection::finish);
        _guard.start(guard_ms);
    }

    ~ChannelConnection() override
    {
        // The base class deletes the socket after this body, and closing it can emit
        // `disconnected`; without this line that would call finish() on a partly destroyed object.
        if (_socket)
            _socket->disconnect(this);
    }

private:
    void read_more()
    {
        if (!_socket || _done)
            return;
        // Checked before reading, so the excess is not added to the buffer. A total of exactly
        // MAX_MESSAGE_BYTES is still accepted.
        if (_buf.size() + _socket->bytesAvailable() > MAX_MESSAGE_BYTES) {
            drop();
            return;
        }
        _buf += _socket->readAll();
    }

    // A client that sends more than any hand-over: nothing of it is kept or
    // delivered.
    void drop()
    {
        logsetup::warning(QStringLiteral("Single-instance channel dropped a message of more than %1 bytes")
                              .arg(MAX_MESSAGE_BYTES));
        _done = true;
        _guard.stop();
        _buf = QByteArray();  // gives the memory back
        // Cut off before the abort, which would otherwise signal back into this object. Deletion
        // is deferred because the call may come from one of the socket's own signals.
        _socket->disconnect(this);
        _socket->abort();
        deleteLater();
    }

    // Runs once, at whichever comes first: disconnect, the 0 ms timer or the guard.
    void finish()
    {
        if (_done)
            return;
        // Bytes may still sit in the socket when the end is noticed. This last read can also pass
        // the size limit and drop the message, hence the second look at `_done`.
        read_more();
        if (_done)
            return;  // dropped
        _done = true;
        _guard.stop();
        const QStringList items = parse_payload(_buf);
        _buf.clear();
        if (_socket)
            _socket->disconnect(this);
        deleteLater();  // takes the socket with it, which closes it
        // Everything from here on uses locals only, because `this` may be gone before the call
        // returns.
        const Deliver deliver = _deliver;  // the receiver may delete the server, and this with it
        deliver(items);
    }

    QPointer<QLocalSocket> _socket;
    QByteArray _buf;
    bool _done = false;
    QTimer _guard;
    Deliver _deliver;
};

}  // namespace

// A negative guard becomes 0, which ends a connection on the next pass of the event loop.
SingleInstanceServer::SingleInstanceServer(const QString &name, QObject *parent, int guard_ms)
    : QObject(parent), _name(name), _server(new QLocalServer(this)), _guard_ms(std::max(guard_ms, 0))
{
    // Only this user may connect (on Linux the socket also sits in the user's
    // private folder, and each connection's peer is checked).
    _server->setSocketOptions(QLocalServer::UserAccessOption);
}

SingleInstanceServer::~SingleInstanceServer() = default;

bool SingleInstanceServer::listen()
{
    // Removing the socket file does not ask whether someone still listens on it, so the caller
    // should have settled which copy is the running one before calling this.
    const QString address = channel_address(_name);
    // A leftover socket file of a crashed run would make listening fail.
    QLocalServer::removeServer(address);
    _listening = _server->listen(address);
    if (_listening) {
        // A repeated successful call does not connect the slot twice.
        connect(_server, &QLocalServer::newConnection, this, &SingleInstanceServer::_on_new_connection,
                Qt::UniqueConnection);
    } else {
        logsetup::warning(QStringLiteral("Single-instance channel could not start: %1").arg(_server->errorString()));
    }
    return _listening;
}

void SingleInstanceServer::set_receiver(Receiver receiver)
{
    _receiver = std::move(receiver);
    // The queue is emptied before the replay, and the receiver is already stored, so a list
    // arriving while a receiver runs goes straight to it and is not replayed again.
    const QList<QStringList> waiting = std::exchange(_early, {});
    for (const QStringList &paths : waiting)
        _receiver(paths);
}

void SingleInstanceServer::close()
{
    _closed = true;
    _listening = false;
    _server->close();
}

void SingleInstanceServer::_on_new_connection()
{
    // One signal can stand for several waiting connections, so the queue is drained.
    while (_server->hasPendingConnections()) {
        QLocalSocket *sock = _server->nextPendingConnection();
        if (sock == nullptr)
            break;
        _handle_socket(sock);
    }
}

void SingleInstanceServer::_handle_socket(QLocalSocket *sock)
{
    if (!peer_is_same_user(sock->socketDescriptor())) {
        logsetup::warning(QStringLiteral("Single-instance channel refused a connection from another user"));
        sock->abort();
        sock->deleteLater();
        return;
    }
    // The connection is a child of this server and deletes itself when done, so the captured
    // `this` stays valid for as long as the callback can be called.
    new ChannelConnection(sock, _guard_ms, [this](const QStringList &paths) { _deliver(paths); }, this);
}

void SingleInstanceServer::_deliver(const QStringList &paths)
{
    // Tested before the receiver, so that after close() a late list is neither opened nor queued.
    if (_closed) {
        logsetup::warning(QStringLiteral("The window had closed: %1 item(s) handed over were not opened")
                              .arg(paths.size()));
        return;
    }
    if (_receiver)
        _receiver(paths);
    else
        _early.append(paths);
}

}  // namespace ipc
