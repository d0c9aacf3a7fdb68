// The log records one test makes, read from a log file of its own.
#pragma once

#include "core/logsetup.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

class LogCapture {
public:
    LogCapture() { logsetup::setup_logging(QStringLiteral("keep"), _dir.path()); }
    ~LogCapture() { logsetup::finish_logging(QStringLiteral("keep"), _dir.path()); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QString text() const
    {
        QFile file(_dir.filePath(QLatin1String(logsetup::LOG_NAME)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir _dir;
};
