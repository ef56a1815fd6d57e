#pragma once

#include "calibration/Models.h"

#include <QList>

#include <optional>

// Calibration arithmetic: piecewise-linear conversion between percentages and estimated nits, and the
// nits range several displays can all reach. Pure functions; callable from any thread.
namespace CalibrationEngine {

enum class Field { percentage, nits };

// Interpolates x (measured in xField) along the points into yField. The points may be in any order;
// outside their span the result is held at the end points' y. No points give 0.
double value(double x, const QList<CalibrationPoint> &points, Field xField, Field yField);

struct NitsRange {
    double lower;
    double upper;

    friend bool operator==(const NitsRange &, const NitsRange &) = default;
};

// The closed range of nits every profile with points reaches, or nothing when they do not overlap or
// no profile has points.
std::optional<NitsRange> commonNitsRange(const QList<CalibrationProfile> &profiles);

} // namespace CalibrationEngine
