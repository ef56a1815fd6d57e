#include "displays/M1ddcOutput.h"

#include "calibration/Percent.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace M1ddcOutput {

namespace {

double rawValue(double maximum, double percent)
{
    return maximum * limitedToPercent(percent) / 100;
}

} // namespace

std::optional<double> parseNumber(const QString &output)
{
    QLocale c = QLocale::c();
    // The C locale otherwise accepts "1,000" as a thousand.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(output.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<double> percentage(const QString &currentOutput, const QString &maximumOutput)
{
    const auto current = parseNumber(currentOutput);
    if (!current)
        return std::nullopt;
    const auto maximum = parseNumber(maximumOutput);
    if (!maximum)
        return std::nullopt;
    if (!(*maximum > 0) || !(*current >= 0 && *current <= *maximum))
        return std::nullopt;

    const double scaled = *current * 100;
    // With a maximum near the largest double the product overflows although the ratio is fine.
    const double result = std::isfinite(scaled) ? scaled / *maximum : *current / *maximum * 100;
    if (std::isnan(result)) // an infinite current over an infinite maximum
        return std::nullopt;
    // Rounding of the product can land one step above 100 when current equals the maximum.
    return std::clamp(result, 0.0, 100.0);
}

bool rawTargetFits(double maximum, double percent)
{
    const double value = rawValue(maximum, percent);
    // 2^63 is a double; every double below it rounds to at most 2^63 - 1.
    return std::isfinite(value) && value >= -0x1p63 && value < 0x1p63;
}

qint64 rawTarget(double maximum, double percent)
{
    if (!rawTargetFits(maximum, percent))
        return 0;
    return std::llround(rawValue(maximum, percent));
}

bool confirmsWrite(const QString &output, qint64 raw)
{
    const QString confirmation = QStringLiteral("Writing ") + QString::number(raw);
    for (qsizetype at = output.indexOf(confirmation); at >= 0; at = output.indexOf(confirmation, at + 1)) {
        const qsizetype next = at + confirmation.size();
        // "Writing 1280" confirms another value than 128.
        if (next == output.size() || !(output.at(next) >= u'0' && output.at(next) <= u'9'))
            return true;
    }
    return false;
}

} // namespace M1ddcOutput
