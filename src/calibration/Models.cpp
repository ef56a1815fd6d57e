/*
 * Derives calibration curves and hashes the value records. The hashes nest: a display folds in its
 * profile, which folds in its calibration and that its points, so a change deep inside reaches the
 * outer hash. Floating-point fields pass through hashNumber(), which keeps records that compare
 * equal hashing equal.
 */
#include "calibration/Models.h"

#include "calibration/CalibrationEngine.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

namespace {

// Equal numbers must hash alike, and 0 == -0.
size_t hashNumber(double value, size_t seed)
{
    return qHash(value == 0 ? 0.0 : value, seed);
}

} // namespace

// Gives a two-point curve whose top is rounded while its low end is not. With maxNits 400.4, no
// minNits and current points (0, 20) and (100, 350), the result is (0, 20) and (100, 400); with
// maxNits 12 the low end drops to 12 and the curve is flat.
CalibrationProfile ReportedLuminance::startingCurve(const QList<CalibrationPoint> &current) const
{
    const double top = std::round(maxNits);
    const double bottom = minNits
        ? *minNits
        : CalibrationEngine::value(0, current, CalibrationEngine::Field::percentage, CalibrationEngine::Field::nits);
    // A curve never falls: a low end at or above the top (a dim display's default low end) meets it.
    return CalibrationProfile{{{0, std::min(bottom, top)}, {100, top}}};
}

const CalibrationProfile &CalibrationProfile::defaultProfile()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // reference.
    static const CalibrationProfile profile{{{0, 20}, {100, 350}}};
    return profile;
}

size_t qHash(const CalibrationPoint &point, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, hashNumber(point.percentage, 0));
    return combine(seed, hashNumber(point.nits, 0));
}

size_t qHash(const CalibrationProfile &profile, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, profile.points.size());
    for (const CalibrationPoint &point : profile.points)
        seed = combine(seed, qHash(point));
    return seed;
}

size_t qHash(const DisplayProfile &profile, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, profile.id);
    seed = combine(seed, profile.customName);
    seed = combine(seed, qHash(profile.calibration));
    return combine(seed, hashNumber(profile.lastBrightness, 0));
}

size_t qHash(const DDCCapability &capability, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, static_cast<int>(capability.kind()));
    // Only this kind is made with a reason; the other two leave it empty, so skipping it still
    // separates all unequal values.
    if (capability.kind() == DDCCapability::Kind::unavailable)
        seed = combine(seed, capability.reason());
    return seed;
}

size_t qHash(const ConnectedDisplay &display, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, display.id);
    seed = combine(seed, display.cgID);
    seed = combine(seed, display.isBuiltIn);
    seed = combine(seed, display.systemName);
    seed = combine(seed, qHash(display.profile));
    seed = combine(seed, hashNumber(display.brightness, 0));
    seed = combine(seed, qHash(display.capability));
    seed = combine(seed, display.connector);
    if (display.reportedLuminance) {
        seed = combine(seed, hashNumber(display.reportedLuminance->maxNits, 0));
        // The -1 keeps a missing minimum apart from a reported 0. A real -1 would merely collide,
        // since equality compares the optionals themselves.
        seed = combine(seed, hashNumber(display.reportedLuminance->minNits.value_or(-1), 0));
    }
    return seed;
}

size_t qHash(const PersistedSettings &settings, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, settings.syncEnabled);
    // Folding in the presence flag tells a missing ID from an empty one.
    seed = combine(seed, settings.lastSourceID.has_value());
    if (settings.lastSourceID)
        seed = combine(seed, *settings.lastSourceID);
    // The map has no order: combine its entries order-independently.
    size_t entries = 0;
    // Addition gives the same sum in whatever order the map is walked: entry hashes 5 and 9 make
    // 14 either way. Overflow wraps harmlessly, size_t being unsigned. Combining them one by one
    // would let equal maps hash differently.
    for (auto it = settings.profiles.cbegin(); it != settings.profiles.cend(); ++it)
        entries += qHashMulti(0, it.key(), qHash(it.value()));
    seed = combine(seed, entries);
    return combine(seed, settings.followOutsideChanges);
}
