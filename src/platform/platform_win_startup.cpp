// Run at Startup on Windows: the shortcut "ORVO.lnk" in the user's Startup
// folder, written through Windows PowerShell, its marker file, and the Run
// value older versions used instead.
#include "platform/platform_win.h"

#include "core/logsetup.h"
#include "core/pathrules.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/platform_win_calls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <mutex>

#if defined(ORVO_WINDOWS_CALLS)
#include "platform/win32/winregistry.h"
#include "platform/win32/winsys.h"
#endif

namespace platform_win {

namespace {

class SystemRunner final : public PowerShellRunner {
public:
    PowerShellRun run(const QString &program, const QStringList &arguments, int timeout_s) override
    {
        PowerShellRun done;
#if defined(ORVO_WINDOWS_CALLS)
        std::vector<std::wstring> argv{wide(program)};
        for (const QString &argument : arguments)
            argv.push_back(wide(argument));
        const winsys::ProcessRun run =
            winsys::run_captured(wide(program), argv, static_cast<unsigned long>(timeout_s) * 1000, true);
        if (!run.error.empty()) {
            done.error = from_wide(run.error);
            return done;
        }
        done.exit_code = run.exit_code;
        done.out = from_wide(winsys::console_text(run.out));
        done.err = from_wide(winsys::console_text(run.err));
#else
        Q_UNUSED(program);
        Q_UNUSED(arguments);
        Q_UNUSED(timeout_s);
        done.error = QStringLiteral("Windows PowerShell runs only on Windows");
#endif
        return done;
    }
};

#if defined(ORVO_WINDOWS_CALLS)

// The first `count` characters of `text`, never half a character.
QString first_characters(QStringView text, qsizetype count)
{
    qsizetype units = 0;
    for (qsizetype seen = 0; units < text.size() && seen < count; ++seen)
        units += (text[units].isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    return text.left(units).toString();
}

QString could_not_run(const QString &why)
{
    return QStringLiteral("PowerShell could not run: ") + why;
}

// Where PowerShell writes the new shortcut before it takes the old one's
// place: beside the marker, in the program's own settings folder.
QString fresh_shortcut(const StartupFiles &files)
{
    return pathrules::join(pathrules::folder_name(files.marker), u"ORVO-startup-new.lnk");
}

// Never destroyed: a writer on a thread of its own may still hold it at exit.
std::mutex &shortcut_writes_lock()
{
    static auto *lock = new std::mutex;
    return *lock;
}

void remove_if_there(const QString &path)
{
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

#endif

}  // namespace

QString startup_marker()
{
    return pathrules::join(paths::get_settings_dir(), QString::fromLatin1(STARTUP_MARKER_NAME));
}

StartupFiles startup_files()
{
    return {WIN_STARTUP_DIR, WIN_SHORTCUT, startup_marker()};
}

QString _ps_quote(const QString &value)
{
    QString quoted;
    quoted.reserve(value.size() + 2);
    quoted += u'\'';
    for (const QChar c : value) {
        quoted += c;
        // PowerShell takes each of these as the quote that ends the literal.
        if (c == u'\'' || (c.unicode() >= 0x2018 && c.unicode() <= 0x201B))
            quoted += c;
    }
    quoted += u'\'';
    return quoted;
}

PowerShellRunner &system_runner()
{
    static auto *runner = new SystemRunner;  // never destroyed: threads may use it at exit
    return *runner;
}

PowerShellRun _run_powershell(const QString &script, int timeout_s, PowerShellRunner &runner)
{
    return runner.run(windows_powershell_path(),
                      {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
                       script},
                      timeout_s);
}

QString comparison_form(QStringView path)
{
    return pathrules::normcase(path, pathrules::Style::Windows);
}

SystemChangeResult write_startup_shortcut(const QString &exe_path, PowerShellRunner &runner,
                                          const StartupFiles &files)
{
#if defined(ORVO_WINDOWS_CALLS)
    // The start-up repair and a change in the settings may both write at
    // once; they share the one file for the new shortcut, so they take turns.
    const std::lock_guard<std::mutex> turn(shortcut_writes_lock());
    const QString fresh = fresh_shortcut(files);
    if (!QDir().mkpath(files.dir))
        return {false, could_not_run(QStringLiteral("could not create the folder ") + files.dir)};
    if (!QDir().mkpath(pathrules::folder_name(fresh).toString()))
        return {false, could_not_run(QStringLiteral("could not create the folder ") +
                                     pathrules::folder_name(fresh).toString())};
    if (QFileInfo::exists(fresh) && !QFile::remove(fresh))
        return {false, could_not_run(QStringLiteral("could not delete ") + fresh)};

    // The texts go in by concatenation: a path may itself hold "%1".
    const QString script = QStringLiteral("$s=(New-Object -ComObject WScript.Shell).CreateShortcut(") +
                           _ps_quote(fresh) + QStringLiteral(");$s.TargetPath=") + _ps_quote(exe_path) +
                           QStringLiteral(";$s.WorkingDirectory=") +
                           _ps_quote(pathrules::folder_name(exe_path, pathrules::Style::Windows).toString()) +
                           QStringLiteral(";$s.IconLocation=") + _ps_quote(exe_path) + QStringLiteral(";$s.Save()");
    const PowerShellRun run = _run_powershell(script, 60, runner);
    if (run.error) {
        remove_if_there(fresh);
        return {false, could_not_run(*run.error)};
    }
    // A non-zero exit counts as failure even when PowerShell made the file.
    if (run.exit_code != 0 || !QFileInfo::exists(fresh)) {
        remove_if_there(fresh);
        return {false, QStringLiteral("PowerShell exit code ") + QString::number(run.exit_code) +
                           QStringLiteral(": ") + first_characters(text::strip(run.err), 500)};
    }
    // The old shortcut goes only now that the new one is complete.
    if (const std::optional<std::wstring> error = winsys::move_replacing(wide(fresh), wide(files.shortcut))) {
        remove_if_there(fresh);
        return {false, QStringLiteral("Could not put the new shortcut in place: ") + from_wide(*error)};
    }

    QSaveFile marker(files.marker);
    const QByteArray form = comparison_form(exe_path).toUtf8();
    if (!QDir().mkpath(pathrules::folder_name(files.marker).toString()) ||
        !marker.open(QIODevice::WriteOnly) || marker.write(form) != form.size() || !marker.commit())
        logsetup::warning(QStringLiteral("Could not write %1").arg(files.marker));
    return {true, {}};
#else
    Q_UNUSED(exe_path);
    Q_UNUSED(runner);
    Q_UNUSED(files);
    return {false, QString::fromLatin1(ONLY_ORVO_EXE)};
#endif
}

std::optional<QString> remove_startup_shortcut(const StartupFiles &files)
{
#if defined(ORVO_WINDOWS_CALLS)
    QFile shortcut(files.shortcut);
    if (!shortcut.exists())
        return std::nullopt;
    if (!shortcut.remove())
        return shortcut.errorString();
#else
    Q_UNUSED(files);
#endif
    return std::nullopt;
}

void repair_startup_shortcut(const QString &exe_path, PowerShellRunner &runner, const StartupFiles &files)
{
#if defined(ORVO_WINDOWS_CALLS)
    const QString wanted = comparison_form(exe_path);
    const auto check_failed = [](const QString &why) {
        logsetup::error(QStringLiteral("Startup shortcut check failed"), why);
    };

    // The normal case: the marker names this very program file.
    QFile marker(files.marker);
    if (marker.exists()) {
        if (!marker.open(QIODevice::ReadOnly))
            return check_failed(QStringLiteral("OSError: ") + marker.errorString() + u' ' + files.marker);
        const std::optional<QString> text = text::decode_utf8_strict(marker.readAll());
        if (!text)
            return check_failed(QStringLiteral("UnicodeDecodeError: ") + files.marker + QStringLiteral(" is not UTF-8"));
        if (text::strip(*text) == wanted)
            return;
    }

    const PowerShellRun query = _run_powershell(QStringLiteral("(New-Object -ComObject WScript.Shell).CreateShortcut(") +
                                                    _ps_quote(files.shortcut) + QStringLiteral(").TargetPath"),
                                                60, runner);
    if (query.error)
        return check_failed(*query.error);
    // A query that failed tells nothing about the shortcut: the one there,
    // which may well work, stays.
    if (query.exit_code != 0) {
        logsetup::warning(QStringLiteral("Could not read the startup shortcut's target: PowerShell exit code ") +
                          QString::number(query.exit_code) + QStringLiteral(": ") +
                          first_characters(text::strip(query.err), 500));
        return;
    }
    const QStringView printed = text::strip(query.out);
    const QString target =
        printed.isEmpty() ? QString() : comparison_form(pathrules::normalise(printed, pathrules::Style::Windows));
    if (target == wanted)
        return;
    const SystemChangeResult written = write_startup_shortcut(exe_path, runner, files);
    if (!written.ok)
        logsetup::warning(QStringLiteral("Could not repair the startup shortcut: ") + written.message);
#else
    Q_UNUSED(exe_path);
    Q_UNUSED(runner);
    Q_UNUSED(files);
#endif
}

void remove_legacy_run_value()
{
#if defined(ORVO_WINDOWS_CALLS)
    if (const winregistry::Outcome error =
            winregistry::delete_value(wide_name(LEGACY_RUN_KEY), wide_name(LEGACY_RUN_VALUE)))
        logsetup::write(logsetup::Level::Debug, QStringLiteral("Could not open the Run key"),
                        QStringLiteral("OSError: [WinError %1] %2").arg(QString::number(error->code), from_wide(error->text)));
#endif
}

}  // namespace platform_win
