// A private data folder and runtime folder for the copies of the program a
// test starts, with its log read back.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

namespace appsupport {

// QTemporaryDir deletes the whole tree when the Sandbox goes, so a Sandbox must outlive the
// processes started with its env().
struct Sandbox {
    QTemporaryDir dir;
    QString data() const { return dir.filePath("data"); }
    QString run() const { return dir.filePath("run"); }

    Sandbox()
    {
        QDir().mkpath(data());
        // mkpath follows the umask, so the mode is set afterwards: a runtime folder open to others
        // would be passed over for one in the temporary folder.
        QDir().mkpath(run());
        ::chmod(run().toLocal8Bit().constData(), 0700);
        QFile settings(data() + "/settings.json");
        if (settings.open(QIODevice::WriteOnly))
            settings.write("{\n  \"log_mode\": \"keep\"\n}");
    }

    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("ORVO_DATA_DIR", data());
        e.insert("XDG_RUNTIME_DIR", run());
        e.insert("ORVO_VO", "null");
        // Inherited Qt settings would count as the user's own choice and change the start-up under
        // test.
        e.remove("QT_QPA_PLATFORM");
        e.remove("QT_SCALE_FACTOR");
        return e;
    }

    QString log() const
    {
        QFile file(data() + "/orvo.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Reads the whole log again every 50 ms, so text written before the call counts too.
    bool wait_for_log(const QString &text, int ms = 15000) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            if (log().contains(text))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
};

}  // namespace appsupport
