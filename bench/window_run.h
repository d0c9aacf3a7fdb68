// What a benchmark of the real window needs before the window is made: the
// offscreen screen (unless another is asked for), the settings and log in a
// folder of this run, the application, and the numeric locale libmpv needs.
#pragma once

#include "core/paths.h"

#include <QApplication>
#include <QTemporaryDir>

#include <clocale>

namespace benchwindow {

class WindowRun
{
public:
    WindowRun(int &argc, char **argv) : _environment(data), app(argc, argv)
    {
        std::setlocale(LC_NUMERIC, "C");
        paths::init_data_dir();
    }

    QTemporaryDir data;

private:
    // Set before the application exists, which reads it.
    struct Environment {
        explicit Environment(const QTemporaryDir &folder)
        {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            qputenv("ORVO_DATA_DIR", folder.path().toLocal8Bit());
            qputenv("HOME", folder.path().toLocal8Bit());
        }
    } _environment;

public:
    QApplication app;
};

}  // namespace benchwindow
