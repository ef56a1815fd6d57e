// Any bytes as a connector's edid file: a base block with the header gives an identity, anything else
// nothing; bytes after the base block never change the answer.
#include "FuzzCheck.h"
#include "platform/linux/Edid.h"

#include <cstddef>
#include <cstdint>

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
    FUZZ_CHECK(!info->name.endsWith(QLatin1Char(' ')));
    FUZZ_CHECK(!info->name.contains(QLatin1Char('\n')));
    FUZZ_CHECK(parseEdid(bytes.left(128)) == info);
    return 0;
}
