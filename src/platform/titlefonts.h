// Thin title-bar fonts.
//
// With the GDI font engine, Qt's Windows plugin draws a hidden title-bar
// picture at Thin weight on every maximise, restore and fullscreen switch.
// The title-bar families have no Thin style, and looking for one walks every
// installed font: seconds on a PC with thousands of fonts. A copy of each
// family's own file, marked Thin and registered with Qt from memory for this
// process only, answers the question at once.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <span>

namespace titlefonts {

struct TitleBarFont {
    const char *file_name;  // in the font folder
    const char *family;
};

// The families the title bar asks for at Thin weight, in the order they are handled.
inline constexpr std::array<TitleBarFont, 3> TITLE_BAR_FONTS{{
    {"segoeui.ttf", "Segoe UI"},
    {"SegoeIcons.ttf", "Segoe Fluent Icons"},
    {"segmdl2.ttf", "Segoe MDL2 Assets"},
}};

// The OpenType weight class of Thin, and the style name every copy gets.
inline constexpr std::uint16_t THIN = 100;
inline constexpr const char THIN_STYLE[] = "Thin";

// The failures of thin_copy that carry a message of their own.
inline constexpr const char NOT_A_FONT[] = "not a font file";
inline constexpr const char NO_NAME_OR_OS2[] = "font has no name or OS/2 table";

// A rewritten font, or why the input could not be rewritten.
struct ThinCopy {
    QByteArray data;  // empty when `error` is set
    QString error;    // empty on success
    bool ok() const { return error.isEmpty(); }
};

// A copy of the TrueType/OpenType file `data` whose OS/2 weight class is
// `weight` and whose 'name' table is a new one naming `family` with the style
// `style`. Works on the bytes alone; a damaged or truncated file gives an
// error, never a read outside `data`.
ThinCopy thin_copy(const QByteArray &data, const QString &family, std::uint16_t weight = THIN,
                   const QString &style = QString::fromLatin1(THIN_STYLE));

// Registers with Qt, for this process, a Thin copy of every title-bar family
// that is installed, has its file in `fonts_dir` and has no Thin style yet.
// An empty `fonts_dir` means the Windows font folder (WINDIR, default
// "C:\Windows", joined with "Fonts"). Answers the families Qt accepted, in
// table order. Runs on the GUI thread; never fails (answers an empty list
// when there is no GUI application).
QStringList register_thin_title_fonts(const QString &fonts_dir = {});
// The same over another table of (file name, family) pairs.
QStringList register_thin_title_fonts(const QString &fonts_dir, std::span<const TitleBarFont> fonts);

}  // namespace titlefonts
