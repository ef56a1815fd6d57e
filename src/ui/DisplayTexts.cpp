/*
 * Turns a display's values into the short translated texts that views show. The numeric texts go
 * through wholeNumber(), so they round and handle values that are not finite in the same way. The
 * functions keep no state: each text follows from its arguments and the current translation.
 */
#include "ui/DisplayTexts.h"

#include "calibration/CalibrationEngine.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace DisplayTexts {

namespace {

// For example 42.5 gives "43", and -0.4 gives "0" where the rounded value alone would print as
// "-0".
QString wholeNumber(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("–");
    // std::round takes halves away from zero; adding 0.0 turns -0 into 0.
    return QString::number(std::round(value) + 0.0, 'f', 0);
}

// name() uses this for both sides of its comparison, so a user's name can clash with another
// display's system name.
QString plainName(const ConnectedDisplay &display)
{
    return display.profile.customName.isEmpty() ? display.systemName : display.profile.customName;
}

} // namespace

QString name(const ConnectedDisplay &display, const QList<ConnectedDisplay> &displays)
{
    const QString name = plainName(display);
    const bool shared = std::any_of(displays.begin(), displays.end(),
        [&](const ConnectedDisplay &other) { return other.id != display.id && plainName(other) == name; });
    // Without a connector to tell them apart, displays of the same name show the plain name.
    return shared && !display.connector.isEmpty() ? QStringLiteral("%1 (%2)").arg(name, display.connector) : name;
}

QString percentage(double brightness)
{
    // A brightness that is not finite gives "–%".
    return wholeNumber(brightness) + u'%';
}

QString estimatedNits(const ConnectedDisplay &display)
{
    // The engine holds an x that is not a number at an end point; that would be no estimate at all.
    if (!std::isfinite(display.brightness))
        return QCoreApplication::translate("DisplayTexts", "Estimated – nits");
    // The brightness is looked up as a percentage on the display's own curve, which gives the
    // nits.
    const double nits = CalibrationEngine::value(display.brightness, display.profile.calibration.points,
        CalibrationEngine::Field::percentage, CalibrationEngine::Field::nits);
    return QCoreApplication::translate("DisplayTexts", "Estimated %1 nits").arg(wholeNumber(nits));
}

QString status(const ConnectedDisplay &display)
{
    switch (display.capability.kind()) {
    case DDCCapability::Kind::unknown:
        return QCoreApplication::translate("DisplayTexts", "Checking…");
    case DDCCapability::Kind::unavailable:
        return QCoreApplication::translate("DisplayTexts", "Control unavailable");
    // Only a controllable display gets this far, so a built-in one that fails reads "Control
    // unavailable", not "Built-in display".
    case DDCCapability::Kind::available:
        break;
    }
    return display.isBuiltIn ? QCoreApplication::translate("DisplayTexts", "Built-in display")
                             : QCoreApplication::translate("DisplayTexts", "DDC available");
}

} // namespace DisplayTexts
