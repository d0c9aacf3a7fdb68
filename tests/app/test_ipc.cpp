#include "app/ipc.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

using ipc::SingleInstanceServer;

QString helper_program()
{
    return QStringLiteral(ORVO_IPC_HELPER);
}

// A private temporary folder that plays the user's runtime folder.
struct RuntimeFolder {
    QTemporaryDir dir;
    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QString channel() const { return path(ipc::make_ipc_name(QStringLiteral("tester"))); }
};

// Collects what a server delivers.
struct Inbox {
    QList<QStringList> lists;
    SingleInstanceServer::Receiver receiver()
    {
        return [this](const QStringList &paths) { lists.append(paths); };
    }
    bool wait_for(qsizetype count, int timeout_ms = 10000)
    {
        return QTest::qWaitFor([&] { return lists.size() >= count; }, timeout_ms);
    }
};

bool have_program(const char *name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// Prefix that runs a command as the user "nobody", when this test may do that.
std::optional<QStringList> as_nobody()
{
    if (geteuid() != 0 || !have_program("setpriv") || getpwnam("nobody") == nullptr)
        return std::nullopt;
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                       QStringLiteral("--clear-groups"), QStringLiteral("--")};
}

}  // namespace

// ---- Names ----------------------------------------------------------------------

TEST(IpcName, UserNameRules)
{
    struct Case {
        QString user;
        QString name;
    };
    const Case cases[] = {
        {QStringLiteral("John Doe"), QStringLiteral("ORVO-IPC-John_Doe")},
        {QStringLiteral("first.last-2_x"), QStringLiteral("ORVO-IPC-first.last-2_x")},
        {QString(), QStringLiteral("ORVO-IPC-user")},
        {QString(100, u'a'), QStringLiteral("ORVO-IPC-") + QString(64, u'a')},
        {QStringLiteral("\u00e4\u00f6\u00fc"), QStringLiteral("ORVO-IPC-___")},
        {QStringLiteral("Jos\u00e9 M"), QStringLiteral("ORVO-IPC-Jos__M")},
        // One "_" per code point: a character outside the BMP is one code point.
        {QStringLiteral("a\U0001F600b"), QStringLiteral("ORVO-IPC-a_b")},
        {QString::fromUtf16(u"x\xd800y"), QStringLiteral("ORVO-IPC-x_y")},  // lone surrogate
        {QStringLiteral("DOMAIN\\user/x:y"), QStringLiteral("ORVO-IPC-DOMAIN_user_x_y")},
        // 64 characters are counted after the replacement.
        {QString(70, QChar(0x00e9)), QStringLiteral("ORVO-IPC-") + QString(64, u'_')},
        {QString(63, u'a') + QStringLiteral("\U0001F600\U0001F600"), QStringLiteral("ORVO-IPC-") + QString(63, u'a') + u'_'},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ipc::make_ipc_name(c.user), c.name) << c.user.toStdString();
    EXPECT_LE(ipc::make_ipc_name(QString(500, u'z')).size(), 73);
    EXPECT_TRUE(ipc::IPC_NAME.startsWith(QLatin1String("ORVO-IPC-")));
}

TEST(IpcName, LoginNameFromEnvironmentThenAccount)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("LOGNAME"), QString());
    env.insert(QStringLiteral("USER"), QString());
    env.insert(QStringLiteral("LNAME"), QStringLiteral("lname"));
    env.insert(QStringLiteral("USERNAME"), QStringLiteral("username"));
    EXPECT_EQ(ipc::login_name(env), u"lname");
    env.insert(QStringLiteral("USER"), QStringLiteral("bob"));
    EXPECT_EQ(ipc::login_name(env), u"bob");
    env.insert(QStringLiteral("LOGNAME"), QStringLiteral("alice"));
    EXPECT_EQ(ipc::login_name(env), u"alice");

    // Nothing set: the account database's name for this user id.
    const passwd *account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(ipc::login_name(QProcessEnvironment()), QString::fromLocal8Bit(account->pw_name));
}

// ---- Places ----------------------------------------------------------------------

