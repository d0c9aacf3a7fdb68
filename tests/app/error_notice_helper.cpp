// The program's own application object with the window's error notice
// installed as at start, and three slots that throw: one of a timer, one of a
// button click and one of a queued call.
//
//   error_notice_helper LOG_DIR
//
// After each, prints "status: " and the status line; at the end "alive".
#include "app/app.h"
#include "core/logsetup.h"
#include "ui/mainwindow.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <stdexcept>

namespace {

void print_status(MediaWindow &window)
{
    std::printf("status: %s\n", window.status_label->text().toUtf8().constData());
    std::fflush(stdout);
    window._status(QStringLiteral("reset"));
}

}  // namespace

int main(int argc, char **argv)
{
    app::OrvoApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    logsetup::setup_logging(QStringLiteral("keep"), application.arguments().value(1));
    MediaWindow window;
    logsetup::set_exception_notify([&window](const QString &text) { window.notify_error(text); });

    QObject::connect(window.scan_cancel_button, &QPushButton::clicked, &window,
                     [] { throw std::logic_error("thrown by a click"); });
    QTimer::singleShot(0, &window, [] { throw std::runtime_error("thrown by a timer"); });
    QTimer::singleShot(50, &window, [&] {
        print_status(window);
        window.scan_cancel_button->click();
    });
    QTimer::singleShot(100, &window, [&] {
        print_status(window);
        QMetaObject::invokeMethod(
            &window, [] { throw std::out_of_range("thrown by a queued call"); }, Qt::QueuedConnection);
    });
    QTimer::singleShot(150, &window, [&] {
        print_status(window);
        std::printf("alive\n");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    const int rc = QApplication::exec();
    logsetup::finish_logging(QStringLiteral("keep"), application.arguments().value(1));
    return rc;
}
