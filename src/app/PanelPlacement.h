#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace PanelPlacement {

// Where the panel's top-left corner goes, in screen coordinates: centred on the tray icon, below it
// when the icon is in the upper half of the screen's available area and above it otherwise; with no
// icon geometry (an empty rectangle), at the area's top-right corner. Always inside the area when
// the panel fits.
QPoint position(const QRect &icon, const QRect &available, const QSize &panel);

// One screen as Qt gives it: its geometry in logical pixels and its device pixel ratio. Qt 6 keeps
// each screen's top-left corner where the display server has it and scales only from there.
struct Screen {
    QRect geometry;
    qreal devicePixelRatio = 1;
};

// A point a tray host sent in the display server's device pixels (StatusNotifier's Activate(x, y)),
// in Qt's logical pixels: scaled down by the ratio of the screen whose device area holds it. A point
// on no screen is kept as it is.
QPoint fromDevicePixels(QPoint point, const QList<Screen> &screens);

} // namespace PanelPlacement
