// The single-instance lock and the local channel that carries a list of texts
// from a second start of the program to the copy that already runs.
//
// One channel per signed-in user: the name holds the login name, and on Linux
// both the lock and the socket live in the user's private runtime folder, and
// each end checks that the other runs as the same user. The channel gives the
// texts no meaning; the receiver does.
//
// Wire format: the items joined by "\n", UTF-8, no header and no answer; the
// payload ends when the client disconnects (or the server's guard runs out).
#pragma once

#include "core/handover.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace ipc {

inline constexpr const char IPC_PREFIX[] = "ORVO-IPC-";
inline constexpr int USER_PART_MAX_CHARS = 64;
inline constexpr const char LOCK_FILE_NAME[] = "ORVO.lock";
inline constexpr int LOCK_WAIT_MS = 100;

// Server: a connection is finished this long after it was taken up at the latest.
inline constexpr int GUARD_MS = 15000;
// Server: a message that grows past this many bytes is dropped with its
// connection. A hand-over carries the paths of one command line, which the
// system keeps to a few megabytes.
inline constexpr qsizetype MAX_MESSAGE_BYTES = qsizetype(64) * 1024 * 1024;
// Client waits.
inline constexpr int CONNECT_WAIT_MS = 500;
inline constexpr int WRITE_WAIT_MS = 3000;
inline constexpr int DISCONNECT_WAIT_MS = 2000;
inline constexpr double RETRY_TIMEOUT_S = 10.0;
inline constexpr double RETRY_INTERVAL_S = 0.25;

// ---- Names and places -------------------------------------------------------

// The signed-in user's login name: the first non-empty of LOGNAME, USER, LNAME
// and USERNAME in `env`; else the account database's name for this user id;
// else the empty text.
QString login_name(const QProcessEnvironment &env);

// "ORVO-IPC-" + the user name with every code point other than an ASCII letter,
// digit, "_", "." or "-" turned into one "_", cut to 64 characters; "user" when
// the name is empty. No value: the signed-in user.
QString make_ipc_name(const std::optional<QString> &user = std::nullopt);

// The signed-in user's channel name, worked out once when the program loads.
extern const QString IPC_NAME;

#ifndef Q_OS_WIN
// True when `path` is a real folder (not a link) owned by `uid` that no one else
// may enter.
bool is_private_dir(const QString &path, unsigned uid);

// The folder for this user's lock and socket: `xdg_runtime_dir` when it is an
// absolute path to a private folder of `uid`; otherwise "ORVO-" + the sanitised
// `user` inside `temp_dir`, created private when missing. No value when neither
// is private to `uid` (someone else took the name).
std::optional<QString> private_runtime_dir(const QString &xdg_runtime_dir, const QString &temp_dir,
                                           const QString &user, unsigned uid);

// The longest path a local socket can be opened on (its address holds at most
// 108 bytes with the final NUL).
inline constexpr qsizetype MAX_SOCKET_PATH_BYTES = 107;
// Where the short socket folder goes when the runtime folder's path is too long.
inline constexpr const char SHORT_SOCKET_BASE[] = "/tmp";

// The folder for the socket of channel `name`: `runtime` when the socket's path
// fits the limit there; otherwise "orvo-ipc-" + `uid` inside `short_base`,
// created private when missing and checked as the runtime folder is. No value
// without a runtime folder, or when the short folder is not private to `uid`.
std::optional<QString> socket_dir(const std::optional<QString> &runtime, const QString &name,
                                  const QString &short_base, unsigned uid);
#endif

// The running user's folder for the lock and the socket (Linux, worked out once),
// or no value when there is none that is safe.
std::optional<QString> runtime_dir();

// Where the lock file lives: the private runtime folder on Linux, the user's
// temporary folder on Windows. No value when there is no safe place.
std::optional<QString> lock_file_path();

// What the local socket is opened on for channel `name`: a full path is used as
// it is; on Linux a bare name goes into the socket folder (socket_dir; Qt's own
// place when there is none).
QString channel_address(const QString &name);

// ---- Peer check --------------------------------------------------------------

// True when the process at the other end of the connected local socket runs as
// this process's user. Always true on Windows, where the pipe's access list
// already admits only this user.
bool peer_is_same_user(qintptr socket_descriptor);

// ---- Payload ---------------------------------------------------------------

// The items joined by "\n" as UTF-8; the empty list gives no bytes.
QByteArray make_payload(const QStringList &items);

// The items of a received payload: bytes that are not well-formed UTF-8 are
// dropped, the text is split at every "\n", and pieces that are empty or only
// white space are dropped; the others stay as they are (not trimmed).
QStringList parse_payload(QByteArrayView payload);

// ---- Client ------------------------------------------------------------------

using Clock = std::function<double()>;        // seconds, never going backwards
using Sleep = std::function<void(double)>;    // pauses for the given seconds

