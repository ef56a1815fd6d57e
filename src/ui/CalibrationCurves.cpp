/*
 * Turns a calibration curve into warnings, chart points and yes-or-no answers for the views.
 * pointsOf unpacks the QVariant a view hands over, and the other methods work on the plain list.
 * notes and forChart sort a copy of their own, so the caller's order stays as it was, and nothing
 * is kept between calls.
 */
#include "ui/CalibrationCurves.h"

#include "ui/CalibrationPointList.h"

#include <QLocale>
#include <QPointF>

#include <algorithm>
#include <cmath>

namespace {

QString whole(double value)
{
    return QLocale().toString(std::round(value), 'f', 0);
}

} // namespace

QStringList CalibrationCurves::notes(const QList<CalibrationPoint> &points)
{
    QList<CalibrationPoint> sorted = points;
    std::stable_sort(sorted.begin(), sorted.end(), ByPercentage{});
    QStringList result;
    // Points of one percentage are a step in the curve, not a fall as the setting rises.
    for (qsizetype i = 1; i < sorted.size(); ++i) {
        const CalibrationPoint &a = sorted.at(i - 1);
        const CalibrationPoint &b = sorted.at(i);
        // Only neighbours are compared: 100 nits at 20 %, 80 at 50 % and 90 at 80 % give one note,
        // for 20 to 50 %, although 80 % is also dimmer than 20 %.
        if (a.percentage < b.percentage && b.nits < a.nits) {
            const QString note = tr("Nits fall between %1 % and %2 %: at the higher setting this "
                                    "display would be dimmer.")
                                     .arg(whole(a.percentage), whole(b.percentage));
            result.append(note);
        }
    }
    for (const CalibrationPoint &point : std::as_const(sorted)) {
        if (point.nits > brightestLikely)
            result.append(tr("%1 nits is brighter than most displays can be.").arg(whole(point.nits)));
    }
    return result;
}

QList<CalibrationPoint> CalibrationCurves::pointsOf(const QVariant &points)
{
    if (points.metaType() == QMetaType::fromType<CalibrationProfile>())
        return points.value<CalibrationProfile>().points;
    return points.value<QList<CalibrationPoint>>();
}

bool CalibrationCurves::isDefault(const QVariant &points) const
{
    return pointsOf(points) == CalibrationProfile::defaultProfile().points;
}

bool CalibrationCurves::savesAs(const QVariant &working, const QVariant &stored) const
{
    // The working side takes the same clamping and sorting as a save, so rows typed out of order
    // can still match. The stored side is compared as it is, order included.
    return CalibrationPointList::validPoints(pointsOf(working)) == pointsOf(stored);
}

QVariantList CalibrationCurves::forChart(QList<CalibrationPoint> points)
{
    std::stable_sort(points.begin(), points.end(), ByPercentage{});
    QVariantList result;
    result.reserve(points.size());
    for (const CalibrationPoint &point : std::as_const(points))
        result.append(QPointF(point.percentage, point.nits));
    return result;
}
