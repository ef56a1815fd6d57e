// Any outputs of m1ddc and any requests: a read gives a percentage from 0 to 100 or nothing, a raw
// target that fits is never below 0 nor above the maximum, and a write is confirmed exactly when the
// output says so.
#include "FuzzCheck.h"
#include "displays/M1ddcOutput.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

QString text(FuzzedDataProvider &input)
{
    return QString::fromStdString(input.ConsumeRandomLengthString(64));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const QString current = text(input);
    const QString maximum = text(input);
    const QString setOutput = text(input);
    const double percent = input.ConsumeFloatingPoint<double>();
    const double rawMaximum = input.ConsumeFloatingPoint<double>();

    const std::optional<double> read = M1ddcOutput::percentage(current, maximum);
    if (read)
        FUZZ_CHECK(*read >= 0 && *read <= 100);
    if (M1ddcOutput::parseNumber(current) && M1ddcOutput::parseNumber(maximum)
        && *M1ddcOutput::parseNumber(current) == 0 && *M1ddcOutput::parseNumber(maximum) > 0)
        FUZZ_CHECK(read == 0.0);

    for (const double maximumValue : {rawMaximum, M1ddcOutput::parseNumber(maximum).value_or(255)}) {
        if (!M1ddcOutput::rawTargetFits(maximumValue, percent)) {
            FUZZ_CHECK(M1ddcOutput::rawTarget(maximumValue, percent) == 0);
            continue;
        }
        const qint64 raw = M1ddcOutput::rawTarget(maximumValue, percent);
        // The target is maximum × percent ÷ 100, multiplied first; up to 2^53 / 100 the product is exact,
        // so the target cannot pass the maximum. (DDC/CI maxima are 16-bit; far above, rounding of the
        // product may add one step.)
        if (maximumValue > 0)
            FUZZ_CHECK(raw >= 0);
        if (maximumValue > 0 && maximumValue <= 0x1p53 / 100)
            FUZZ_CHECK(double(raw) <= std::round(maximumValue));

        const QString confirmation = QStringLiteral("Writing ") + QString::number(raw);
        const bool confirmed = M1ddcOutput::confirmsWrite(setOutput, raw);
        FUZZ_CHECK(!confirmed || setOutput.contains(confirmation));
        FUZZ_CHECK(M1ddcOutput::confirmsWrite(setOutput + confirmation + QStringLiteral("\n"), raw));
        FUZZ_CHECK(!M1ddcOutput::confirmsWrite(setOutput.left(0) + confirmation + QStringLiteral("7"), raw));
    }
    return 0;
}
