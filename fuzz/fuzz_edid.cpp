// Any bytes as a connector's edid file: a base block with the header gives an identity, anything else
// nothing. The identity comes from the base block alone; the extension blocks add only luminance and,
// for a base block without one, a name; every value is finite and positive, and what is offered is at
// least 1 nit with its black below it.
#include "FuzzCheck.h"
#include "platform/Edid.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

bool plausible(const std::optional<double> &value)
{
    return !value || (std::isfinite(*value) && *value > 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<EdidInfo> info = parseEdid(bytes);
    const bool usable = bytes.size() >= 128 && bytes.startsWith(QByteArray::fromHex("00ffffffffffff00"));
    FUZZ_CHECK(info.has_value() == usable);
    if (!info)
        return 0;

    FUZZ_CHECK(info->vendor == (quint32(quint8(bytes[8])) << 8 | quint8(bytes[9])));
    FUZZ_CHECK(info->product <= 0xFFFF);
    FUZZ_CHECK(info->serial != 0x01010101);
    FUZZ_CHECK(info->name.size() <= 13);
    FUZZ_CHECK(info->name == info->name.trimmed());
    for (const QChar c : info->name)
        FUZZ_CHECK(c >= u' ' && c <= u'~');

    const std::optional<EdidInfo> base = parseEdid(bytes.left(128));
    FUZZ_CHECK(base && base->vendor == info->vendor && base->product == info->product && base->serial == info->serial);
    FUZZ_CHECK(base->luminance == EdidLuminance{});
    FUZZ_CHECK(base->name.isEmpty() || base->name == info->name);

    const EdidLuminance &l = info->luminance;
    for (const std::optional<double> &value :
        {l.desiredMax, l.desiredMaxFrameAverage, l.desiredMin, l.nativeMaxFull, l.nativeMax10Percent, l.nativeMin})
        FUZZ_CHECK(plausible(value));
    if (const std::optional<ReportedLuminance> reported = l.reported()) {
        FUZZ_CHECK(reported->maxNits >= 1 && std::isfinite(reported->maxNits));
        FUZZ_CHECK(!reported->minNits || *reported->minNits < reported->maxNits);
    }
    // A part block at the end is never read.
    if (bytes.size() % 128 != 0)
        FUZZ_CHECK(parseEdid(bytes.left(bytes.size() - bytes.size() % 128)) == info);
    return 0;
}
