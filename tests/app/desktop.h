// The program's windows as a user sees them on a virtual X screen: found by
// their title, placed by the X server, grabbed from the screen.
#pragma once

#include "support/testsupport.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>

namespace appsupport {

inline bool have(const char *tool)
{
    return !QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty();
}

// The main window's X11 id, found by its title; empty unless exactly one window has it.
inline QString main_window()
{
    const testsupport::ProgramRun found =
        testsupport::run_program("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Orvo Media Player"}, 20);
    const QStringList windows = found.out_text().split(u'\n', Qt::SkipEmptyParts);
    return windows.size() == 1 ? windows.first().trimmed() : QString();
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
