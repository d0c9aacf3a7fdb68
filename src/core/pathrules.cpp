#include "core/pathrules.h"

#include "core/text.h"

#include <QList>

namespace pathrules {

namespace {

bool is_win_sep(QChar c) noexcept
{
    return c == u'\\' || c == u'/';
}

// Index of the first separator at or after `from`, or -1.
qsizetype find_sep(QStringView s, qsizetype from, Style style) noexcept
{
    for (qsizetype i = from; i < s.size(); ++i) {
        if (is_separator(s[i], style))
            return i;
    }
    return -1;
}

// Index just past the last separator (0 when there is none).
qsizetype after_last_sep(QStringView s, Style style) noexcept
{
    qsizetype i = s.size();
    while (i > 0 && !is_separator(s[i - 1], style))
        --i;
    return i;
}

// `s` without trailing separators, unless nothing else is left.
QStringView rstrip_seps(QStringView s, Style style) noexcept
{
    qsizetype n = s.size();
    while (n > 0 && is_separator(s[n - 1], style))
        --n;
    return n == 0 ? s : s.first(n);
}

// Resolves "." and ".." among the segments of `rest` (separators already "/" or "\").
// `rooted`: a root precedes the segments, so ".." cannot climb above it.
QList<QStringView> resolve_segments(QStringView rest, Style style, bool rooted)
{
    QList<QStringView> comps;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !is_separator(rest[i], style))
            continue;
        const QStringView comp = rest.sliced(start, i - start);
        start = i + 1;
        if (comp.isEmpty() || comp == u".")
            continue;
        if (comp == u"..") {
            if (!comps.isEmpty() && comps.back() != u"..") {
                comps.pop_back();
                continue;
            }
            if (rooted)
                continue;
        }
        comps.append(comp);
    }
    return comps;
}

QString joined(QStringView prefix, const QList<QStringView> &comps, QChar sep)
{
    QString out;
    qsizetype size = prefix.size();
    for (QStringView c : comps)
        size += c.size() + 1;
    out.reserve(size);
    out.append(prefix);
    for (qsizetype i = 0; i < comps.size(); ++i) {
        if (i > 0)
            out.append(sep);
        out.append(comps[i]);
    }
    return out;
}

QString normalise_posix(QStringView path)
{
    if (path.isEmpty())
        return QStringLiteral(".");
    // Exactly two leading slashes may mean something else to the system; keep them.
    qsizetype leading = 0;
    while (leading < path.size() && path[leading] == u'/')
        ++leading;
    const qsizetype kept = leading == 2 ? 2 : (leading > 0 ? 1 : 0);
    const QList<QStringView> comps = resolve_segments(path.sliced(leading), Style::Posix, kept > 0);
    const QString out = joined(path.first(kept), comps, u'/');
    return out.isEmpty() ? QStringLiteral(".") : out;
}

QString normalise_windows(QStringView path)
{
    QString p = path.toString();
    p.replace(u'/', u'\\');
    const DriveSplit d = split_drive(p, Style::Windows);
    QString prefix = d.drive.toString();
    QStringView rest = d.rest;
    if (!rest.isEmpty() && rest[0] == u'\\') {
        prefix.append(u'\\');
        while (!rest.isEmpty() && rest[0] == u'\\')
            rest = rest.sliced(1);
    }
    QList<QStringView> comps = resolve_segments(rest, Style::Windows, prefix.endsWith(u'\\'));
    if (prefix.isEmpty() && comps.isEmpty())
        return QStringLiteral(".");
    // A relative path whose first name holds ":" second ("C:x" in ".\C:x") keeps
    // its "." in front: without it the name would be read as a drive.
    if (prefix.isEmpty() && comps.front().size() >= 2 && comps.front()[1] == u':')
        comps.prepend(u".");
    return joined(prefix, comps, u'\\');
}

QString join_windows(QStringView head, QStringView tail)
{
    const DriveSplit h = split_drive(head, Style::Windows);
    const DriveSplit t = split_drive(tail, Style::Windows);
    QStringView drive = h.drive;
    QString rest = h.rest.toString();
    if (!t.rest.isEmpty() && is_win_sep(t.rest[0])) {
        // A rooted tail replaces the folder; it keeps the head's drive unless it names one.
        if (!t.drive.isEmpty() || drive.isEmpty())
            drive = t.drive;
        rest = t.rest.toString();
    } else {
        if (!t.drive.isEmpty() && t.drive != drive) {
            if (t.drive.compare(drive, Qt::CaseInsensitive) != 0)
                return tail.toString();  // another drive: the head does not count
            drive = t.drive;  // the same drive in another letter case
        }
        if (!rest.isEmpty() && !is_win_sep(rest.back()))
            rest.append(u'\\');
        rest.append(t.rest);
    }
    // A share followed by a relative part needs a separator between them.
    if (!rest.isEmpty() && !is_win_sep(rest[0]) && !drive.isEmpty() && drive.back() != u':')
        return drive.toString() + u'\\' + rest;
    return drive.toString() + rest;
}

}  // namespace

QChar separator(Style style) noexcept
{
    return style == Style::Windows ? QChar(u'\\') : QChar(u'/');
}

bool is_separator(QChar c, Style style) noexcept
{
    return c == u'/' || (style == Style::Windows && c == u'\\');
}

