// The program itself (app::main, unchanged) with a probe that closes its
// window, for the end-to-end closing tests. Once the window is shown:
//  - ORVO_PROBE_WALK "slow" or "stuck": the window scans the folder
//    ORVO_PROBE_FOLDER through a stand-in walk. "slow" hands over one entry
//    every 100 ms and stops when asked, like a folder on a slow network share;
//    "stuck" hangs for a minute and hears no stop request, like a share that
//    went away. The probe prints "walking" when the walk runs.
//  - ORVO_PROBE_CLOSE_MS later (after the walk started, with a walk) it prints
//    "closing" and closes the window as the close button does; without
//    ORVO_PROBE_CLOSE_MS the window stays open.
//  - A line "commit" on its standard input asks the program to save as a
//    session manager does before the session ends; it prints "committed"
//    when the request was handled.
//  - ORVO_PROBE_LINGER: after the event loop, while the program takes down
//    what is left, it prints "lingering" and is held up for 20 s, as by a
//    slow teardown.
//  - ORVO_PROBE_DELETE_AT: once the playing file's clock is past this many
//    seconds, the probe selects its row and asks to delete it, as
//    Shift+Delete does; it prints "asking" when the question shows.
#include "app/app.h"
#include "ui/mainwindow.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class StandInWalk : public scanner::FolderScanner
{
public:
    StandInWalk(const QStringList &targets, bool play_first, bool stuck)
        : FolderScanner(targets, play_first), _stuck(stuck)
    {
    }

protected:
    qint64 scan(const scanner::EmitFn &emit_batch, const scanner::StopFn &should_stop) override
    {
        say("walking");
        if (_stuck) {
            QThread::sleep(60);
            return 0;
        }
        const scanner::EmitFn slowly = [&emit_batch](scanner::Batch batch) {
            QThread::msleep(100);
            emit_batch(std::move(batch));
        };
        return scanner::scan_in_batches(targets(), slowly, should_stop, 1);
    }

private:
    const bool _stuck;
};

void close_later(MediaWindow *window)
{
    if (!qEnvironmentVariableIsSet("ORVO_PROBE_CLOSE_MS"))
        return;
    const int after = qEnvironmentVariableIntValue("ORVO_PROBE_CLOSE_MS");
    QTimer::singleShot(after, window, [window] {
        say("closing");
        window->close();
    });
}

// The request a session manager sends (Qt hands it to the application as
// commitDataRequest with its own session manager object).
void commit_on_request()
{
    auto *input = new QSocketNotifier(0, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(input, &QSocketNotifier::activated, input, [input] {
        char line[64] = {};
        const ssize_t n = ::read(0, line, sizeof line - 1);
        if (n <= 0) {
            input->setEnabled(false);
            return;
        }
        if (QByteArray(line, int(n)).trimmed() != "commit")
            return;
        auto *manager = qApp->findChild<QSessionManager *>();
        if (!manager)
            return;
        emit qApp->commitDataRequest(*manager);
        say("committed");
    });
}

void ask_to_delete_later(MediaWindow *window)
{
    if (!qEnvironmentVariableIsSet("ORVO_PROBE_DELETE_AT"))
        return;
    const double at = qEnvironmentVariable("ORVO_PROBE_DELETE_AT").toDouble();
    auto *timer = new QTimer(window);
    QObject::connect(timer, &QTimer::timeout, window, [window, timer, at] {
        const int row = window->current_index();
        if (row < 0 || !window->player ||
            player::get_double(window->player, QStringLiteral("time-pos")).value.value_or(0) <= at)
            return;
        timer->stop();
        // The question runs a loop of its own, in which this says when it shows.
        auto *shown = new QTimer(window);
        QObject::connect(shown, &QTimer::timeout, window, [shown] {
            if (!QApplication::activeModalWidget())
                return;
            shown->stop();
            say("asking");
        });
        shown->start(20);
        window->playlist->selectionModel()->select(window->model->index(window->model->view_row(row), 0),
                                                   QItemSelectionModel::ClearAndSelect);
        window->delete_selected_file();
    });
    timer->start(50);
}

void linger()
{
    say("lingering");
    QThread::sleep(20);
}

void watch_window()
{
    // A second start makes a core application only: nothing to watch there.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    if (qEnvironmentVariableIsSet("ORVO_PROBE_LINGER"))
        qAddPostRoutine(linger);
    commit_on_request();
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = qobject_cast<MediaWindow *>(widget);
            if (!window || !window->isVisible())
                continue;
            timer->stop();
            ask_to_delete_later(window);
            const QString walk = qEnvironmentVariable("ORVO_PROBE_WALK");
            if (walk.isEmpty()) {
                close_later(window);
                return;
            }
            const bool stuck = walk == QLatin1String("stuck");
            window->make_scanner = [stuck](const QStringList &targets, bool play_first) {
                return new StandInWalk(targets, play_first, stuck);
            };
            window->scan_targets({qEnvironmentVariable("ORVO_PROBE_FOLDER")});
            auto *started = new QTimer(window);
            QObject::connect(started, &QTimer::timeout, window, [window, started] {
                if (!window->any_scan_running())
                    return;
                started->stop();
                close_later(window);
            });
            started->start(10);
            return;
        }
    });
    timer->start(10);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watch_window)

int main(int argc, char **argv)
{
    return app::main(argc, argv);
}