TEST(IpcRuntimeFolder, PrivateRuntimeFolderOrOwnFolderInTemp)
{
    const unsigned me = geteuid();
    QTemporaryDir xdg;
    QTemporaryDir temp;
    ASSERT_TRUE(xdg.isValid() && temp.isValid());
    const QString fallback = QDir(temp.path()).filePath(QStringLiteral("ORVO-J_rg"));

    // A private runtime folder is used as it is.
    ASSERT_TRUE(QFile::setPermissions(xdg.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
    EXPECT_EQ(ipc::private_runtime_dir(xdg.path(), temp.path(), QStringLiteral("J\u00f6rg"), me), xdg.path());
    EXPECT_FALSE(QFileInfo::exists(fallback));

    // Unset, relative, missing or open to others: the user's own folder in the temporary folder.
    chmod(QFile::encodeName(xdg.path()).constData(), 0755);
    for (const QString &value : {QString(), QStringLiteral("run/user/0"), xdg.path() + QStringLiteral("/gone"),
                                 xdg.path()}) {
        EXPECT_EQ(ipc::private_runtime_dir(value, temp.path(), QStringLiteral("J\u00f6rg"), me), fallback)
            << value.toStdString();
        struct stat info {};
        ASSERT_EQ(lstat(QFile::encodeName(fallback).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, me);
    }
    // A folder of another user is never private to us.
    EXPECT_EQ(ipc::private_runtime_dir(QString(), temp.path(), QStringLiteral("J\u00f6rg"), me + 1), std::nullopt);
}

TEST(IpcRuntimeFolder, TakenFallbackNamesAreRefused)
{
    const unsigned me = geteuid();
    QTemporaryDir temp;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(temp.isValid() && elsewhere.isValid());
    const QDir tmp(temp.path());

    // A file, a link to a private folder, and a folder open to others under the name.
    QFile file(tmp.filePath(QStringLiteral("ORVO-file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(elsewhere.path(), tmp.filePath(QStringLiteral("ORVO-link"))));
    ASSERT_TRUE(tmp.mkdir(QStringLiteral("ORVO-open")));
    chmod(QFile::encodeName(tmp.filePath(QStringLiteral("ORVO-open"))).constData(), 0777);
    for (const char *user : {"file", "link", "open"})
        EXPECT_EQ(ipc::private_runtime_dir(QString(), temp.path(), QString::fromLatin1(user), me), std::nullopt)
            << user;

    // A folder that someone else made under our name.
    if (geteuid() == 0) {
        const passwd *nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        const QString squatted = tmp.filePath(QStringLiteral("ORVO-victim"));
        ASSERT_TRUE(tmp.mkdir(QStringLiteral("ORVO-victim")));
        chmod(QFile::encodeName(squatted).constData(), 0700);
        ASSERT_EQ(chown(QFile::encodeName(squatted).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        EXPECT_EQ(ipc::private_runtime_dir(QString(), temp.path(), QStringLiteral("victim"), me), std::nullopt);
        EXPECT_TRUE(ipc::is_private_dir(squatted, nobody->pw_uid));
    }
}

TEST(IpcRuntimeFolder, SocketPathStaysWithinTheLimit)
{
    const unsigned me = geteuid();
    // A short folder of its own, whatever TMPDIR names: the shortest case
    // needs a base path of at most 25 bytes.
    QTemporaryDir base(QStringLiteral("/tmp/orvo-ipc-XXXXXX"));
    ASSERT_TRUE(base.isValid());
    const QString name = ipc::make_ipc_name(QString(64, u'u'));  // the longest name: 73 characters
    const QString short_folder = QDir(base.path()).filePath(QStringLiteral("orvo-ipc-%1").arg(me));
    // A runtime folder whose socket path has exactly `length` bytes.
    const auto runtime_for = [&](int length) {
        const int pad = length - int(base.path().size()) - 2 - int(name.size());
        return base.path() + u'/' + QString(pad, u'r');
    };
    EXPECT_EQ(ipc::socket_dir(std::nullopt, name, base.path(), me), std::nullopt);
    struct Case {
        int socket_path_bytes;
        bool in_runtime;
    };
    for (const Case c : {Case{100, true}, Case{107, true}, Case{108, false}, Case{200, false}}) {
        const QString runtime = runtime_for(c.socket_path_bytes);
        ASSERT_EQ(QFile::encodeName(QDir(runtime).filePath(name)).size(), c.socket_path_bytes);
        const std::optional<QString> folder = ipc::socket_dir(runtime, name, base.path(), me);
        EXPECT_EQ(folder, c.in_runtime ? runtime : short_folder) << c.socket_path_bytes;
    }
    struct stat info {};
    ASSERT_EQ(lstat(QFile::encodeName(short_folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The short folder is checked like the runtime folder: not private, no socket.
    chmod(QFile::encodeName(short_folder).constData(), 0755);
    EXPECT_EQ(ipc::socket_dir(runtime_for(200), name, base.path(), me), std::nullopt);
    EXPECT_EQ(ipc::socket_dir(runtime_for(200), name, base.path(), me + 1), std::nullopt);
}

TEST(IpcRuntimeFolder, FullPathsAreUsedAsTheyAre)
{
    EXPECT_EQ(ipc::channel_address(QStringLiteral("/some/where/ORVO-IPC-x")), u"/some/where/ORVO-IPC-x");
    const QString bare = ipc::channel_address(QStringLiteral("ORVO-IPC-x"));
    EXPECT_TRUE(bare.endsWith(QLatin1String("/ORVO-IPC-x")) || bare == u"ORVO-IPC-x") << bare.toStdString();
}

// ---- Payload ----------------------------------------------------------------------

TEST(IpcPayload, ItemsOfAPayload)
{
    struct Case {
        QByteArray payload;
        QStringList items;
    };
    const Case cases[] = {
        {QByteArray("a\n\nb\n"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QByteArray("  spaced  \n\tb"), {QStringLiteral("  spaced  "), QStringLiteral("\tb")}},
        {QByteArray("a\r\nb\r\nc"), {QStringLiteral("a\r"), QStringLiteral("b\r"), QStringLiteral("c")}},
        {QByteArray("\n \n\t\n\r\n\x1f\n"), {}},
        {QByteArray(), {}},
        {QByteArray("--add\n/x/y.flac"), {QStringLiteral("--add"), QStringLiteral("/x/y.flac")}},
        // Bytes that are not well-formed UTF-8 are dropped, valid text around them stays.
        {QByteArray("\xff" "a\xc3"), {QStringLiteral("a")}},
        {QByteArray("\xe2\x82" "A\xe2\x82\xac"), {QStringLiteral("A\u20ac")}},
        {QByteArray("\xc0\xaf" "b\xed\xa0\x80" "c\xf4\x90\x80\x80" "d"), {QStringLiteral("bcd")}},
        {QByteArray("\xf0\x9f\x98\x80\n\x80\x80\n"), {QStringLiteral("\U0001F600")}},
        {QByteArray("caf\xc3\xa9\n\xf0\x9f\x98"), {QStringLiteral("caf\u00e9")}},  // cut at the end
    };
    for (const Case &c : cases)
        EXPECT_EQ(ipc::parse_payload(c.payload), c.items) << c.payload.toHex().toStdString();
}

TEST(IpcPayload, ItemsJoinedAsUtf8)
{
    EXPECT_EQ(ipc::make_payload({}), QByteArray());
    EXPECT_EQ(ipc::make_payload({QStringLiteral("--add"), QStringLiteral("/m/\u00e9 x")}),
              QByteArray("--add\n/m/\xc3\xa9 x"));
    // An item holding a line feed arrives as two.
    EXPECT_EQ(ipc::parse_payload(ipc::make_payload({QStringLiteral("a\nb")})),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// ---- Waits -----------------------------------------------------------------------

// ---- The waits, where the channel and the lock use them ------------------------

namespace {

// A listening socket under `path` that never takes up a connection; with a
// queue of one, the first client fills it.
class DeafListener {
public:
    explicit DeafListener(const QString &path, int queue)
    {
        _fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (_fd < 0 || std::size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        ok = bind(_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(_fd, queue) == 0;
    }
    ~DeafListener()
    {
        if (_fd >= 0)
            close(_fd);
    }
    DeafListener(const DeafListener &) = delete;
    DeafListener &operator=(const DeafListener &) = delete;
    bool ok = false;

private:
    int _fd = -1;
};

// A hand-over of `paths`, and how long it took.
struct TimedHandOver {
    bool answered = false;
    qint64 ms = 0;
};

TimedHandOver hand_over(const QStringList &paths, const QString &channel, double timeout_s)
{
    QElapsedTimer timer;
    timer.start();
    const bool answered = ipc::send_paths_to_running_instance(paths, channel, timeout_s);
    return {answered, timer.elapsed()};
}

}  // namespace

TEST(IpcWaits, AConnectionAttemptWaitsHalfASecond)
{
    RuntimeFolder runtime;
    DeafListener full(runtime.channel(), 0);
    ASSERT_TRUE(full.ok);
    QLocalSocket first;  // waits in the queue, never taken up
    first.connectToServer(runtime.channel());
    ASSERT_TRUE(first.waitForConnected(1000));
    // One attempt, no retry: it waits for the full queue in vain.
    const TimedHandOver sent = hand_over({QStringLiteral("/a")}, runtime.channel(), 0.0);
    EXPECT_FALSE(sent.answered);
    EXPECT_GE(sent.ms, 495);
    EXPECT_LT(sent.ms, 3000);
}

TEST(IpcWaits, AReceiverThatNeverReadsHoldsTheSenderForTheWriteAndTheDisconnectWaits)
{
    RuntimeFolder runtime;
    DeafListener deaf(runtime.channel(), 1);
    ASSERT_TRUE(deaf.ok);
    // More than the socket holds: the rest waits 3 s to be written, then the
    // disconnect 2 s for it; the hand-over counts as made.
    const QStringList many(20000, QStringLiteral("/music/a folder of its own/a long file name.flac"));
    const TimedHandOver sent = hand_over(many, runtime.channel(), 0.0);
    EXPECT_TRUE(sent.answered);
    EXPECT_GE(sent.ms, 4990);
    EXPECT_LT(sent.ms, 12000);
}

TEST(IpcWaits, AttemptsComeAQuarterOfASecondApart)
{
    RuntimeFolder runtime;
    // Nobody listens; the pauses go by on the test's clock.
    double now = 0.0;
    QList<double> pauses;
    const bool answered = ipc::send_paths_to_running_instance(
        {QStringLiteral("/a")}, runtime.channel(), 1.0,
        [&](double s) {
            pauses.append(s);
            now += s;
        },
        [&] { return now; });
    EXPECT_FALSE(answered);
    EXPECT_EQ(pauses, (QList<double>{0.25, 0.25, 0.25, 0.25}));
}

TEST(IpcWaits, AStartWaitsATenthOfASecondForTheLock)
{
    RuntimeFolder runtime;
    const QString path = runtime.path(QLatin1String(ipc::LOCK_FILE_NAME));
    ipc::SingleInstanceLock holder(path);
    ASSERT_EQ(holder.try_lock(), ipc::LockState::Held);
    ipc::SingleInstanceLock starting(path);
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(starting.try_lock(), ipc::LockState::HeldElsewhere);
    EXPECT_GE(took.elapsed(), 95);
    // Far above the wait, out of a slow machine's reach: a wait of seconds,
    // or one without an end, still shows.
    EXPECT_LT(took.elapsed(), 2000);
}

TEST(IpcWaits, TheRunningCopyFinishesASilentConnectionAfter15Seconds)
{
    RuntimeFolder runtime;
    SingleInstanceServer server(runtime.channel());
    ASSERT_TRUE(server.listen());
    Inbox inbox;
    server.set_receiver(inbox.receiver());
    QLocalSocket client;
    QElapsedTimer since_connect;
    since_connect.start();
    client.connectToServer(runtime.channel());
    ASSERT_TRUE(client.waitForConnected(1000));
    client.write("/a");
    client.flush();
    // The client never leaves; a coarse timer may fire up to 5 % early.
    ASSERT_TRUE(inbox.wait_for(1, 60000));
    EXPECT_GE(since_connect.elapsed(), 14250);
    EXPECT_EQ(inbox.lists[0], QStringList{QStringLiteral("/a")});
}

// ---- Retry loop ---------------------------------------------------------------

TEST(IpcRetry, AttemptsFollowTheClock)
{
    double now = 100.0;
    QList<double> attempts;
    const auto sleep = [&](double s) { now += s; };
    const auto clock = [&] { return now; };

    const bool answered = ipc::connect_with_retry(
        [&] {
            attempts.append(now - 100.0);
            return false;
        },
        1.0, 0.25, sleep, clock);
    EXPECT_FALSE(answered);
    EXPECT_EQ(attempts, (QList<double>{0.0, 0.25, 0.5, 0.75, 1.0}));

    // Success ends the loop at once; an exception is a miss and is retried.
    int calls = 0;
    EXPECT_TRUE(ipc::connect_with_retry(
        [&] {
            if (++calls == 1)
                throw std::runtime_error("socket trouble");
            return true;
        },
        1.0, 0.25, sleep, clock));
    EXPECT_EQ(calls, 2);

    // A deadline that is already over still gets one attempt; a broken number is no time at all.
    for (double timeout : {0.0, -3.0, std::nan(""), -std::numeric_limits<double>::infinity()}) {
        calls = 0;
        EXPECT_FALSE(ipc::connect_with_retry([&] { return ++calls < 0; }, timeout, 0.25, sleep, clock));
        EXPECT_EQ(calls, 1) << timeout;
    }
}

TEST(IpcRetry, GivingUpEndsTheAttemptsAtOnce)
{
    // Asked after each miss, before the deadline and the pause.
    double now = 0.0;
    int attempts = 0;
    int asked = 0;
    QList<double> pauses;
    const bool answered = ipc::connect_with_retry([&] { return ++attempts < 0; }, 10.0, 0.25,
                                                  [&](double s) {
                                                      pauses.append(s);
                                                      now += s;
                                                  },
                                                  [&] { return now; }, [&] { return ++asked == 3; });
    EXPECT_FALSE(answered);
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(pauses, (QList<double>{0.25, 0.25}));
}

TEST(IpcRetry, NoRunningCopyIsNoAnswer)
{
    RuntimeFolder runtime;
    EXPECT_FALSE(ipc::send_paths_to_running_instance({QStringLiteral("/a")}, runtime.channel(), 0.3));
}

// ---- Server -----------------------------------------------------------------

TEST(IpcServer, EarlyListsWaitInOrderUntilAReceiverComes)
{
    RuntimeFolder runtime;
    SingleInstanceServer server(runtime.channel());
    EXPECT_FALSE(server.listening());
    ASSERT_TRUE(server.listen());
    EXPECT_TRUE(server.listening());

    // Each client has sent and left before the server takes up its connection.
    const QStringList first{QStringLiteral("/music/a.flac"), QStringLiteral("--add")};
    const QStringList second{QStringLiteral("/music/b c.mp3")};
    ASSERT_TRUE(ipc::send_paths_to_running_instance(first, runtime.channel(), 1.0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.waiting_lists() == 1; }, 5000));
    ASSERT_TRUE(ipc::send_paths_to_running_instance(second, runtime.channel(), 1.0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.waiting_lists() == 2; }, 5000));
    ASSERT_TRUE(ipc::send_paths_to_running_instance({}, runtime.channel(), 1.0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.waiting_lists() == 3; }, 5000));

    Inbox inbox;
    server.set_receiver(inbox.receiver());
    // Replayed inside set_receiver, oldest first.
    ASSERT_EQ(inbox.lists.size(), 3);
    EXPECT_EQ(server.waiting_lists(), 0);
    EXPECT_EQ(inbox.lists[0], first);
    EXPECT_EQ(inbox.lists[1], second);
    EXPECT_EQ(inbox.lists[2], QStringList());

    // Later lists go straight to the receiver.
    ASSERT_TRUE(ipc::send_paths_to_running_instance({QStringLiteral("later")}, runtime.channel(), 1.0));
    ASSERT_TRUE(inbox.wait_for(4));
    EXPECT_EQ(inbox.lists[3], QStringList{QStringLiteral("later")});
}

TEST(IpcServer, StaleSocketOfACrashedRunIsReplaced)
{
    RuntimeFolder runtime;
    {
        // A socket file that nobody listens on any more.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(runtime.channel());
        ASSERT_LT(std::size_t(path.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        close(fd);
        ASSERT_TRUE(QFileInfo::exists(runtime.channel()));
    }
    SingleInstanceServer server(runtime.channel());
    ASSERT_TRUE(server.listen());
    Inbox inbox;
    server.set_receiver(inbox.receiver());
    ASSERT_TRUE(ipc::send_paths_to_running_instance({QStringLiteral("x")}, runtime.channel(), 1.0));
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.lists[0], QStringList{QStringLiteral("x")});
}

TEST(IpcServer, ListeningFailureIsReported)
{
    QTemporaryDir temp;
    const QString inside_a_file = QDir(temp.path()).filePath(QStringLiteral("file/ORVO-IPC-x"));
    QFile file(QDir(temp.path()).filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    SingleInstanceServer server(inside_a_file);
    EXPECT_FALSE(server.listen());
    EXPECT_FALSE(server.listening());
}

TEST(IpcServer, ClientThatNeverLeavesIsCutByTheGuard)
{
    RuntimeFolder runtime;
    SingleInstanceServer server(runtime.channel(), nullptr, 300);
    ASSERT_TRUE(server.listen());
    Inbox inbox;
    server.set_receiver(inbox.receiver());

    QLocalSocket client;
    client.connectToServer(runtime.channel());
    ASSERT_TRUE(client.waitForConnected(1000));
    client.write("/a\n/b");
    client.flush();
    // The client never disconnects: the guard finishes the connection with what it sent.
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.lists[0], (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, 5000));
    // Nothing of the connection is left behind.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.findChildren<QLocalSocket *>().isEmpty(); }, 5000));
}

TEST(IpcServer, ServerGoingAwayWithOpenConnectionsIsSafe)
{
    RuntimeFolder runtime;
    QLocalSocket client;
    Inbox inbox;
    {
        SingleInstanceServer server(runtime.channel(), nullptr, 100);
        ASSERT_TRUE(server.listen());
        server.set_receiver(inbox.receiver());
        client.connectToServer(runtime.channel());
        ASSERT_TRUE(client.waitForConnected(1000));
        client.write("/pending");
        client.flush();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.findChildren<QLocalSocket *>().isEmpty(); }, 5000));
    }
    // The guard timers went with their connections: nothing fires into freed memory.
    QTest::qWait(300);
    EXPECT_TRUE(inbox.lists.isEmpty());
}

TEST(IpcServer, AClosedChannelTakesNoMoreLists)
{
    RuntimeFolder runtime;
    SingleInstanceServer server(runtime.channel());
    ASSERT_TRUE(server.listen());
    Inbox inbox;
    server.set_receiver(inbox.receiver());
    // A client taken up before the close, whose list ends after it.
    QLocalSocket client;
    client.connectToServer(runtime.channel());
    ASSERT_TRUE(client.waitForConnected(1000));
    client.write("/during-the-close");
    client.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.findChildren<QLocalSocket *>().isEmpty(); }, 5000));

    testsupport::LogCapture log;
    server.close();
    EXPECT_FALSE(server.listening());
    client.disconnectFromServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.text().contains("were not opened"); }, 5000));
    EXPECT_TRUE(log.text().contains("WARNING The window had closed: 1 item(s) handed over were not opened"))
        << log.text().toStdString();
    // A later start finds no copy to hand its paths to.
    EXPECT_FALSE(ipc::send_paths_to_running_instance({QStringLiteral("/late")}, runtime.channel(), 0.0));
    QTest::qWait(100);
    EXPECT_TRUE(inbox.lists.isEmpty());
}

// ---- Lock --------------------------------------------------------------------

TEST(IpcLock, OneHolderAtATime)
{
    RuntimeFolder runtime;
    const QString path = runtime.path(QLatin1String(ipc::LOCK_FILE_NAME));
    ipc::SingleInstanceLock first(path);
    ipc::SingleInstanceLock second(path);
    EXPECT_EQ(first.try_lock(), ipc::LockState::Held);
    EXPECT_TRUE(first.is_locked());
    EXPECT_EQ(second.try_lock(), ipc::LockState::HeldElsewhere);
    EXPECT_FALSE(second.is_locked());
    first.unlock();
    EXPECT_EQ(second.try_lock(0), ipc::LockState::Held);
    EXPECT_EQ(second.try_lock(-1), ipc::LockState::Held);  // already ours; a negative wait never blocks
}

TEST(IpcLock, LockThatCannotBeMadeIsUnavailable)
{
    QTemporaryDir temp;
    QFile file(QDir(temp.path()).filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ipc::SingleInstanceLock under_a_file(file.fileName() + QStringLiteral("/ORVO.lock"));
    EXPECT_EQ(under_a_file.try_lock(), ipc::LockState::Unavailable);
    ipc::SingleInstanceLock nowhere(std::nullopt);
    EXPECT_EQ(nowhere.try_lock(), ipc::LockState::Unavailable);
    EXPECT_FALSE(nowhere.is_locked());
}

TEST(IpcLock, WhatAStartDoesAfterTheLock)
{
    struct Case {
        ipc::LockState state;
        bool hand_over;
        double timeout_s;
        bool exit_when_unanswered;
    };
    const Case cases[] = {
        {ipc::LockState::Held, false, 0.0, false},
        {ipc::LockState::HeldElsewhere, true, 10.0, true},
        {ipc::LockState::Unavailable, true, 0.0, false},
    };
    for (const Case &c : cases) {
        const ipc::LockPlan plan = ipc::plan_for_lock(c.state);
        EXPECT_EQ(plan.hand_over, c.hand_over);
        EXPECT_EQ(plan.timeout_s, c.timeout_s);
        EXPECT_EQ(plan.exit_when_unanswered, c.exit_when_unanswered);
    }
}

// ---- Two real processes ---------------------------------------------------------

namespace {

// One run of the helper program: a starting copy in its own process.
class Copy {
public:
    Copy(const QProcessEnvironment &env, const QStringList &args)
    {
        _process.setProcessEnvironment(env);
        _process.start(helper_program(), args);
    }
    ~Copy()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
    // Waits until the copy printed `line`; false when it ended or took too long.
    bool wait_for_line(const QString &line, int timeout_ms = 15000)
    {
        const auto seen = [&] {
            _out += QString::fromUtf8(_process.readAllStandardOutput());
            return lines().contains(line);
        };
        return QTest::qWaitFor([&] { return seen() || _process.state() == QProcess::NotRunning; }, timeout_ms) &&
               seen();
    }
    int finish(int timeout_ms = 15000)
    {
        if (_process.state() != QProcess::NotRunning && !_process.waitForFinished(timeout_ms))
            return -1;
        _out += QString::fromUtf8(_process.readAllStandardOutput());
        return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
    }
    void kill()
    {
        _process.kill();
        _process.waitForFinished(5000);
    }
    QStringList lines() const { return _out.split(u'\n', Qt::SkipEmptyParts); }

private:
    QProcess _process;
    QString _out;
};

QProcessEnvironment environment_with_runtime(const QString &runtime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("LOGNAME"), QStringLiteral("tester"));
    return env;
}

}  // namespace

TEST(IpcProcesses, SecondStartHandsItsPathsToTheFirst)
{
    RuntimeFolder runtime;
    const QProcessEnvironment env = environment_with_runtime(runtime.dir.path());

    Copy first(env, {QStringLiteral("2")});
    ASSERT_TRUE(first.wait_for_line(QStringLiteral("listening 1"))) << first.lines().join(u'|').toStdString();
    EXPECT_EQ(first.lines().first(), u"lock held");
    // Lock and socket sit in the runtime folder.
    EXPECT_TRUE(QFileInfo::exists(runtime.path(QStringLiteral("ORVO.lock"))));
    EXPECT_TRUE(QFileInfo::exists(runtime.path(QStringLiteral("ORVO-IPC-tester"))));

    Copy second(env, {QStringLiteral("0"), QStringLiteral("--add"), QStringLiteral("/music/\u00e9t\u00e9 1.flac"),
                      QStringLiteral("/music/b.mp3")});
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(second.lines(), (QStringList{QStringLiteral("lock elsewhere"), QStringLiteral("sent 1")}));

    Copy third(env, {QStringLiteral("0")});  // no paths: an empty list still travels
    EXPECT_EQ(third.finish(), 0);

    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(first.lines().mid(2), (QStringList{QStringLiteral("list 3"), QStringLiteral("item:--add"),
                                                 QStringLiteral("item:/music/\u00e9t\u00e9 1.flac"),
                                                 QStringLiteral("item:/music/b.mp3"), QStringLiteral("list 0")}));
}

TEST(IpcProcesses, LockOfACrashedCopyIsTakenOver)
{
    RuntimeFolder runtime;
    const QProcessEnvironment env = environment_with_runtime(runtime.dir.path());
    {
        Copy crashed(env, {QStringLiteral("99")});
        ASSERT_TRUE(crashed.wait_for_line(QStringLiteral("listening 1")));
        crashed.kill();
    }
    EXPECT_TRUE(QFileInfo::exists(runtime.path(QStringLiteral("ORVO.lock"))));
    Copy next(env, {QStringLiteral("1")});
    ASSERT_TRUE(next.wait_for_line(QStringLiteral("listening 1"))) << next.lines().join(u'|').toStdString();
    EXPECT_EQ(next.lines().first(), u"lock held");
}

TEST(IpcProcesses, LongRunningCopyKeepsItsLock)
{
    // The lock file of a copy that has run for an hour is old, but still held.
    RuntimeFolder runtime;
    const QProcessEnvironment env = environment_with_runtime(runtime.dir.path());
    Copy first(env, {QStringLiteral("1")});
    ASSERT_TRUE(first.wait_for_line(QStringLiteral("listening 1")));
    const utimbuf hour_ago{time(nullptr) - 3600, time(nullptr) - 3600};
    ASSERT_EQ(utime(QFile::encodeName(runtime.path(QStringLiteral("ORVO.lock"))).constData(), &hour_ago), 0);

    Copy second(env, {QStringLiteral("0"), QStringLiteral("/late")});
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(second.lines(), (QStringList{QStringLiteral("lock elsewhere"), QStringLiteral("sent 1")}));
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(first.lines().mid(2), (QStringList{QStringLiteral("list 1"), QStringLiteral("item:/late")}));
}

TEST(IpcProcesses, AStartWhileTheRunningCopyClosesRunsInItsPlace)
{
    // The running copy closes its channel and ends a second later, holding
    // its lock until then: the start meanwhile waits, takes the lock, and is
    // the running copy from then on.
    RuntimeFolder runtime;
    const QProcessEnvironment env = environment_with_runtime(runtime.dir.path());
    QProcessEnvironment closing = env;
    closing.insert(QStringLiteral("ORVO_IPC_HELPER_CLOSE_MS"), QStringLiteral("100"));
    Copy first(closing, {QStringLiteral("0")});
    ASSERT_TRUE(first.wait_for_line(QStringLiteral("closed"))) << first.lines().join(u'|').toStdString();

    Copy second(env, {QStringLiteral("1"), QStringLiteral("/while-closing")});
    ASSERT_TRUE(second.wait_for_line(QStringLiteral("listening 1"))) << second.lines().join(u'|').toStdString();
    EXPECT_EQ(second.lines().mid(0, 2), (QStringList{QStringLiteral("lock elsewhere"), QStringLiteral("took over")}));
    EXPECT_EQ(first.finish(), 0);

    Copy third(env, {QStringLiteral("0"), QStringLiteral("/next")});
    EXPECT_EQ(third.finish(), 0);
    EXPECT_EQ(third.lines(), (QStringList{QStringLiteral("lock elsewhere"), QStringLiteral("sent 1")}));
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(second.lines().mid(3), (QStringList{QStringLiteral("list 1"), QStringLiteral("item:/next")}));
}

TEST(IpcProcesses, LockHeldButNobodyListeningStillExitsZero)
{
    RuntimeFolder runtime;
    QProcessEnvironment env = environment_with_runtime(runtime.dir.path());
    ipc::SingleInstanceLock lock(runtime.path(QStringLiteral("ORVO.lock")));
    ASSERT_EQ(lock.try_lock(), ipc::LockState::Held);

    env.insert(QStringLiteral("ORVO_IPC_HELPER_SEND_TIMEOUT"), QStringLiteral("0.3"));
    Copy second(env, {QStringLiteral("0"), QStringLiteral("/a")});
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(second.lines(), (QStringList{QStringLiteral("lock elsewhere"), QStringLiteral("sent 0")}));
}

TEST(IpcProcesses, BrokenLockDoesNotSilenceEveryStart)
{
    // No private runtime folder and the fallback name taken by a plain file:
    // the lock cannot be made at all.
    QTemporaryDir temp;
    QFile taken(QDir(temp.path()).filePath(QStringLiteral("ORVO-tester")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    QProcessEnvironment env = environment_with_runtime(QString());
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), temp.path());

    // The first start finds no copy and runs without the lock.
    Copy first(env, {QStringLiteral("1")});
    ASSERT_TRUE(first.wait_for_line(QStringLiteral("listening 1"))) << first.lines().join(u'|').toStdString();
    EXPECT_EQ(first.lines().mid(0, 2), (QStringList{QStringLiteral("lock unavailable"), QStringLiteral("sent 0")}));

    // The next start reaches it with a single attempt and exits.
    Copy second(env, {QStringLiteral("0"), QStringLiteral("/x")});
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(second.lines(), (QStringList{QStringLiteral("lock unavailable"), QStringLiteral("sent 1")}));
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(first.lines().mid(3), (QStringList{QStringLiteral("list 1"), QStringLiteral("item:/x")}));
}

TEST(IpcProcesses, LongTemporaryFolderStillHandsOver)
{
    // A TMPDIR of 120 characters and no runtime folder: the lock goes there,
    // the socket into a short private folder of this user.
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QString tmpdir = temp.path() + u'/';
    tmpdir += QString(120 - int(tmpdir.size()), u't');
    ASSERT_EQ(tmpdir.size(), 120);
    ASSERT_TRUE(QDir().mkpath(tmpdir));
    QProcessEnvironment env = environment_with_runtime(QString());
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), tmpdir);
    // A name of this run alone: the short folder is shared by all of this user's runs.
    const QString user = QStringLiteral("long-tmp-%1").arg(QCoreApplication::applicationPid());
    env.insert(QStringLiteral("LOGNAME"), user);

    Copy first(env, {QStringLiteral("1")});
    ASSERT_TRUE(first.wait_for_line(QStringLiteral("listening 1"))) << first.lines().join(u'|').toStdString();
    EXPECT_EQ(first.lines().first(), u"lock held");
    EXPECT_TRUE(QFileInfo::exists(QDir(tmpdir).filePath(QStringLiteral("ORVO-") + user + QStringLiteral("/ORVO.lock"))));

    Copy second(env, {QStringLiteral("0"), QStringLiteral("/music/a b.flac")});
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(second.lines(), (QStringList{QStringLiteral("lock elsewhere"), QStringLiteral("sent 1")}));
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(first.lines().mid(2), (QStringList{QStringLiteral("list 1"), QStringLiteral("item:/music/a b.flac")}));
}

// ---- Foreign clients --------------------------------------------------------------

class IpcForeignClient : public ::testing::Test {
protected:
    explicit IpcForeignClient(int guard_ms = 500) : _server(_runtime.channel(), nullptr, guard_ms) {}

    void SetUp() override
    {
        if (!have_program("socat"))
            GTEST_SKIP() << "socat is not installed";
        ASSERT_TRUE(_server.listen());
        _server.set_receiver(_inbox.receiver());
    }

    // socat connects, sends the file's bytes and ends its side.
    void send_file(const QByteArray &bytes, const QStringList &extra = {})
    {
        QFile file(_runtime.path(QStringLiteral("payload")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        _client.start(QStringLiteral("socat"),
                      extra + QStringList{QStringLiteral("-u"), QStringLiteral("FILE:") + file.fileName(),
                                          QStringLiteral("UNIX-CONNECT:") + _runtime.channel()});
        ASSERT_TRUE(_client.waitForStarted(5000));
    }

    // The server still works for a well-behaved client afterwards.
    void expect_server_still_works()
    {
        const qsizetype before = _inbox.lists.size();
        ASSERT_TRUE(ipc::send_paths_to_running_instance({QStringLiteral("/after")}, _runtime.channel(), 2.0));
        ASSERT_TRUE(_inbox.wait_for(before + 1));
        EXPECT_EQ(_inbox.lists.last(), QStringList{QStringLiteral("/after")});
    }

    void TearDown() override
    {
        if (_client.state() != QProcess::NotRunning) {
            _client.kill();
            _client.waitForFinished(5000);
        }
    }

    RuntimeFolder _runtime;
    SingleInstanceServer _server;
    Inbox _inbox;
    QProcess _client;
};

TEST_F(IpcForeignClient, GarbageBytesGiveOnlyTheValidItems)
{
    const char garbage[] = "\xff\xfe/music/a.flac\n\xc3(x\r\n\x80\x80\n\0\n\xf0\x9f\x98\x80ok\xf0";
    send_file(QByteArray(garbage, sizeof garbage - 1));
    ASSERT_TRUE(_inbox.wait_for(1));
    EXPECT_EQ(_inbox.lists[0], (QStringList{QStringLiteral("/music/a.flac"), QStringLiteral("(x\r"),
                                            QString(QChar(u'\0')), QStringLiteral("\U0001F600ok")}));
    expect_server_still_works();
}

TEST_F(IpcForeignClient, OneMegabyteArrivesWhole)
{
    QByteArray payload;
    QStringList expected;
    for (int i = 0; payload.size() < 1024 * 1024; ++i) {
        const QString item = QStringLiteral("/music/folder %1/track \u00e9 %2.flac").arg(i / 100).arg(i);
        expected.append(item);
        payload += item.toUtf8() + '\n';
    }
    send_file(payload);
    ASSERT_TRUE(_inbox.wait_for(1, 20000));
    EXPECT_EQ(_inbox.lists[0].size(), expected.size());
    EXPECT_EQ(_inbox.lists[0], expected);
    expect_server_still_works();
}

// A client that sends for long, with the server's own guard.
class IpcLargeMessage : public IpcForeignClient {
protected:
    IpcLargeMessage() : IpcForeignClient(ipc::GUARD_MS) {}
};

// Runs the event loop, without the pauses of QTest::qWaitFor, until `done`
// answers true or `ms` have passed; answers `done`.
bool run_until(const std::function<bool()> &done, int ms)
{
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    look.start(5);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

TEST_F(IpcLargeMessage, MessageLargerThanAnyHandOverIsDropped)
{
    // Paths up to the bound arrive; one byte more, or the 100 MB one client
    // was seen to send, and the connection is cut, its bytes are let go and
    // nothing of it reaches the window.
    const testsupport::LogCapture log;
    QByteArray payload(ipc::MAX_MESSAGE_BYTES, 'a');
    payload[0] = '/';
    send_file(payload);
    ASSERT_TRUE(run_until([&] { return !_inbox.lists.isEmpty(); }, 60000));
    ASSERT_EQ(_inbox.lists[0].size(), 1);
    EXPECT_EQ(_inbox.lists[0][0].size(), ipc::MAX_MESSAGE_BYTES);
    _inbox.lists.clear();
    ASSERT_TRUE(run_until([&] { return _client.state() == QProcess::NotRunning; }, 10000));

    payload.append('\n');
    QByteArray hundred_megabytes(100 * 1000 * 1000, 'b');
    hundred_megabytes[0] = '/';
    for (const QByteArray *message : {&payload, &hundred_megabytes}) {
        SCOPED_TRACE(message->size());
        const qsizetype dropped_before = log.text().count(QStringLiteral("dropped"));
        send_file(*message);
        ASSERT_TRUE(run_until([&] { return log.text().count(QStringLiteral("dropped")) > dropped_before; }, 20000));
        EXPECT_TRUE(run_until([&] { return _server.findChildren<QLocalSocket *>().isEmpty(); }, 5000));
        EXPECT_TRUE(log.text().contains(QStringLiteral("WARNING Single-instance channel dropped a message of more "
                                                       "than %1 bytes")
                                            .arg(ipc::MAX_MESSAGE_BYTES)))
            << log.text().toStdString();
        ASSERT_TRUE(run_until([&] { return _client.state() == QProcess::NotRunning; }, 10000));
    }
    expect_server_still_works();
    EXPECT_EQ(_inbox.lists.size(), 1);
}

TEST_F(IpcForeignClient, HalfClosedConnectionIsFinishedAtItsEnd)
{
    // socat ends its sending side but keeps reading for 30 s: the server finishes
    // at the end of the bytes and closes, so socat leaves early.
    send_file(QByteArray("/half/closed\n"), {QStringLiteral("-t"), QStringLiteral("30")});
    ASSERT_TRUE(_inbox.wait_for(1));
    EXPECT_EQ(_inbox.lists[0], QStringList{QStringLiteral("/half/closed")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return _client.state() == QProcess::NotRunning; }, 10000));
    expect_server_still_works();
}

TEST_F(IpcForeignClient, SilentOpenConnectionIsCutByTheGuard)
{
    // Connected, sending nothing, never closing its side.
    _client.start(QStringLiteral("socat"), {QStringLiteral("-"), QStringLiteral("UNIX-CONNECT:") + _runtime.channel()});
    ASSERT_TRUE(_client.waitForStarted(5000));
    ASSERT_TRUE(_inbox.wait_for(1));
    EXPECT_EQ(_inbox.lists[0], QStringList());
    EXPECT_TRUE(QTest::qWaitFor([&] { return _client.state() == QProcess::NotRunning; }, 10000));
    expect_server_still_works();
}

// ---- Another user -------------------------------------------------------------

TEST(IpcOtherUser, SquattedChannelGetsNothing)
{
    const auto nobody = as_nobody();
    if (!nobody || !have_program("socat"))
        GTEST_SKIP() << "needs root, setpriv, socat and the user nobody";
    // A runtime folder where another user could create the socket first.
    RuntimeFolder runtime;
    chmod(QFile::encodeName(runtime.dir.path()).constData(), 0777);
    QProcess squatter;
    squatter.start(nobody->first(), nobody->mid(1) + QStringList{QStringLiteral("socat"), QStringLiteral("-u"),
                                                                  QStringLiteral("UNIX-LISTEN:") + runtime.channel() +
                                                                      QStringLiteral(",fork,mode=777"),
                                                                  QStringLiteral("STDOUT")});
    ASSERT_TRUE(squatter.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(runtime.channel()); }, 5000));
    struct stat info {};
    ASSERT_EQ(lstat(QFile::encodeName(runtime.channel()).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, getpwnam("nobody")->pw_uid);

    // The connection itself works, but the peer is someone else: no answer, nothing sent.
    EXPECT_FALSE(ipc::send_paths_to_running_instance({QStringLiteral("/private/file.flac")}, runtime.channel(), 0.3));
    QTest::qWait(200);
    EXPECT_TRUE(squatter.readAllStandardOutput().isEmpty());
    squatter.kill();
    squatter.waitForFinished(5000);
}

TEST(IpcOtherUser, ServerRefusesAnotherUsersConnection)
{
    const auto nobody = as_nobody();
    if (!nobody || !have_program("socat"))
        GTEST_SKIP() << "needs root, setpriv, socat and the user nobody";
    RuntimeFolder runtime;
    chmod(QFile::encodeName(runtime.dir.path()).constData(), 0755);
    SingleInstanceServer server(runtime.channel(), nullptr, 500);
    ASSERT_TRUE(server.listen());
    Inbox inbox;
    server.set_receiver(inbox.receiver());
    // Open the socket file to everyone, so that only the peer check stands in the way.
    ASSERT_EQ(chmod(QFile::encodeName(runtime.channel()).constData(), 0777), 0);

    QProcess intruder;
    intruder.start(nobody->first(), nobody->mid(1) + QStringList{QStringLiteral("socat"), QStringLiteral("-u"),
                                                                  QStringLiteral("STDIN"),
                                                                  QStringLiteral("UNIX-CONNECT:") + runtime.channel()});
    ASSERT_TRUE(intruder.waitForStarted(5000));
    intruder.write("/intruder/file\n");
    intruder.closeWriteChannel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return intruder.state() == QProcess::NotRunning; }, 10000));
    // It did connect. The server may cut the connection before socat writes, which
    // socat reports as a broken pipe; only a failed connect means the test proved nothing.
    const QString said = QString::fromLocal8Bit(intruder.readAllStandardError());
    EXPECT_TRUE(intruder.exitCode() == 0 || !said.contains(QStringLiteral("connect("))) << said.toStdString();
    QTest::qWait(800);  // longer than the guard
    EXPECT_TRUE(inbox.lists.isEmpty());

    ASSERT_TRUE(ipc::send_paths_to_running_instance({QStringLiteral("/mine")}, runtime.channel(), 1.0));
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.lists, QList<QStringList>{QStringList{QStringLiteral("/mine")}});
}
