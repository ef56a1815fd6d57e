#pragma once

#include "calibration/Models.h"

#include <QString>

// The texts the views show for a display. Numbers are rounded to whole numbers, halves away from
// zero; a value that is not finite shows as a dash.
namespace DisplayTexts {

// How the chart and the calibration assistant name a display: the user's name, else the system's,
// with the connector ("DELL U2720Q (DP-1)") while another display of the list has the same name.
QString name(const ConnectedDisplay &display, const QList<ConnectedDisplay> &displays);

QString percentage(double brightness); // "43%" for 42.5
QString estimatedNits(const ConnectedDisplay &display); // "Estimated 185 nits"
QString status(const ConnectedDisplay &display); // "Checking…", "Built-in display", ...

} // namespace DisplayTexts
