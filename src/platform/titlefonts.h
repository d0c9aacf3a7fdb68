// Thin title-bar fonts (Windows with the GDI font engine).
#pragma once

#include <QStringList>

namespace titlefonts {

// Registers, for this process, a Thin style of the title-bar font families
// that lack one; answers the families registered. Nothing to do off Windows.
QStringList register_thin_title_fonts();

}  // namespace titlefonts
