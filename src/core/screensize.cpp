#include "core/screensize.h"

#include <cmath>

namespace screensize {

double resolve_ui_scale(std::optional<double> ui_scale)
{
    if (ui_scale)
        return std::isfinite(*ui_scale) ? *ui_scale : 1.0;
    // The screen's real size is not read yet: no TV is recognised, so the
    // automatic size adds nothing to the system's own scaling.
    return 1.0;
}

QString screen_report()
{
    return {};
}

}  // namespace screensize