// Calls `try_connect` until it answers true or `timeout_s` has passed: the first
// attempt at once, `interval_s` after every miss, the deadline looked at only
// after an attempt. An exception from `try_connect` is logged and counts as a
// miss. `sleep` and `clock` default to the system's pause and monotonic clock.
// `give_up`, when given, is asked after every miss: true answers false at once.
bool connect_with_retry(const std::function<bool()> &try_connect, double timeout_s = RETRY_TIMEOUT_S,
                        double interval_s = RETRY_INTERVAL_S, const Sleep &sleep = {},
                        const Clock &clock = {}, const std::function<bool()> &give_up = {});

// Hands `paths` to the copy listening on `name`, retrying for `timeout_s`
// with RETRY_INTERVAL_S between the attempts. True when a copy of this user
// took the connection and the payload was handed over; false when none
// answered in time (or `give_up` ended the retries). Blocks; needs no event
// loop. `sleep`, `clock` and `give_up` as for connect_with_retry.
bool send_paths_to_running_instance(const QStringList &paths, const QString &name = IPC_NAME,
                                    double timeout_s = RETRY_TIMEOUT_S, const Sleep &sleep = {},
                                    const Clock &clock = {}, const std::function<bool()> &give_up = {});

// ---- Lock ----------------------------------------------------------------------

enum class LockState {
    Held,           // this process holds the lock: it is the running copy
    HeldElsewhere,  // another copy holds it
    Unavailable,    // the lock file could not be made at all
};

// What a starting copy does after trying the lock.
struct LockPlan {
    bool hand_over = false;             // send the paths over the channel
    double timeout_s = 0.0;             // how long the hand-over may retry
    bool exit_when_unanswered = false;  // exit even when no copy took the paths
};

// Held: run as the primary. HeldElsewhere: hand over (10 s) and exit whatever
// the answer. Unavailable: one attempt at the channel; exit only when a copy
// answered, otherwise run as the primary without the lock, so that a broken
// lock never turns every start into a silent exit.
LockPlan plan_for_lock(LockState state);

class SingleInstanceLock;

// How the hand-over of a second start ended.
enum class HandOver {
    Sent,        // the running copy took the paths
    Unanswered,  // no copy took them in time
    TookOver,    // the running copy ended meanwhile: this one holds the lock now
};

// A second start's hand-over, as `plan` says (plan.hand_over is true). A copy
// whose window has closed takes no more paths but keeps its lock until it has
// ended; while the lock is held elsewhere, it is tried again after every
// missed attempt, and once it is free this copy takes it and runs in that
// copy's place, so that its paths are not lost.
HandOver hand_over_paths(const QStringList &paths, const LockPlan &plan, SingleInstanceLock &lock,
                         const QString &name = IPC_NAME);

// The lock file "ORVO.lock" that makes one copy the running one. Released when
// the object goes away, or earlier by unlock().
class SingleInstanceLock {
public:
    explicit SingleInstanceLock(std::optional<QString> path = lock_file_path());
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    // Tries to take the lock, waiting at most `wait_ms`. A lock left by a
    // process that no longer runs is taken over.
    LockState try_lock(int wait_ms = LOCK_WAIT_MS);
    void unlock();
    bool is_locked() const;
    const std::optional<QString> &path() const { return _path; }

private:
    std::optional<QString> _path;
    std::unique_ptr<QLockFile> _file;
};

// ---- Server ----------------------------------------------------------------------

// The running copy's end of the channel. Lists that arrive before a receiver is
// set wait in arrival order and are replayed by set_receiver.
class SingleInstanceServer : public QObject, public PathListSource {
    Q_OBJECT

public:
    // Does not listen yet. `guard_ms` is how long a connection may stay open.
    explicit SingleInstanceServer(const QString &name, QObject *parent = nullptr, int guard_ms = GUARD_MS);
    ~SingleInstanceServer() override;

    // Removes a stale socket of the same name and listens; false (and logged)
    // when that fails. There is no second try.
    bool listen();
    // Stores `receiver` and hands it every list that waited, oldest first,
    // before returning.
    void set_receiver(Receiver receiver) override;
    // Stops listening for good (the window has closed): a second start then
    // finds no copy to hand its paths to. A list still arriving on a
    // connection taken up before is not delivered (logged).
    void close();

    const QString &name() const { return _name; }
    QLocalServer *server() const { return _server; }
    bool listening() const override { return _listening; }
    // How many lists wait for a receiver.
    qsizetype waiting_lists() const { return _early.size(); }

private:
    void _on_new_connection();
    void _handle_socket(QLocalSocket *sock);
    void _deliver(const QStringList &paths);

    QString _name;
    QLocalServer *_server = nullptr;
    Receiver _receiver;
    QList<QStringList> _early;
    bool _listening = false;
    bool _closed = false;
    int _guard_ms = GUARD_MS;
};

}  // namespace ipc
