#include "platform/titlefonts.h"

namespace titlefonts {

QStringList register_thin_title_fonts()
{
    // The thin faces exist only among the Windows fonts; other systems draw
    // their title bars themselves.
    return {};
}

}  // namespace titlefonts
