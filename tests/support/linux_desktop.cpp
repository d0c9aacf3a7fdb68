/*
 * Runs the desktop's command-line tools and turns what they print into text that tests can
 * compare. The one-shot tools go through run_program, which keeps this process's event loop
 * turning, so it can answer a tool that asks it something. dbus-monitor instead runs for as long
 * as its PropertiesMonitor lives: output() gathers its text, and signals_seen() cuts that text
 * into single signals.
 */
#include "support/linux_desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

namespace testsupport {

ProgramRun playerctl(const QStringList &args)
{
    return run_program(QStringLiteral("playerctl"), QStringList{QStringLiteral("-p"), QStringLiteral("orvo")} + args);
}

QStringList bus_names()
{
    return QDBusConnection::sessionBus().interface()->registeredServiceNames().value();
}

PropertiesMonitor::PropertiesMonitor()
{
    _process.start(QStringLiteral("dbus-monitor"),
                   {QStringLiteral("--session"),
                    QStringLiteral("type='signal',interface='org.freedesktop.DBus.Properties',"
                                   "member='PropertiesChanged',path='/org/mpris/MediaPlayer2'")});
    // It says it became a monitor (its own name is "lost") once it watches.
    ready = QTest::qWaitFor([this] { return output().contains(QLatin1String("member=NameLost")); }, 30000);
}

PropertiesMonitor::~PropertiesMonitor()
{
    _process.kill();
    _process.waitForFinished(5000);
}

QString PropertiesMonitor::output()
{
    // Reading takes the bytes out of the process's buffer, so they are added to _text; otherwise
    // the wait in the constructor would swallow text that later calls need.
    _text += QString::fromUtf8(_process.readAllStandardOutput());
    return _text;
}

QStringList PropertiesMonitor::signals_seen()
{
    // The filter also drops the piece before the first separator and the bus's own messages, such
    // as NameLost.
    QStringList seen = output().split(QStringLiteral("\nsignal "));
    seen.removeIf([](const QString &s) { return !s.contains(QLatin1String("member=PropertiesChanged")); });
    return seen;
}

QStringList desktop_entry_problems(const QString &entry)
{
    const ProgramRun run = run_program(QStringLiteral("desktop-file-validate"), {entry});
    QStringList problems;
    for (const QString &line : (run.out_text() + run.err_text()).split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.contains(QLatin1String("value \"1.5\" for key \"Version\"")))
            problems << line;
    }
    // A validator that crashed may have printed nothing, and an empty list would then pass for a
    // flawless entry.
    if (run.exit_code < 0)
        problems << QStringLiteral("desktop-file-validate did not run");
    return problems;
}

}  // namespace testsupport
