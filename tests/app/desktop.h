// The program's windows as a user sees them on a virtual X screen: found by
// their title, placed by the X server, grabbed from the screen.
#pragma once

#include "support/testsupport.h"

#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>

namespace appsupport {

inline bool have(const char *tool)
{
    return !QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty();
}

// The main window's X11 id, found by its title once exactly one shown window
// has it; empty when none or several have it for `ms`. A search can miss the
// window while it is shown anew, or end on a window that goes away as it
// reads the tree (the engine's own, when the output changes): it is tried
// again.
inline QString main_window(int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (true) {
        const testsupport::ProgramRun found =
            testsupport::run_program("xdotool", {"search", "--onlyvisible", "--name", "^Orvo Media Player"}, 20);
        const QStringList windows = found.out_text().split(u'\n', Qt::SkipEmptyParts);
        if (windows.size() == 1)
            return windows.first().trimmed();
        if (timer.elapsed() > ms)
            return {};
        QThread::msleep(100);
    }
}

// Where a window lies on the screen, as xwininfo reports it.
inline QRect screen_rect(const QString &window)
{
    const QString info = testsupport::run_program("xwininfo", {"-id", window}, 20).out_text();
    const auto number = [&](const char *label) {
        const QRegularExpression pattern(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)"));
        return pattern.match(info).captured(1).toInt();
    };
    return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")};
}

// The share of the points of `area` on the screen that are strongly coloured
// (the colour bars of a test picture), sampled every fourth pixel.
inline double coloured_share(const QRect &area)
{
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    int coloured = 0;
    int all = 0;
    for (int y = area.top(); y <= area.bottom(); y += 4) {
        for (int x = area.left(); x <= area.right(); x += 4) {
            ++all;
            const QColor c = shot.pixelColor(x, y);
            if (c.hsvSaturation() > 120 && c.value() > 120)
                ++coloured;
        }
    }
    return all ? double(coloured) / all : 0.0;
}

}  // namespace appsupport
