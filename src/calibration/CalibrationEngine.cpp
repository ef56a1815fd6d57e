/*
 * Converts between percentage and nits by interpolating along a profile's points, and intersects
 * the nits ranges of several profiles. The conversion sorts a copy of the points by the input
 * field, holds the result at either end and otherwise finds the two neighbours of x. The
 * intersection narrows one running range profile by profile.
 */
#include "calibration/CalibrationEngine.h"

#include <algorithm>

namespace CalibrationEngine {

namespace {

double field(const CalibrationPoint &point, Field which)
{
    return which == Field::percentage ? point.percentage : point.nits;
}

} // namespace

double value(double x, const QList<CalibrationPoint> &points, Field xField, Field yField)
{
    QList<CalibrationPoint> sorted = points;
    // The search below needs ascending x. Stability lets points with equal x keep their list
    // order, so the result is repeatable.
    std::stable_sort(sorted.begin(), sorted.end(),
        [xField](const CalibrationPoint &a, const CalibrationPoint &b) { return field(a, xField) < field(b, xField); });
    if (sorted.isEmpty())
        return 0;

    const CalibrationPoint &first = sorted.first();
    const CalibrationPoint &last = sorted.last();
    if (x <= field(first, xField))
        return field(first, yField);
    if (x >= field(last, xField))
        return field(last, yField);

    for (qsizetype i = 1; i < sorted.size(); ++i) {
        const CalibrationPoint &a = sorted[i - 1];
        const CalibrationPoint &b = sorted[i];
        if (x <= field(b, xField)) {
            // Earlier points all lay below x, so ax < x <= b's x and the divisor is not zero, even
            // with duplicates.
            const double ax = field(a, xField);
            const double ay = field(a, yField);
            // With (0, 20) and (100, 350), x = 25 percent gives 20 + 0.25 * 330 = 102.5 nits.
            return ay + ((x - ax) / (field(b, xField) - ax)) * (field(b, yField) - ay);
        }
    }
    // Only reached when x is not a number.
    return field(last, yField);
}

std::optional<NitsRange> commonNitsRange(const QList<CalibrationProfile> &profiles)
{
    std::optional<NitsRange> common;
    for (const CalibrationProfile &profile : profiles) {
        if (profile.points.isEmpty())
            continue;
        // Every point is scanned, since nits need not rise along the list.
        double minimum = profile.points.first().nits;
        double maximum = minimum;
        for (const CalibrationPoint &point : profile.points) {
            if (point.nits < minimum)
                minimum = point.nits;
            if (point.nits > maximum)
                maximum = point.nits;
        }
        if (!common) {
            common = NitsRange{minimum, maximum};
            continue;
        }
        // The highest minimum and lowest maximum survive: 20 to 350 with 100 to 500 leaves 100 to
        // 350.
        if (minimum > common->lower)
            common->lower = minimum;
        if (maximum < common->upper)
            common->upper = maximum;
    }
    // Ranges that only touch still count, as a single value. The negated test also rejects a NaN
    // bound.
    if (!common || !(common->lower <= common->upper))
        return std::nullopt;
    return common;
}

} // namespace CalibrationEngine
