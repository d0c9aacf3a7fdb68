// The freedesktop Trash (specification 1.0): the home Trash and one
// ".Trash-<uid>" folder at the top of every other drive, each with "files"
// and "info"; a ".trashinfo" file tells a file manager where to restore.
#include "platform/platform_linux.h"

#include "core/logsetup.h"
#include "core/pathrules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform_linux {

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString child(const QString &folder, const QString &name)
{
    return pathrules::join(folder, name, pathrules::Style::Posix);
}

// The details of a failed system call, in the form the log gives every error.
QString os_report(int error, const QString &what)
{
    return logsetup::error_report(
        std::make_exception_ptr(std::system_error(error, std::generic_category(), what.toStdString())));
}

std::optional<quint64> device_of(const QString &path, bool follow)
{
    struct stat info {};
    const int rc = follow ? ::stat(native(path).constData(), &info) : ::lstat(native(path).constData(), &info);
    if (rc != 0)
        return std::nullopt;
    return quint64(info.st_dev);
}

QString parent_of(const QString &path)
{
    return pathrules::folder_name(path, pathrules::Style::Posix).toString();
}

// `path` absolute against the current folder, by text.
QString absolute(const QString &path)
{
    return pathrules::make_absolute(path, QDir::currentPath(), pathrules::Style::Posix);
}

// `path` with the links of its folder part resolved; the last component is
// kept as it is, so a file that is itself a link is judged and moved as the
// link. No value when the folder part does not resolve.
std::optional<QString> resolve_folder_part(const QString &path)
{
    const QString joined = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
    QString trimmed = joined;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    const QString name = trimmed.mid(slash + 1);
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::nullopt;
    const QString folder = slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty())
        return std::nullopt;
    return child(real, name);
}

