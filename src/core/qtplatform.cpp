/*
 * Works out answers about Qt's platform plugin and leaves acting on them to the caller: no
 * environment variable is set and no message shown here. On Windows the user's QT_QPA_PLATFORM is
 * taken apart, completed and joined again. Elsewhere the X11 libraries are probed one by one, and
 * the file names that fail are turned into package names through the same table. No state is kept
 * between calls.
 */
#include "core/qtplatform.h"

#include "core/text.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#ifndef Q_OS_WIN
#include <dlfcn.h>
#endif

namespace qtplatform {

namespace {

bool is_ascii_letter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

// A whole Qt platform option: a name of ASCII letters and "_", optionally
// followed by "=" and a value without "," or ":".
bool is_qt_option(const QString &piece)
{
    // For "fontengine=gdi" the name ends at i = 10, on the "=", and the rest is checked as the
    // value. A piece such as "1" has no name and stops at i = 0.
    qsizetype i = 0;
    while (i < piece.size() && (is_ascii_letter(piece[i]) || piece[i] == u'_'))
        ++i;
    if (i == 0)
        return false;
    if (i == piece.size())
        return true;
    if (piece[i] != u'=')
        return false;
    // An empty value passes, so "fontengine=" counts as an option.
    for (++i; i < piece.size(); ++i) {
        if (piece[i] == u',' || piece[i] == u':')
            return false;
    }
    return true;
}

}  // namespace

QString current_platform()
{
#ifdef Q_OS_WIN
    return QStringLiteral("win32");
#else
    return QStringLiteral("linux");
#endif
}

std::optional<QString> qt_platform_override(const QProcessEnvironment &environ,
                                            const std::optional<QString> &platform)
{
    if (platform.value_or(current_platform()) != u"win32")
        return std::nullopt;
    const QString current = environ.value(QStringLiteral("QT_QPA_PLATFORM"));
    // An unset variable and an empty one both read as empty here.
    if (current.isEmpty())
        return QString::fromLatin1(WINDOWS_QT_PLATFORM);

    const qsizetype colon = current.indexOf(u':');
    const QString name = colon < 0 ? current : current.left(colon);
    const QString rest = colon < 0 ? QString() : current.mid(colon + 1);
    // Case and outer spaces are ignored for the comparison only; the name goes back as the user
    // wrote it.
    if (text::stripped(name).toLower() != u"windows")
        return std::nullopt;

    QStringList options;
    if (!rest.isEmpty()) {
        for (const QString &part : rest.split(u':')) {
            const QStringList pieces = part.split(u',');
            // A comma separates options only if every piece is one:
            // "fontengine=freetype,darkmode=1" is split in two, while "dpiawareness=0,1" stays
            // whole because "1" has no name.
            const bool all_options = pieces.size() >= 2 &&
                std::all_of(pieces.begin(), pieces.end(),
                            [](const QString &piece) { return is_qt_option(text::stripped(piece)); });
            if (all_options) {
                for (const QString &piece : pieces)
                    options.append(text::stripped(piece));
            } else if (!part.isEmpty()) {
                options.append(part);
            }
        }
    }
    const bool has_font_engine = std::any_of(options.begin(), options.end(), [](const QString &option) {
        return option.startsWith(QLatin1String("fontengine="));
    });
    if (!has_font_engine)
        options.append(QStringLiteral("fontengine=gdi"));

    options.prepend(name);
    const QString fixed = options.join(u':');
    // No value means nothing to change, as for "windows:fontengine=gdi", which comes out of the
    // steps above unchanged.
    if (fixed == current)
        return std::nullopt;
    return fixed;
}

bool load_system_library(const QString &file)
{
#ifdef Q_OS_WIN
    Q_UNUSED(file);
    return false;  // Qt's xcb platform is never used on Windows.
#else
    // The load also fails when a library that this one depends on cannot be found.
    void *handle = dlopen(QFile::encodeName(file).constData(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
#endif
}

QStringList missing_x11_libraries(const QStringList &bundled_dirs, const LibraryLoader &loader)
{
    // Either branch yields a temporary, which the const reference keeps alive until the function
    // returns.
    const LibraryLoader &load = loader ? loader : LibraryLoader(load_system_library);
    QStringList missing;
    for (const X11Library &library : X11_RUNTIME_PACKAGES) {
        const QString file = QString::fromLatin1(library.file);
        // A bundled file only has to exist; the loader is asked just for files found in none of
        // the folders.
        const bool bundled = std::any_of(bundled_dirs.begin(), bundled_dirs.end(), [&](const QString &dir) {
            return QFileInfo::exists(QDir(dir).filePath(file));
        });
        if (!bundled && !load(file))
            missing.append(file);
    }
    return missing;
}

QString x11_missing_message(const QStringList &missing)
{
    QStringList packages;
    // A file that is not in the table adds no package but is still named in the closing "Missing:"
    // list.
    for (const QString &file : missing) {
        for (const X11Library &library : X11_RUNTIME_PACKAGES) {
            if (file == QLatin1String(library.file))
                packages.append(QString::fromLatin1(library.package));
        }
    }
    return QStringLiteral(
               "ORVO needs a few X11 libraries that are not installed on this computer (ORVO shows video "
               "inside its window through X11, also on Wayland).\n\nInstall them with your package manager, "
               "for example on Debian or Ubuntu:\n\n    sudo apt install ") +
           packages.join(u' ') +
           QStringLiteral(
               "\n\n(Fedora: libxkbcommon-x11 xcb-util-cursor xcb-util-wm xcb-util-image xcb-util-keysyms "
               "xcb-util-renderutil; Arch: libxkbcommon-x11 xcb-util-cursor.)\n\nMissing: ") +
           missing.join(QStringLiteral(", "));
}

}  // namespace qtplatform
