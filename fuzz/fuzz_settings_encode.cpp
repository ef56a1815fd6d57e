// Any settings value, strings and numbers included: encode gives nothing (a number that is not finite)
// or JSON that decodes to the same value.
#include "FuzzCheck.h"
#include "calibration/SettingsStore.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QJsonDocument>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

QString text(FuzzedDataProvider &input, bool key = false)
{
    // Any code point, control characters and U+FEFF included. Lone surrogates are left out: every text
    // this program stores is well-formed, and JSON in UTF-8 cannot carry one.
    const std::size_t characters = input.ConsumeIntegralInRange<std::size_t>(0, 16);
    QString result;
    for (std::size_t i = 0; i < characters && input.remaining_bytes() > 0; ++i) {
        char32_t c = input.ConsumeIntegralInRange<char32_t>(0, 0x10FFFF);
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFEFF;
        // Qt 6.8.2's QJsonObject takes a key that differs from another only by a U+0000 in it for that
        // same key (Qt 6.4 keeps them apart); profile keys are display ids, which are ASCII (numbers and
        // dashes), so none holds one. The fuzz step on Debian 13 shows whether this is still needed.
        if (key && c == 0)
            c = 0xFEFF;
        result.append(QString::fromUcs4(&c, 1));
    }
    return result;
}

bool finite(const PersistedSettings &settings)
{
    for (const DisplayProfile &profile : settings.profiles) {
        if (!std::isfinite(profile.lastBrightness))
            return false;
        for (const CalibrationPoint &point : profile.calibration.points) {
            if (!std::isfinite(point.percentage) || !std::isfinite(point.nits))
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    PersistedSettings settings;
    settings.syncEnabled = input.ConsumeBool();
    if (input.ConsumeBool())
        settings.lastSourceID = text(input);
    const int profiles = input.ConsumeIntegralInRange(0, 4);
    for (int p = 0; p < profiles; ++p) {
        const QString key = text(input, true);
        DisplayProfile profile{text(input), text(input), {}, input.ConsumeFloatingPoint<double>()};
        const int points = input.ConsumeIntegralInRange(0, 6);
        for (int i = 0; i < points; ++i)
            profile.calibration.points.append(
                {input.ConsumeFloatingPoint<double>(), input.ConsumeFloatingPoint<double>()});
        settings.profiles.insert(key, profile);
    }

    const std::optional<QByteArray> encoded = SettingsStore::encode(settings);
    FUZZ_CHECK(encoded.has_value() == finite(settings));
    if (!encoded)
        return 0;
    FUZZ_CHECK(QJsonDocument::fromJson(*encoded).isObject());
    const std::optional<PersistedSettings> decoded = SettingsStore::decode(*encoded);
    FUZZ_CHECK(decoded);
    FUZZ_CHECK(*decoded == settings);
    return 0;
}
