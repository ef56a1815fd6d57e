#include "platform/Edid.h"

#include <array>
#include <cmath>

namespace {

constexpr qsizetype blockSize = 128;
constexpr std::array<quint8, 8> header{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::array<qsizetype, 4> descriptorOffsets{54, 72, 90, 108};
constexpr qsizetype descriptorSize = 18;
constexpr quint8 productNameTag = 0xFC;
constexpr qsizetype descriptorTextLength = 13;
// Apple's EDID decoding turns this placeholder serial into 0; do the same so identities match.
constexpr quint32 placeholderSerial = 0x01010101;

constexpr quint8 ctaExtensionTag = 0x02;
constexpr quint8 displayIdExtensionTag = 0x70;
constexpr quint8 ctaExtendedTagCode = 7;
constexpr quint8 hdrStaticMetadataTag = 6;
constexpr quint8 displayParametersTag = 0x21;
constexpr quint8 ctaDisplayIdBlockTag = 0x81;
constexpr qsizetype displayParametersLength = 29;
// A DisplayID section inside an EDID extension: tag, 4 header bytes, at most 121 bytes of data
// blocks, its checksum, the block's checksum.
constexpr qsizetype displayIdSectionStart = 5;
constexpr qsizetype displayIdMaxSection = 121;

// A bounded view of bytes: every read is checked against the size, so no length a block claims can
// lead past what was read from the display.
class Bytes {
public:
    Bytes(const char *data, qsizetype size)
        : m_data(data)
        , m_size(size > 0 ? size : 0)
    {
    }
    qsizetype size() const { return m_size; }
    quint8 at(qsizetype index) const
    {
        return index >= 0 && index < m_size ? static_cast<quint8>(m_data[index]) : quint8(0);
    }
    // The bytes [offset, offset + length), cut to what there is.
    Bytes mid(qsizetype offset, qsizetype length) const
    {
        if (offset < 0 || offset >= m_size || length <= 0)
            return {m_data, 0};
        return {m_data + offset, std::min(length, m_size - offset)};
    }
    bool sumsToZero() const
    {
        quint32 sum = 0;
        for (qsizetype i = 0; i < m_size; ++i)
            sum += at(i);
        return sum % 256 == 0;
    }

private:
    const char *m_data;
    qsizetype m_size;
};

// The 13 text bytes of a product name descriptor: printable ASCII up to the first other byte (0x0A
// ends the text, 0x00 or a byte >= 0x80 ends it too), spaces trimmed.
QString descriptorText(Bytes text)
{
    QString result;
    for (qsizetype i = 0; i < std::min(text.size(), descriptorTextLength); ++i) {
        const quint8 byte = text.at(i);
        if (byte < 0x20 || byte > 0x7E)
            break;
        result.append(QLatin1Char(char(byte)));
    }
    return result.trimmed();
}

// The name in an 18-byte descriptor, empty when it is no name descriptor or holds no text. A display
// descriptor has a pixel clock of 0 (bytes 0-1); bytes 2 and 4 are reserved, and some displays set them.
QString nameIn(Bytes descriptor)
{
    if (descriptor.size() < descriptorSize || descriptor.at(0) != 0 || descriptor.at(1) != 0
        || descriptor.at(3) != productNameTag)
        return {};
    return descriptorText(descriptor.mid(5, descriptorTextLength));
}

// 50 x 2^(code / 32) cd/m², as the HDR static metadata codes its maximum luminances.
double hdrMaximum(quint8 code)
{
    return 50.0 * std::exp2(code / 32.0);
}

// The HDR static metadata block's payload, from its extended tag byte on: tag, transfer functions,
// metadata types, then the three optional luminance codes. A code of 0 means not given.
void readHdrStaticMetadata(Bytes payload, EdidLuminance &luminance)
{
    const quint8 maxCode = payload.at(3);
    if (payload.size() > 3 && maxCode != 0)
        luminance.desiredMax = hdrMaximum(maxCode);
    if (payload.size() > 4 && payload.at(4) != 0)
        luminance.desiredMaxFrameAverage = hdrMaximum(payload.at(4));
    // Coded relative to the maximum's code, even one that is 0.
    if (payload.size() > 5 && payload.at(5) != 0) {
        const double ratio = payload.at(5) / 255.0;
        luminance.desiredMin = hdrMaximum(maxCode) * ratio * ratio / 100.0;
    }
}

// CTA-861 data blocks (a header byte of tag << 5 | length, then the payload) that start before
// startsBefore, until one claims more than the bytes hold. Only the first HDR static metadata block counts.
void readCtaDataBlocks(Bytes blocks, qsizetype startsBefore, EdidLuminance &luminance, bool &hdrSeen)
{
    qsizetype offset = 0;
    while (offset < std::min(startsBefore, blocks.size())) {
        const quint8 head = blocks.at(offset);
        const qsizetype length = head & 0x1F;
        if (offset + 1 + length > blocks.size())
            return;
        const Bytes payload = blocks.mid(offset + 1, length);
        if (head >> 5 == ctaExtendedTagCode && length >= 1 && payload.at(0) == hdrStaticMetadataTag && !hdrSeen) {
            hdrSeen = true;
            readHdrStaticMetadata(payload, luminance);
        }
        offset += 1 + length;
    }
}

// An IEEE 754 half-precision number, as DisplayID codes luminance. Negative values (0x8000 is "do not
// use", the others are reserved), zero, infinities and NaNs give nothing.
std::optional<double> halfFloat(quint16 bits)
{
    if (bits & 0x8000)
        return std::nullopt;
    const int exponent = bits >> 10 & 0x1F;
    const int fraction = bits & 0x3FF;
    if (exponent == 0x1F)
        return std::nullopt;
    const double value = exponent == 0 ? std::ldexp(fraction, -24) : std::ldexp(fraction | 0x400, exponent - 25);
    if (value == 0)
        return std::nullopt;
    return value;
}

quint16 littleEndian16(Bytes bytes, qsizetype offset)
{
    return quint16(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

struct Reading {
    EdidLuminance luminance;
    bool hdrSeen = false;
    bool displayParametersSeen = false;
    QString extensionName; // the first name in a CTA-861 extension's descriptors
};

void readCtaExtension(Bytes block, Reading &reading)
{
    // Byte 2: where the detailed timings start; the data blocks lie between byte 4 and there.
    // The last data block may run past that offset, as some displays have it, but not into the checksum.
    const qsizetype timingsStart = block.at(2);
    if (timingsStart >= 4)
        readCtaDataBlocks(block.mid(4, blockSize - 1 - 4), timingsStart - 4, reading.luminance, reading.hdrSeen);
    if (timingsStart < 4 || !reading.extensionName.isEmpty())
        return;
    for (qsizetype offset = timingsStart; offset + descriptorSize <= blockSize - 1; offset += descriptorSize) {
        reading.extensionName = nameIn(block.mid(offset, descriptorSize));
        if (!reading.extensionName.isEmpty())
            return;
    }
}

void readDisplayParameters(Bytes payload, Reading &reading)
{
    if (reading.displayParametersSeen || payload.size() < displayParametersLength)
        return;
    reading.displayParametersSeen = true;
    reading.luminance.nativeMaxFull = halfFloat(littleEndian16(payload, 21));
    reading.luminance.nativeMax10Percent = halfFloat(littleEndian16(payload, 23));
    reading.luminance.nativeMin = halfFloat(littleEndian16(payload, 25));
}

void readDisplayIdExtension(Bytes block, Reading &reading)
{
    const qsizetype sectionLength = block.at(2);
    if (sectionLength > displayIdMaxSection)
        return;
    // Version to section checksum.
    if (!block.mid(1, displayIdSectionStart - 1 + sectionLength + 1).sumsToZero())
        return;
    const Bytes blocks = block.mid(displayIdSectionStart, sectionLength);
    qsizetype offset = 0;
    // Each data block: tag, revision, payload length, payload.
    while (offset + 3 <= blocks.size()) {
        const quint8 tag = blocks.at(offset);
        const qsizetype length = blocks.at(offset + 2);
        if (offset + 3 + length > blocks.size())
            return;
        const Bytes payload = blocks.mid(offset + 3, length);
        if (tag == displayParametersTag)
            readDisplayParameters(payload, reading);
        else if (tag == ctaDisplayIdBlockTag)
            readCtaDataBlocks(payload, payload.size(), reading.luminance, reading.hdrSeen);
        offset += 3 + length;
    }
}

QString baseBlockName(Bytes base)
{
    for (const qsizetype offset : descriptorOffsets) {
        const QString name = nameIn(base.mid(offset, descriptorSize));
        if (!name.isEmpty())
            return name;
    }
    return {};
}

} // namespace

std::optional<ReportedLuminance> EdidLuminance::reported() const
{
    std::optional<double> white = nativeMaxFull;
    for (const std::optional<double> &next : {desiredMaxFrameAverage, nativeMax10Percent, desiredMax}) {
        if (!white)
            white = next;
    }
    if (!white || !(*white >= 1))
        return std::nullopt;
    std::optional<double> black = nativeMin ? nativeMin : desiredMin;
    // A black at or above the white is no black.
    if (black && !(*black < *white))
        black.reset();
    return ReportedLuminance{*white, black};
}

std::optional<EdidInfo> parseEdid(const QByteArray &data)
{
    const Bytes bytes(data.constData(), data.size());
    if (bytes.size() < blockSize)
        return std::nullopt;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (bytes.at(qsizetype(i)) != header[i])
            return std::nullopt;
    }

    EdidInfo info;
    info.vendor = quint32(bytes.at(8)) << 8 | bytes.at(9);
    info.product = quint32(bytes.at(11)) << 8 | bytes.at(10);
    info.serial = quint32(bytes.at(15)) << 24 | quint32(bytes.at(14)) << 16 | quint32(bytes.at(13)) << 8 | bytes.at(12);
    if (info.serial == placeholderSerial)
        info.serial = 0;
    info.name = baseBlockName(bytes.mid(0, blockSize));

    Reading reading;
    for (qsizetype offset = blockSize; offset + blockSize <= bytes.size(); offset += blockSize) {
        const Bytes block = bytes.mid(offset, blockSize);
        if (!block.sumsToZero())
            continue;
        if (block.at(0) == ctaExtensionTag)
            readCtaExtension(block, reading);
        else if (block.at(0) == displayIdExtensionTag)
            readDisplayIdExtension(block, reading);
    }
    info.luminance = reading.luminance;
    if (info.name.isEmpty())
        info.name = reading.extensionName;
    return info;
}
