#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace PanelPlacement {

// Where the panel's top-left corner goes, in screen coordinates: centred on the tray icon, below it
// when the icon is in the upper half of the screen's available area and above it otherwise; with no
// icon geometry (an empty rectangle), at the area's top-right corner. Always inside the area when
// the panel fits.
QPoint position(const QRect &icon, const QRect &available, const QSize &panel);

} // namespace PanelPlacement
