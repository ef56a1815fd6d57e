#pragma once

#include <QString>

#include <optional>

// The rules by which DDCController reads what m1ddc prints. Pure functions, safe on any input.
namespace M1ddcOutput {

// The number that output holds once white space and line breaks are trimmed from both ends, written
// in the C locale (no group separators); nothing when the trimmed text is anything but one number.
std::optional<double> parseNumber(const QString &output);

// The brightness in percent, 0 to 100, from the outputs of the current- and maximum-luminance
// commands; nothing when the display's answer is unusable (the back-end then reports unsupported).
std::optional<double> percentage(const QString &currentOutput, const QString &maximumOutput);

// Whether rawTarget(maximum, percent) can be written: the raw value is a finite number within the
// range of qint64. setBrightness fails with unsupported otherwise.
bool rawTargetFits(double maximum, double percent);

// The raw luminance to write for percent (limited to 0 to 100; not a number counts as 0) on a display
// whose maximum is maximum: maximum × percent ÷ 100, halves rounded away from zero. Gives 0 when
// rawTargetFits is false.
qint64 rawTarget(double maximum, double percent);

// Whether the set command's output (untrimmed) confirms that raw was written: somewhere it says
// "Writing " followed by raw in decimal, and that number does not go on with more digits.
bool confirmsWrite(const QString &output, qint64 raw);

} // namespace M1ddcOutput
