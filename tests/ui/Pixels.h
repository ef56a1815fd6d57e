#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QQuickItem>
#include <QRect>
#include <QStringList>

#include <algorithm>
#include <cmath>

// What a rendered view shows, measured on its pixels as WCAG measures contrast.
namespace Pixels {

// WCAG 2 relative luminance and contrast ratio (1 to 21).
inline double luminance(QColor colour)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

inline double contrast(QColor a, QColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text drawn inside rect: the background is the commonest colour there, the text
// the pixel that stands out from it most (the core of a glyph, past its anti-aliased edge).
inline double textContrast(const QImage &image, const QRect &rect)
{
    QHash<QRgb, int> counts;
    const QRect inside = rect & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(QColor(background), QColor(it.key())));
    return best;
}

// How many pixels inside rect changed between two renderings by a contrast of at least 3:1, the
// least a focus indicator needs to be seen.
inline int visiblyChanged(const QImage &before, const QImage &after, const QRect &rect)
{
    int changed = 0;
    const QRect inside = rect & before.rect() & after.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            changed += contrast(before.pixelColor(x, y), after.pixelColor(x, y)) >= 3;
    }
    return changed;
}

// The controls whose keyboard focus is not clearly marked, as "name: N pixels". focused holds each
// control reached by Tab with its window as drawn while it had the focus, the next entry being drawn
// after the focus moved on: at least a one-pixel ring's worth of pixels around the control must
// change by 3:1 between the two.
inline QStringList unmarkedFocus(const QList<QPair<QQuickItem *, QImage>> &focused)
{
    QStringList unmarked;
    for (int i = 0; i + 1 < focused.size(); ++i) {
        QQuickItem *item = focused.at(i).first;
        const QRect box
            = item->mapRectToScene({0, 0, item->width(), item->height()}).toAlignedRect().adjusted(-3, -3, 3, 3);
        const int perimeter = 2 * (box.width() + box.height());
        const int changed = visiblyChanged(focused.at(i).second, focused.at(i + 1).second, box);
        if (changed < perimeter)
            unmarked.append(QStringLiteral("%1: %2 pixels mark the focus").arg(item->objectName()).arg(changed));
    }
    return unmarked;
}

} // namespace Pixels
