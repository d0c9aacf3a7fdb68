// The program itself (app::main, unchanged) with a probe that reports what
// reaches the running copy's window: every scan the window starts is printed as
// "targets <n> external=<0|1>" followed by one line "path:<text>" per target.
// The probe starts with the application object and looks at the window from
// its own timer; the start-up code knows nothing of it.
#include "app/app.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

void say(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void watch_window()
{
    // A second start makes a core application only: nothing to watch there.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *timer = new QTimer(QCoreApplication::instance());
    // A new scanner object is a new scan: the one before stays alive until
    // the scan after the next one starts, so its address is not reused here.
    const auto reported = std::make_shared<const scanner::FolderScanner *>(nullptr);
    QObject::connect(timer, &QTimer::timeout, timer, [reported] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            const auto *window = qobject_cast<const MediaWindow *>(widget);
            if (!window)
                continue;
            const scanner::FolderScanner *scan = window->scanner;
            if (!scan || scan == *reported)
                continue;
            *reported = scan;
            say(QStringLiteral("targets %1 external=%2").arg(scan->targets().size()).arg(scan->play_first() ? 1 : 0));
            for (const QString &target : scan->targets())
                say(QStringLiteral("path:") + target);
        }
    });
    timer->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watch_window)

int main(int argc, char **argv)
{
    return app::main(argc, argv);
}
