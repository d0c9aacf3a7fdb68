// A second start of the program in a burst, as far as the channel goes:
//
//   handover_helper CHANNEL PAUSE_MS LIST [LIST...]
//
// hands each LIST (its items joined by "|") to the copy listening on CHANNEL,
// one connection per list, PAUSE_MS apart. Prints "sent N" (the lists taken)
// and "span MS" (from the first hand-over's start to the last one's end).
#include "app/ipc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3)
        return 64;
    const QString channel = args.at(0);
    const int pause_ms = args.at(1).toInt();
    int sent = 0;
    QElapsedTimer span;
    span.start();
    for (qsizetype i = 2; i < args.size(); ++i) {
        if (i > 2)
            QThread::msleep(static_cast<unsigned long>(pause_ms));
        if (ipc::send_paths_to_running_instance(args.at(i).split(u'|', Qt::SkipEmptyParts), channel, 5.0))
            ++sent;
    }
    std::printf("sent %d\nspan %lld\n", sent, static_cast<long long>(span.elapsed()));
    return sent == args.size() - 2 ? 0 : 1;
}
