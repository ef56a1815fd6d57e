/*
 * Geometry for the panel beside the tray icon: one function picks its clamped top-left corner, the
 * other converts a host's click point to logical pixels.
 */
#include "app/PanelPlacement.h"

#include <algorithm>

namespace PanelPlacement {

namespace {

constexpr int gap = 4;

int clampInto(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

} // namespace

QPoint position(const QRect &icon, const QRect &available, const QSize &panel)
{
    // QRect::right() is left + width - 1, hence the + 1: an area 1920 wide from 0 and a panel 360
    // wide give 1560.
    const int right = available.right() + 1 - panel.width();
    const int bottom = available.bottom() + 1 - panel.height();
    if (icon.isEmpty())
        return {std::max(available.left(), right - gap), available.top() + gap};
    const int x = icon.center().x() - panel.width() / 2;
    const bool below = icon.center().y() < available.center().y();
    const int y = below ? icon.bottom() + 1 + gap : icon.top() - gap - panel.height();
    // The inner max keeps low <= high for a panel larger than the area, whose top-left corner then
    // stays inside.
    return {clampInto(x, available.left(), std::max(available.left(), right)),
        clampInto(y, available.top(), std::max(available.top(), bottom))};
}

QPoint fromDevicePixels(QPoint point, const QList<Screen> &screens)
{
    for (const Screen &screen : screens) {
        const QPoint origin = screen.geometry.topLeft();
        // Only the size scales: with origin 1920,0 and ratio 2, point 2120,100 becomes 2020,50.
        const QRect device(origin, (QSizeF(screen.geometry.size()) * screen.devicePixelRatio).toSize());
        if (device.contains(point))
            return origin + ((point - origin).toPointF() / screen.devicePixelRatio).toPoint();
    }
    return point;
}

} // namespace PanelPlacement
