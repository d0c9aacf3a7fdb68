// Main window core: construction and state.
#include "ui/mainwindow.h"

#include "core/orvo.h"

MediaWindow::MediaWindow(double scale, QWidget *parent)
    : QMainWindow(parent), running_scale(scale)
{
    setWindowTitle(QStringLiteral("%1 %2").arg(QLatin1String(orvo::APP_TITLE), QLatin1String(orvo::VERSION)));
    resize(1100, 700);
}
