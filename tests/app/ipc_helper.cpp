// A starting copy of the program, as far as the single-instance rules go: takes
// the lock (in the runtime folder its environment names), hands its items over
// when another copy runs, and otherwise listens and prints what arrives.
//
//   ipc_helper <lists to wait for> [items...]
//
// Prints "lock held|elsewhere|unavailable", then "sent 1|0" after a hand-over
// (or "took over" when the running copy ended meanwhile and this one runs in
// its place), or "listening 1|0" followed by "list N" and N lines
// "item:<text>" per list. ORVO_IPC_HELPER_SEND_TIMEOUT overrides the
// hand-over's retry time. ORVO_IPC_HELPER_CLOSE_MS: that long after it began
// to listen, the copy closes its channel as a closing window does, prints
// "closed", and ends a second later (still holding the lock meanwhile).
#include "app/ipc.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

const char *state_text(ipc::LockState state)
{
    switch (state) {
    case ipc::LockState::Held:
        return "held";
    case ipc::LockState::HeldElsewhere:
        return "elsewhere";
    case ipc::LockState::Unavailable:
        return "unavailable";
    }
    return "?";
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 64;
    const int lists_wanted = args.first().toInt();
    const QStringList items = args.mid(1);

    ipc::SingleInstanceLock lock;
    const ipc::LockState state = lock.try_lock();
    say(QStringLiteral("lock ") + QLatin1String(state_text(state)));
    const ipc::LockPlan plan = ipc::plan_for_lock(state);
    if (plan.hand_over) {
        bool ok = false;
        const double timeout = qEnvironmentVariable("ORVO_IPC_HELPER_SEND_TIMEOUT").toDouble(&ok);
        ipc::LockPlan timed = plan;
        if (ok)
            timed.timeout_s = timeout;
        const ipc::HandOver hand_over = ipc::hand_over_paths(items, timed, lock);
        if (hand_over == ipc::HandOver::TookOver) {
            say(QStringLiteral("took over"));
        } else {
            const bool sent = hand_over == ipc::HandOver::Sent;
            say(QStringLiteral("sent %1").arg(sent ? 1 : 0));
            if (sent || plan.exit_when_unanswered)
                return 0;
        }
    }

    ipc::SingleInstanceServer server(ipc::IPC_NAME, &app);
    say(QStringLiteral("listening %1").arg(server.listen() ? 1 : 0));
    int lists = 0;
    server.set_receiver([&](const QStringList &paths) {
        say(QStringLiteral("list %1").arg(paths.size()));
        for (const QString &path : paths)
            say(QStringLiteral("item:") + path);
        if (++lists >= lists_wanted)
            QCoreApplication::exit(0);
    });
    QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(2); });
    if (qEnvironmentVariableIsSet("ORVO_IPC_HELPER_CLOSE_MS")) {
        QTimer::singleShot(qEnvironmentVariableIntValue("ORVO_IPC_HELPER_CLOSE_MS"), &app, [&server] {
            server.close();
            say(QStringLiteral("closed"));
            QTimer::singleShot(1000, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        });
        return app.exec();
    }
    return lists_wanted > 0 ? app.exec() : 0;
}
