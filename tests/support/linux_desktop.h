// Helpers of the tests that meet the Linux desktop's own tools: playerctl and
// dbus-monitor at the media controls, desktop-file-validate judging an entry.
#pragma once

#include "support/testsupport.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// playerctl talking to ORVO's media controls ("-p orvo").
ProgramRun playerctl(const QStringList &args);
// The names on the session bus.
QStringList bus_names();

// dbus-monitor watching the PropertiesChanged signals of the MPRIS object on
// the session bus, from its construction on.
class PropertiesMonitor {
public:
    PropertiesMonitor();
    ~PropertiesMonitor();
    PropertiesMonitor(const PropertiesMonitor &) = delete;
    PropertiesMonitor &operator=(const PropertiesMonitor &) = delete;

    // Everything dbus-monitor printed so far.
    QString output();
    // The signals seen so far, each one's text.
    QStringList signals_seen();

    // True once dbus-monitor watches.
    bool ready = false;

private:
    QProcess _process;
    QString _text;
};

// desktop-file-validate's complaints about an entry. The validator of Debian 12
// knows the desktop-entry format up to version 1.4, so its one complaint about
// "Version=1.5" (the version the entry follows) is left out; nothing else is.
QStringList desktop_entry_problems(const QString &entry);

}  // namespace testsupport
