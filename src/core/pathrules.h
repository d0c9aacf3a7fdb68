// Lexical path rules for POSIX and Windows path texts. Nothing here asks the file
// system, so both forms are testable on any machine.
//
// Functions that return QStringView return a view into their `path` argument: keep
// that string alive while the view is used.
#pragma once

#include <QString>
#include <QStringView>

#include <string_view>

namespace pathrules {

enum class Style { Posix, Windows };

// The rules of the system the program runs on.
#ifdef Q_OS_WIN
inline constexpr Style NATIVE = Style::Windows;
#else
inline constexpr Style NATIVE = Style::Posix;
#endif

// "/" for POSIX, "\" for Windows (which also accepts "/" when reading).
QChar separator(Style style = NATIVE) noexcept;
// True for "/", and for "\" too in the Windows form.
bool is_separator(QChar c, Style style = NATIVE) noexcept;

struct DriveSplit {
    QStringView drive;  // "C:", "\\server\share", "\\?\UNC\server\share" or empty
    QStringView rest;   // what follows the drive
};
// Sets a drive or share prefix apart (Windows form); POSIX paths have no drive.
DriveSplit split_drive(QStringView path, Style style = NATIVE) noexcept;

struct HeadTail {
    QStringView head;  // the folder part, trailing separators removed unless it is a root
    QStringView tail;  // the last component; empty when the path ends with a separator
};
// Splits at the last separator (after any drive).
HeadTail split(QStringView path, Style style = NATIVE) noexcept;
// The last component (what follows the last separator, after any drive).
QStringView base_name(QStringView path, Style style = NATIVE) noexcept;
// The folder part: everything before the last component, trailing separators
// removed unless that leaves a root ("/a/b" -> "/a", "/a" -> "/", "a" -> "").
QStringView folder_name(QStringView path, Style style = NATIVE) noexcept;

struct ExtSplit {
    QStringView root;  // the path without its extension
    QStringView ext;   // the extension with its ".", or empty
};
// Splits off the extension: from the last "." of the last component, unless the
// component has only dots before it (".bashrc" and "..x" have no extension).
ExtSplit split_ext(QStringView path, Style style = NATIVE) noexcept;
// The extension with its "." (".flac"), or empty; letter case kept.
QStringView extension(QStringView path, Style style = NATIVE) noexcept;

// Lexical normalising: repeated separators become one, "." segments go, ".." removes
// the segment before it without climbing above the root, drive or share; an empty
// result is ".". POSIX keeps exactly two leading slashes ("//a/../b" -> "//b") and
// turns three or more into one. Windows turns every "/" into "\" and keeps the drive
// or share prefix as split_drive finds it.
QString normalise(QStringView path, Style style = NATIVE);
// Absolute: POSIX when it begins with "/"; Windows when its second and third
// characters are ":" and a separator, or when it begins with two separators
// ("\x" and "C:x" are not absolute: they depend on the current drive or folder).
bool is_absolute(QStringView path, Style style = NATIVE) noexcept;
// True for an absolute path that normalise gives back unchanged, told without
// making a copy: under "/" rules the root, or one leading "/" and no empty,
// "." or ".." name. (Under Windows rules: never, the long road decides.)
bool is_normal_absolute(QStringView path, Style style = NATIVE) noexcept;
// The same for a path of ASCII or UTF-8 bytes.
bool is_normal_absolute(std::string_view path, Style style = NATIVE) noexcept;
// `tail` joined to `head`: an absolute `tail` (one that begins with a separator)
// replaces `head`; on Windows a `tail` that begins with a single separator keeps the
// drive or share of `head`, and a `tail` on another drive replaces it.
QString join(QStringView head, QStringView tail, Style style = NATIVE);
// `path` made absolute against the folder `cwd` (itself absolute) and normalised;
// an absolute `path` is normalised only.
QString make_absolute(QStringView path, QStringView cwd, Style style = NATIVE);
// The case form used to compare paths: Windows lower-cases every letter and turns
// "/" into "\"; POSIX returns the path unchanged.
QString normcase(QStringView path, Style style = NATIVE);

}  // namespace pathrules
