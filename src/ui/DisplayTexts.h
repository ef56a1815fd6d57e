#pragma once

#include "calibration/Models.h"

#include <QString>

// The texts a panel row shows for a display. Numbers are rounded to whole numbers, halves away from
// zero; a value that is not finite shows as a dash.
namespace DisplayTexts {

QString percentage(double brightness); // "43%" for 42.5
QString estimatedNits(const ConnectedDisplay &display); // "Estimated 185 nits"
QString status(const ConnectedDisplay &display); // "Checking…", "Built-in display", ...

} // namespace DisplayTexts
