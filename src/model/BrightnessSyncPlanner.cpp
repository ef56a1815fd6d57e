/*
 * Matches displays by estimated light output: the source's percentage becomes nits through its own
 * calibration points, the nits are held within the common range, and each available display turns
 * them back into a percentage through its own points. Without a common range, only the source
 * changes.
 */
#include "model/BrightnessSyncPlanner.h"

#include "calibration/CalibrationEngine.h"
#include "calibration/Percent.h"

#include <algorithm>

namespace BrightnessSyncPlanner {

namespace {

bool controllable(const ConnectedDisplay &display)
{
    return display.capability.kind() == DDCCapability::Kind::available;
}

} // namespace

QHash<QString, double> changes(
    const QString &sourceID, double value, const QList<ConnectedDisplay> &displays, bool enabled)
{
    using CalibrationEngine::Field;

    const auto source = std::find_if(displays.cbegin(), displays.cend(),
        [&](const ConnectedDisplay &d) { return d.id == sourceID && controllable(d); });
    if (source == displays.cend())
        return {};

    const double v = limitedToPercent(value);
    if (!enabled)
        return {{sourceID, v}};

    // These pointers into displays stay valid because the list is not changed during the call.
    QList<const ConnectedDisplay *> targets;
    QList<CalibrationProfile> calibrations;
    for (const ConnectedDisplay &display : displays) {
        if (controllable(display)) {
            targets.append(&display);
            calibrations.append(display.profile.calibration);
        }
    }
    const auto range = CalibrationEngine::commonNitsRange(calibrations);
    if (!range)
        return {{sourceID, v}};

    double nits = CalibrationEngine::value(v, source->profile.calibration.points, Field::percentage, Field::nits);
    if (nits <= range->lower)
        nits = range->lower;
    if (nits > range->upper)
        nits = range->upper;

    QHash<QString, double> result;
    result.reserve(targets.size());
    // The source is among the targets, so its own percentage can differ from v: with a common
    // range of 80 to 200 nits, a request worth 250 gives it the percentage for 200.
    for (const ConnectedDisplay *display : targets)
        result.insert(display->id,
            CalibrationEngine::value(nits, display->profile.calibration.points, Field::nits, Field::percentage));
    return result;
}

} // namespace BrightnessSyncPlanner
