#include "platform/linux/Edid.h"

#include <array>

namespace {

constexpr qsizetype baseBlockSize = 128;
constexpr std::array<quint8, 8> header{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::array<qsizetype, 4> descriptorOffsets{54, 72, 90, 108};
constexpr quint8 productNameTag = 0xFC;
constexpr qsizetype descriptorTextLength = 13;
// Apple's EDID decoding turns this placeholder serial into 0; do the same so identities match.
constexpr quint32 placeholderSerial = 0x01010101;

quint8 byteAt(const QByteArray &bytes, qsizetype index)
{
    return static_cast<quint8>(bytes.at(index));
}

QString productName(const QByteArray &bytes)
{
    for (const qsizetype offset : descriptorOffsets) {
        // A display descriptor, not a detailed timing: pixel clock 0, then a zero byte, then the tag.
        if (byteAt(bytes, offset) != 0 || byteAt(bytes, offset + 1) != 0 || byteAt(bytes, offset + 2) != 0
            || byteAt(bytes, offset + 3) != productNameTag)
            continue;
        // The text ends at a line feed, or at 0x00 as many real EDIDs end or pad it; control
        // characters (C0, DEL and C1, as Latin-1 reads them) are dropped.
        QByteArray text;
        for (const char c : bytes.mid(offset + 5, descriptorTextLength)) {
            const auto byte = static_cast<quint8>(c);
            if (byte == '\n' || byte == 0x00)
                break;
            if (byte >= 0x20 && (byte < 0x7F || byte >= 0xA0))
                text.append(c);
        }
        text = text.trimmed();
        return QString::fromLatin1(text);
    }
    return {};
}

} // namespace

std::optional<EdidInfo> parseEdid(const QByteArray &bytes)
{
    if (bytes.size() < baseBlockSize)
        return std::nullopt;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (byteAt(bytes, static_cast<qsizetype>(i)) != header[i])
            return std::nullopt;
    }

    EdidInfo info;
    info.vendor = quint32(byteAt(bytes, 8)) << 8 | byteAt(bytes, 9);
    info.product = quint32(byteAt(bytes, 11)) << 8 | byteAt(bytes, 10);
    info.serial = quint32(byteAt(bytes, 15)) << 24 | quint32(byteAt(bytes, 14)) << 16 | quint32(byteAt(bytes, 13)) << 8
        | byteAt(bytes, 12);
    if (info.serial == placeholderSerial)
        info.serial = 0;
    info.name = productName(bytes);
    return info;
}