DriveSplit split_drive(QStringView path, Style style) noexcept
{
    if (style == Style::Posix || path.size() < 2)
        return {path.first(0), path};
    if (is_win_sep(path[0]) && is_win_sep(path[1])) {
        // A share: "\\server\share", "\\?\UNC\server\share", or a device "\\.\name".
        qsizetype start = 2;
        if (path.size() >= 8 && path[2] == u'?' && is_win_sep(path[3])
            && path.sliced(4, 3).compare(u"UNC", Qt::CaseInsensitive) == 0 && is_win_sep(path[7]))
            start = 8;
        const qsizetype first = find_sep(path, start, style);
        if (first < 0)
            return {path, path.sliced(path.size())};
        const qsizetype second = find_sep(path, first + 1, style);
        if (second < 0)
            return {path, path.sliced(path.size())};
        return {path.first(second), path.sliced(second)};
    }
    // A separator is no drive letter: "\:x" is the name ":x" at the root.
    if (path[1] == u':' && !is_win_sep(path[0]))
        return {path.first(2), path.sliced(2)};
    return {path.first(0), path};
}

HeadTail split(QStringView path, Style style) noexcept
{
    const DriveSplit d = split_drive(path, style);
    const qsizetype cut = after_last_sep(d.rest, style);
    QStringView head = d.rest.first(cut);
    if (style == Style::Posix) {
        // A head of slashes only stays as it is ("//" in "//a").
        bool only_slashes = true;
        for (QChar c : head)
            only_slashes = only_slashes && c == u'/';
        if (!only_slashes)
            head = rstrip_seps(head, style);
    } else {
        head = rstrip_seps(head, style);
    }
    return {path.first(d.drive.size() + head.size()), d.rest.sliced(cut)};
}

QStringView base_name(QStringView path, Style style) noexcept
{
    return split(path, style).tail;
}

QStringView folder_name(QStringView path, Style style) noexcept
{
    return split(path, style).head;
}

ExtSplit split_ext(QStringView path, Style style) noexcept
{
    const qsizetype name_start = after_last_sep(path, style);
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot >= name_start) {
        // Leading dots belong to the name: ".bashrc" has no extension.
        for (qsizetype i = name_start; i < dot; ++i) {
            if (path[i] != u'.')
                return {path.first(dot), path.sliced(dot)};
        }
    }
    return {path, path.sliced(path.size())};
}

QStringView extension(QStringView path, Style style) noexcept
{
    return split_ext(path, style).ext;
}

QString normalise(QStringView path, Style style)
{
    return style == Style::Windows ? normalise_windows(path) : normalise_posix(path);
}

bool is_absolute(QStringView path, Style style) noexcept
{
    if (style == Style::Posix)
        return path.startsWith(u'/');
    if (path.size() >= 3 && path[1] == u':' && is_win_sep(path[2]))
        return true;
    return path.size() >= 2 && is_win_sep(path[0]) && is_win_sep(path[1]);
}

namespace {

char32_t unit_at(QStringView text, std::size_t i) noexcept
{
    return text[qsizetype(i)].unicode();
}

template <typename Text>
bool normal_absolute(Text path, Style style) noexcept
{
    const auto n = std::size_t(path.size());
    if (style != Style::Posix || n == 0 || unit_at(path, 0) != U'/')
        return false;
    if (n == 1)
        return true;  // the root
    if (unit_at(path, n - 1) == U'/')
        return false;
    // Every name between two slashes is there and is neither "." nor "..".
    std::size_t name_start = 1;
    for (std::size_t i = 1; i <= n; ++i) {
        if (i < n && unit_at(path, i) != U'/')
            continue;
        const std::size_t length = i - name_start;
        if (length == 0 ||
            (unit_at(path, name_start) == U'.' && (length == 1 || (length == 2 && unit_at(path, name_start + 1) == U'.'))))
            return false;
        name_start = i + 1;
    }
    return true;
}

}  // namespace

bool is_normal_absolute(QStringView path, Style style) noexcept
{
    return normal_absolute(path, style);
}

bool is_normal_absolute(std::string_view path, Style style) noexcept
{
    // From slash to slash (memchr): a long list asks this of every line.
    if (style != Style::Posix || path.empty() || path.front() != '/')
        return false;
    if (path.size() == 1)
        return true;  // the root
    if (path.back() == '/')
        return false;
    std::size_t name_start = 1;
    while (true) {
        const std::size_t slash = path.find('/', name_start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::size_t length = end - name_start;
        if (length == 0 || (path[name_start] == '.' && (length == 1 || (length == 2 && path[name_start + 1] == '.'))))
            return false;
        if (slash == std::string_view::npos)
            return true;
        name_start = slash + 1;
    }
}

QString join(QStringView head, QStringView tail, Style style)
{
    if (style == Style::Windows)
        return join_windows(head, tail);
    if (tail.startsWith(u'/') || head.isEmpty())
        return tail.toString();
    QString out;
    out.reserve(head.size() + tail.size() + 1);
    out.append(head);
    if (!head.endsWith(u'/'))
        out.append(u'/');
    out.append(tail);
    return out;
}

QString make_absolute(QStringView path, QStringView cwd, Style style)
{
    if (is_absolute(path, style))
        return normalise(path, style);
    return normalise(join(cwd, path, style), style);
}

QString normcase(QStringView path, Style style)
{
    if (style == Style::Posix)
        return path.toString();
    QString out = text::to_lower(path);
    out.replace(u'/', u'\\');
    return out;
}

}  // namespace pathrules
