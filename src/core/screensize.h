// The interface size decided before Qt starts, from the settings and the screen.
#pragma once

#include <QString>

#include <optional>

namespace screensize {

// The running interface scale for the settings value `ui_scale` (no value:
// "auto"). "auto" gives the automatic size of the screen check, never below
// 1.0, and 1.0 when the screen's size cannot be read or it is no TV.
double resolve_ui_scale(std::optional<double> ui_scale);

// One line on what the screen check saw and decided; empty when it has not
// seen anything.
QString screen_report();

}  // namespace screensize