// Creates `path` and the folders above it that are missing, with the default
// permissions; answers whether it is a folder now.
bool make_folders(const QString &path)
{
    struct stat info {};
    if (::stat(native(path).constData(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const QString parent = parent_of(path);
    if (parent != path && !make_folders(parent))
        return false;
    return ::mkdir(native(path).constData(), 0777) == 0 || errno == EEXIST;
}

// "files" or "info" of a Trash: made 0700 when missing; a link or anything but
// a folder under that name is a failure.
bool usable_part(const QString &folder, const char *part)
{
    const QString path = child(folder, QLatin1String(part));
    struct stat info {};
    if (::lstat(native(path).constData(), &info) != 0) {
        if (errno != ENOENT || !make_folders(folder))
            return false;
        if (::mkdir(native(path).constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::lstat(native(path).constData(), &info) != 0)
            return false;
    }
    return S_ISDIR(info.st_mode) && ::access(native(path).constData(), W_OK) == 0;
}

// Whether "files" or "info" of a Trash is a writable folder, or could be made
// one by usable_part: the nearest folder on its way that exists (followed
// through links, as make_folders follows them) takes new entries. Creates nothing.
bool part_could_be_used(const QString &folder, const char *part)
{
    const QString path = child(folder, QLatin1String(part));
    struct stat info {};
    if (::lstat(native(path).constData(), &info) == 0)
        return S_ISDIR(info.st_mode) && ::access(native(path).constData(), W_OK) == 0;
    if (errno != ENOENT)
        return false;
    for (QString above = folder;;) {
        if (::stat(native(above).constData(), &info) == 0)
            return S_ISDIR(info.st_mode) && ::access(native(above).constData(), W_OK | X_OK) == 0;
        if (errno != ENOENT || ::lstat(native(above).constData(), &info) == 0)
            return false;  // unreadable, or a link that leads nowhere
        const QString parent = parent_of(above);
        if (parent == above || parent.isEmpty())
            return false;
        above = parent;
    }
}

QString read_mounts()
{
    QFile file(QStringLiteral("/proc/self/mounts"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The fields of a mount-table line. The kernel separates them with blanks and
// writes a blank or tab inside a field escaped, so only those two separate:
// other white space (a no-break space, a form feed) belongs to the name.
QList<QStringView> mount_fields(QStringView line)
{
    QList<QStringView> fields;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] != u' ' && line[i] != u'\t')
            continue;
        if (i > start)
            fields.append(line.sliced(start, i - start));
        start = i + 1;
    }
    return fields;
}

bool write_all(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// Moves `from` to `to` unless `to` exists; EEXIST when it does.
int rename_no_replace(const QString &from, const QString &to)
{
    if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // The file system cannot refuse to replace: the name was free when it
    // was reserved, and is checked once more just before.
    struct stat info {};
    if (::lstat(native(to).constData(), &info) == 0)
        return EEXIST;
    return ::rename(native(from).constData(), native(to).constData()) == 0 ? 0 : errno;
}

}  // namespace

bool is_linux(const std::optional<QString> &platform)
{
#ifdef Q_OS_LINUX
    const QString live = QStringLiteral("linux");
#else
    const QString live = QStringLiteral("other");
#endif
    return platform.value_or(live).startsWith(QLatin1String("linux"));
}

QString _xdg_data_home(const Inputs &in)
{
    const QProcessEnvironment environ = in.environ.value_or(QProcessEnvironment::systemEnvironment());
    const QString value = environ.value(QStringLiteral("XDG_DATA_HOME"));
    if (!value.isEmpty() && pathrules::is_absolute(value, pathrules::Style::Posix))
        return value;
    const QString home = in.home.value_or(QDir::homePath());
    return child(child(home, QStringLiteral(".local")), QStringLiteral("share"));
}

bool is_no_trash_fs_type(const QString &type)
{
    const QByteArray utf8 = type.toUtf8();
    const std::string_view wanted(utf8.constData(), std::size_t(utf8.size()));
    for (std::string_view listed : NO_TRASH_FS_TYPES) {
        if (listed == wanted)
            return true;
    }
    return false;
}

QString home_trash(const Inputs &in)
{
    return child(_xdg_data_home(in), QStringLiteral("Trash"));
}

std::optional<quint64> _existing_parent_dev(const QString &path)
{
    QString current = path;
    for (;;) {
        if (const std::optional<quint64> dev = device_of(current, true))
            return dev;
        const QString parent = parent_of(current);
        if (parent == current || parent.isEmpty())
            return std::nullopt;
        current = parent;
    }
}

std::optional<QString> mount_point(const QString &path)
{
    QString current = absolute(path);
    const std::optional<quint64> dev = device_of(current, false);
    if (!dev)
        return std::nullopt;
    for (;;) {
        const QString parent = parent_of(current);
        if (parent == current)
            return current;
        const std::optional<quint64> parent_dev = device_of(parent, false);
        if (!parent_dev || *parent_dev != *dev)
            return current;
        current = parent;
    }
}

QString _unescape_mount(const QString &text)
{
    QString out = text;
    out.replace(QLatin1String("\\040"), QLatin1String(" "));
    out.replace(QLatin1String("\\011"), QLatin1String("\t"));
    out.replace(QLatin1String("\\012"), QLatin1String("\n"));
    out.replace(QLatin1String("\\134"), QLatin1String("\\"));
    return out;
}

QString filesystem_type(const QString &mount_dir, const std::optional<QString> &mounts_text)
{
    const QString table = mounts_text ? *mounts_text : read_mounts();
    QString type;
    for (const QString &line : table.split(u'\n')) {
        const QList<QStringView> fields = mount_fields(line);
        if (fields.size() >= 3 && _unescape_mount(fields.at(1).toString()) == mount_dir)
            type = fields.at(2).toString();
    }
    return type;
}

TrashPlace trash_dir_for(const QString &path, const Inputs &in)
{
    TrashPlace place;
    const QString home = home_trash(in);
    const std::optional<QString> resolved = resolve_folder_part(path);
    if (!resolved)
        return place;
    place.path = *resolved;
    const std::optional<quint64> dev = device_of(place.path, false);
    if (!dev)
        return place;
    if (_existing_parent_dev(home) == dev) {
        place.folder = home;
        return place;
    }
    const std::optional<QString> top = mount_point(place.path);
    if (!top)
        return place;
    if (is_no_trash_fs_type(filesystem_type(*top, in.mounts_text)))
        return place;
    const unsigned uid = in.uid.value_or(unsigned(::getuid()));
    place.folder = child(*top, QStringLiteral(".Trash-%1").arg(uid));
    place.topdir = *top;
    return place;
}

bool _usable_trash(const QString &folder)
{
    return usable_part(folder, "files") && usable_part(folder, "info");
}

bool _trash_could_be_used(const QString &folder)
{
    return part_could_be_used(folder, "files") && part_could_be_used(folder, "info");
}

bool trash_available(const QString &path, const Inputs &in)
{
    if (!is_linux(in.platform))
        return false;
    const TrashPlace place = trash_dir_for(path, in);
    return place.folder && _trash_could_be_used(*place.folder);
}

QString trashinfo_text(const QString &original_path, const std::optional<QString> &topdir, std::optional<double> when)
{
    QString path = absolute(original_path);
    if (topdir) {
        const QString top = pathrules::normalise(*topdir, pathrules::Style::Posix);
        const QString prefix = top.endsWith(u'/') ? top : top + u'/';
        // A path outside the drive's top keeps its absolute form, which the
        // Trash also accepts.
        if (path.startsWith(prefix))
            path = path.mid(prefix.size());
    }
    QByteArray escaped;
    for (const char byte : path.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
                        || c == '.' || c == '-' || c == '~' || c == '/';
        if (plain)
            escaped += char(c);
        else
            escaped += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
    }
    double seconds = when.value_or(double(std::time(nullptr)));
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15)
        seconds = double(std::time(nullptr));
    const std::time_t moment = std::time_t(std::floor(seconds));
    std::tm local {};
    char date[64] = {};
    if (!::localtime_r(&moment, &local) || std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        date[0] = '\0';
    return QStringLiteral("[Trash Info]\nPath=") + QString::fromLatin1(escaped) + QStringLiteral("\nDeletionDate=")
         + QString::fromLatin1(date) + u'\n';
}

QString trash_name_choice(const QString &name, int n)
{
    if (n <= 1)
        return name;
    const pathrules::ExtSplit parts = pathrules::split_ext(name, pathrules::Style::Posix);
    return parts.root.toString() + u'.' + QString::number(n) + parts.ext.toString();
}

ReservedName _reserve_name(const QString &info_dir, const QString &name, const QString &files_dir)
{
    ReservedName reserved;
    for (int n = 1; n <= TRASH_NAME_CHOICES; ++n) {
        const QString candidate = trash_name_choice(name, n);
        struct stat info {};
        if (::lstat(native(child(files_dir, candidate)).constData(), &info) == 0 || errno != ENOENT)
            continue;  // left behind without its info file (or unreadable): never replaced
        const QString info_path = child(info_dir, candidate + QLatin1String(".trashinfo"));
        const int fd = ::open(native(info_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            reserved.name = candidate;
            reserved.fd = fd;
            return reserved;
        }
        if (errno != EEXIST) {
            reserved.error = os_report(errno, QStringLiteral("open ") + info_path);
            return reserved;
        }
    }
    reserved.error = QStringLiteral("OSError: no free name in the Trash\n");
    return reserved;
}

DeleteResult move_to_trash(const QString &file_path, const Inputs &in)
{
    const TrashPlace place = trash_dir_for(file_path, in);
    if (!place.folder || !_usable_trash(*place.folder))
        return DELETE_FAILED;
    const QString info_dir = child(*place.folder, QStringLiteral("info"));
    const QString files_dir = child(*place.folder, QStringLiteral("files"));
    const QString name = pathrules::base_name(place.path, pathrules::Style::Posix).toString();
    const QByteArray text = trashinfo_text(place.path, place.topdir, in.when).toUtf8();
    const auto moving_failed = [&](const QString &report, const QString &info_path) {
        logsetup::error(QStringLiteral("Could not move %1 to the Trash").arg(file_path), report);
        ::unlink(native(info_path).constData());
        return DELETE_FAILED;
    };
    // Each round passes over the name another program took meanwhile, so the
    // rounds are few; the bound only keeps a Trash that keeps changing from
    // holding the window.
    for (int round = 0; round < 100; ++round) {
        const ReservedName reserved = _reserve_name(info_dir, name, files_dir);
        if (reserved.fd < 0) {
            logsetup::error(QStringLiteral("Could not reserve a Trash name for %1").arg(file_path), reserved.error);
            return DELETE_FAILED;
        }
        const QString info_path = child(info_dir, reserved.name + QLatin1String(".trashinfo"));
        const bool written = write_all(reserved.fd, text);
        const int write_error = errno;
        const bool closed = ::close(reserved.fd) == 0;
        if (!written || !closed)
            return moving_failed(os_report(written ? errno : write_error, QStringLiteral("write ") + info_path),
                                 info_path);
        const QString target = child(files_dir, reserved.name);
        const int error = rename_no_replace(place.path, target);
        if (error == 0)
            return DELETE_OK;
        if (error != EEXIST)
            return moving_failed(os_report(error, QStringLiteral("rename ") + place.path), info_path);
        // Another program put a file under that name meanwhile: give the
        // name back and take the next free one.
        ::unlink(native(info_path).constData());
    }
    logsetup::error(QStringLiteral("Could not move %1 to the Trash").arg(file_path),
                    QStringLiteral("OSError: the Trash kept changing\n"));
    return DELETE_FAILED;
}

}  // namespace platform_linux
