#include "app/app.h"

#include "core/orvo.h"
#include "ui/mainwindow.h"

#include <QApplication>

#include <clocale>

namespace app {

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QLatin1String(orvo::APP_SHORT));
    QApplication::setApplicationVersion(QLatin1String(orvo::VERSION));
    // libmpv refuses to start under a locale whose decimal mark is not ".".
    std::setlocale(LC_NUMERIC, "C");

    MediaWindow window;
    window.show();
    return application.exec();
}

}  // namespace app
