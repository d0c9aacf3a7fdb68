// The program itself (app::main, unchanged) with a probe that reports what
// the window plays, for the end-to-end playback tests. It prints
//  - "track <path>" when the window starts another row,
//  - "output <name>" when the engine's video output changes (nothing while no
//    video shows),
//  - "status <text>" when the status line changes,
//  - "row <n> <x> <y>" while the list shows, again whenever its rows move in
//    the window: the point at the middle of each of its first rows, where a
//    user clicks them, in the window's own coordinates.
#include "app/app.h"
#include "engine/player.h"
#include "ui/mainwindow.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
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

struct Seen {
    std::optional<QString> track;
    QString output;
    QString status;
    QStringList rows;
};

void report(const MediaWindow &window, Seen &seen)
{
    if (const std::optional<QString> track = window.current_path(); track && track != seen.track)
        say(QStringLiteral("track ") + *track);
    seen.track = window.current_path();
    const QString output = player::get_text(window.player, QStringLiteral("current-vo")).value.value_or(QString());
    if (output != seen.output && !output.isEmpty())
        say(QStringLiteral("output ") + output);
    seen.output = output;
    if (window.status_label && window.status_label->text() != seen.status) {
        seen.status = window.status_label->text();
        say(QStringLiteral("status ") + seen.status);
    }
    const QAbstractItemView *list = window.playlist;
    if (!list || !list->isVisible() || !list->model())
        return;
    QStringList rows;
    for (int row = 0; row < list->model()->rowCount() && row < 20; ++row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        const QPoint middle = list->viewport()->mapTo(&window, rect.center());
        rows << QStringLiteral("row %1 %2 %3").arg(row).arg(middle.x()).arg(middle.y());
    }
    if (rows != seen.rows) {
        seen.rows = rows;
        for (const QString &line : std::as_const(rows))
            say(line);
    }
}

void watch_window()
{
    // A second start makes a core application only: nothing to watch there.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *timer = new QTimer(QCoreApplication::instance());
    const auto seen = std::make_shared<Seen>();
    QObject::connect(timer, &QTimer::timeout, timer, [seen] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (const auto *window = qobject_cast<const MediaWindow *>(widget); window && window->isVisible())
                report(*window, *seen);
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
