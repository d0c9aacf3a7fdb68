// The desktop entry "vantrel-orvo.desktop" in the user's applications folder
// (desktop-entry format 1.5), and the default player through xdg-mime.
#include "platform/platform_linux.h"

#include "core/logsetup.h"
#include "core/pathrules.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace platform_linux {

namespace {

// The POSIX style is named outright, so the joined path does not hang on a default style of
// pathrules.
QString child(const QString &folder, const QString &name)
{
    return pathrules::join(folder, name, pathrules::Style::Posix);
}

// Takes the error number as an argument, because errno has to be read before another call can
// change it. ENOENT for /a/b gives "No such file or directory: /a/b".
QString os_message(int error, const QString &path)
{
    return QString::fromStdString(std::generic_category().message(error)) + QLatin1String(": ") + path;
}

QString os_report(const QString &message)
{
    return QStringLiteral("OSError: ") + message + u'\n';
}

bool is_reserved_in_exec(QChar c)
{
    static constexpr char16_t RESERVED[] = u" \t\n\"'\\><~|&;$*?#()`";
    // The array also holds the literal's closing null, which the loop skips with r != 0; otherwise
    // a null character in an argument would count as reserved. "%" is not in the set, as
    // _exec_argument treats it separately.
    for (char16_t r : RESERVED) {
        if (r != 0 && c == QChar(r))
            return true;
    }
    return false;
}

// Writes `bytes` to `path`, replacing what is there, and flushes it to disk.
// Answers the error's text, or no value.
std::optional<QString> write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString() + QLatin1String(": ") + path;
    // A short write counts as a failure too. The flush hands Qt's buffer to the system first,
    // since fsync can only push out what the system already has.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return file.errorString() + QLatin1String(": ") + path;
    // The data must reach the disk before the caller renames the file into place, or a crash could
    // leave the entry's name on an empty or partial file.
    if (::fsync(file.handle()) != 0)
        return os_message(errno, path);
    file.close();
    // close() returns nothing, so a failure while closing shows only in error().
    if (file.error() != QFileDevice::NoError)
        return file.errorString() + QLatin1String(": ") + path;
    return std::nullopt;
}

// Writes an entry whole, its folder made when missing: into `tmp` beside it,
// then renamed over it. A failure is logged and leaves the old entry and no
// temporary file.
SystemChangeResult replace_entry_file(const QString &path, const QString &tmp, const QByteArray &bytes)
{
    const auto failed = [&](const QString &message) {
        logsetup::error(QStringLiteral("Could not write %1").arg(path), os_report(message));
        return SystemChangeResult{false, message};
    };
    const QString folder = pathrules::folder_name(path, pathrules::Style::Posix).toString();
    std::error_code ec;
    // A folder that already exists is no error here, and with `ec` passed a failure is reported
    // instead of thrown.
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), ec);
    if (ec)
        return failed(QString::fromStdString(ec.message()) + QLatin1String(": ") + folder);
    if (const std::optional<QString> error = write_file(tmp, bytes)) {
        QFile::remove(tmp);
        return failed(*error);
    }
    // The POSIX rename replaces an existing target in one step, so readers see either the old
    // entry or the new one; QFile::rename would refuse an existing target. Both names must lie on
    // the same file system, which is why callers put `tmp` in the entry's own folder.
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        // The message is built before the remove, which may overwrite errno.
        const QString message = os_message(errno, path);
        QFile::remove(tmp);
        return failed(message);
    }
    return {true, {}};
}

// Deletes an entry file (a link goes as itself); nothing there is fine.
SystemChangeResult remove_entry_file(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat looks at the link itself, so a link whose target is gone is still found and deleted.
    if (::lstat(native.constData(), &info) == 0 && ::unlink(native.constData()) != 0) {
        const QString message = os_message(errno, path);
        logsetup::error(QStringLiteral("Could not remove %1").arg(path), os_report(message));
        return {false, message};
    }
    return {true, {}};
}

RunFn runner(const Inputs &in)
{
    if (in.run)
        return in.run;
    // The lambda is needed because RunFn passes one argument and a default argument is not part of
    // a function's type; calling _run this way applies RUN_TIMEOUT_MS.
    return [](const QStringList &cmd) { return _run(cmd); };
}

}  // namespace

QStringList mime_types()
{
    QStringList types;
    types.reserve(qsizetype(MIME_TYPES.size()));
    for (const char *type : MIME_TYPES)
        types << QLatin1String(type);
    return types;
}

QString applications_dir(const Inputs &in)
{
    return child(_xdg_data_home(in), QStringLiteral("applications"));
}

// The path /opt/my app/ORVO only gains the outer quotes, while /opt/a$b becomes "/opt/a\$b".
// Inside the quotes the other reserved characters, such as a space or ";", stand for themselves.
QString _desktop_quote(const QString &arg)
{
    bool reserved = false;
    for (QChar c : arg)
        reserved = reserved || is_reserved_in_exec(c);
    if (!reserved)
        return arg;
    QString quoted = QStringLiteral("\"");
    for (QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

// A reader undoes the string escape first and the quoting second, so they are applied here in the
// opposite order. /opt/a$b is quoted to "/opt/a\$b" and then written "/opt/a\\$b"; one backslash
// in a path ends up as four. /opt/50%/ORVO needs no quotes and becomes /opt/50%%/ORVO.
QString _exec_argument(const QString &arg)
{
    QString out;
    for (QChar c : _desktop_quote(arg)) {
        if (c == u'\\')
            out += QLatin1String("\\\\");
        else if (c == u'%')
            out += QLatin1String("%%");
        else
            out += c;
    }
    return out;
}

// Line ends and tabs pass through unchanged, so the install functions turn such paths away with
// entry_path_problem beforehand.
QString _escape_value(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\')
            out += QLatin1String("\\\\");
        else if (c == u' ' && i == 0)
            out += QLatin1String("\\s");  // a leading space would be dropped by readers
        else
            out += c;
    }
    return out;
}

QString desktop_entry_text(const QString &exe, const QString &icon)
{
    // " %F" is added after _exec_argument has run, so its percent sign stays single and the
    // launcher replaces it with the chosen files. The join puts ";" only between the MIME types,
    // hence the extra one that closes the list.
    QStringList lines{
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Version=1.5"),
        QStringLiteral("Name=ORVO"),
        QStringLiteral("GenericName=Media Player"),
        QStringLiteral("Comment=Orvo Media Player: simple offline player for huge playlists"),
        QStringLiteral("Exec=") + _exec_argument(exe) + QStringLiteral(" %F"),
        QStringLiteral("Terminal=false"),
        QStringLiteral("Categories=AudioVideo;Audio;Video;Player;"),
        QStringLiteral("MimeType=") + mime_types().join(u';') + u';',
        QStringLiteral("StartupWMClass=ORVO"),
    };
    if (!icon.isEmpty())
        lines << QStringLiteral("Icon=") + _escape_value(icon);
    return lines.join(u'\n') + u'\n';
}

std::optional<QString> entry_path_problem(const QString &what, const QString &path)
{
    for (QChar c : path) {
        // This category covers U+0000 to U+001F and U+007F to U+009F, so tabs are refused as well
        // as line ends. An empty path passes, which lets an entry go without an icon.
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("The %1 path holds a control character, so it cannot go into a desktop entry.")
                .arg(what);
    }
    return std::nullopt;
}

bool can_register(const std::optional<QString> &exe, const std::optional<QString> &platform)
{
    if (!is_linux(platform) || !exe || exe->isEmpty())
        return false;
    // The comparison respects case, so /opt/orvo/orvo is refused. For a link, the link's own name
    // counts, while the checks below look at its target.
    if (pathrules::base_name(*exe, pathrules::Style::Posix) != u"ORVO")
        return false;
    const QByteArray native = QFile::encodeName(*exe);
    struct stat info {};
    // The file type has to be tested as well, because access with X_OK also succeeds for a folder
    // that may be entered.
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::access(native.constData(), X_OK) == 0;
}

bool _run(const QStringList &cmd, int timeout_ms)
{
    if (cmd.isEmpty())
        return false;
    QProcess process;
    process.setProgram(cmd.first());
    process.setArguments(cmd.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // One deadline covers both waits: if starting takes 200 ms of 15000, about 14800 ms remain for
    // the command to end.
    const QDeadlineTimer deadline(timeout_ms);
    process.start();
    const auto failed = [&](const QString &why) {
        // Logged only at debug level; the caller decides whether a failed command matters.
        logsetup::write(logsetup::Level::Debug, QStringLiteral("Could not run %1").arg(cmd.first()),
                        QStringLiteral("OSError: %1\n").arg(why));
        return false;
    };
    if (!process.waitForStarted(int(deadline.remainingTime())))
        return failed(process.errorString());
    // waitForFinished reads -1 as "no limit", so the remaining time is held at 0 or above.
    if (!process.waitForFinished(int(std::max<qint64>(deadline.remainingTime(), 0)))) {
        process.kill();
        // Waits for the killed process to be gone, so that `process` is not destroyed while it
        // still runs.
        process.waitForFinished(-1);
        return failed(QStringLiteral("still running after %1 ms").arg(timeout_ms));
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool desktop_entry_installed(const Inputs &in)
{
    const QString target = child(applications_dir(in), QLatin1String(DESKTOP_FILE_NAME));
    struct stat info {};
    return ::stat(QFile::encodeName(target).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// Both paths are checked before the disk is touched. The entry has to stand before the commands
// run, since they work on the installed file. When xdg-mime fails the answer is a failure, yet the
// written entry stays.
SystemChangeResult install_desktop_entry(const QString &exe, const QString &icon, bool make_default, const Inputs &in)
{
    // A line end in either path would add keys of its own to the entry.
    for (const auto &[what, path] : {std::pair{QStringLiteral("program"), exe}, {QStringLiteral("icon"), icon}}) {
        if (const std::optional<QString> problem = entry_path_problem(what, path)) {
            logsetup::warning(QStringLiteral("Desktop entry not written: %1").arg(*problem));
            return {false, *problem};
        }
    }
    const QString folder = applications_dir(in);
    const QString target = child(folder, QLatin1String(DESKTOP_FILE_NAME));
    const SystemChangeResult written = replace_entry_file(target, child(folder, QStringLiteral("vantrel-orvo.tmp")),
                                                          desktop_entry_text(exe, icon).toUtf8());
    if (!written.ok)
        return written;

    const RunFn run = runner(in);
    // The result is dropped on purpose: a missing or failing update-desktop-database does not undo
    // the installation.
    run({QStringLiteral("update-desktop-database"), folder});
    if (make_default) {
        // xdg-mime receives the entry's file name, not its path, followed by the whole type list
        // in a single call.
        QStringList command{QStringLiteral("xdg-mime"), QStringLiteral("default"), QLatin1String(DESKTOP_FILE_NAME)};
        command << mime_types();
        if (!run(command))
            return {false, QLatin1String(XDG_MIME_FAILED)};
    }
    return {true, {}};
}

SystemChangeResult remove_desktop_entry(const Inputs &in)
{
    const QString folder = applications_dir(in);
    const SystemChangeResult removed = remove_entry_file(child(folder, QLatin1String(DESKTOP_FILE_NAME)));
    // Also runs when there was no entry to delete, as that counts as success; its own result does
    // not change the answer.
    if (removed.ok)
        runner(in)({QStringLiteral("update-desktop-database"), folder});
    return removed;
}

// Exec carries no field code, because no files are handed over at sign-in, and the entry claims no
// MIME types.
QString autostart_entry_text(const QString &exe, const QString &icon)
{
    QStringList lines{
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Version=1.5"),
        QStringLiteral("Name=ORVO"),
        QStringLiteral("Comment=Starts ORVO when you sign in"),
        QStringLiteral("Exec=") + _exec_argument(exe),
        QStringLiteral("Terminal=false"),
    };
    if (!icon.isEmpty())
        lines << QStringLiteral("Icon=") + _escape_value(icon);
    return lines.join(u'\n') + u'\n';
}

SystemChangeResult install_autostart_entry(const QString &path, const QString &exe, const QString &icon)
{
    for (const auto &[what, value] : {std::pair{QStringLiteral("program"), exe}, {QStringLiteral("icon"), icon}}) {
        if (const std::optional<QString> problem = entry_path_problem(what, value))
            return {false, *problem};
    }
    // The temporary name is the full path plus ".tmp", which keeps it in the same folder for the
    // rename. No cache refresh follows, unlike for the menu entry.
    return replace_entry_file(path, path + QStringLiteral(".tmp"), autostart_entry_text(exe, icon).toUtf8());
}

SystemChangeResult remove_autostart_entry(const QString &path)
{
    return remove_entry_file(path);
}

}  // namespace platform_linux
