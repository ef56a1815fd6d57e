/*
 * Converts between three forms of a connector: the sysfs folder name, the struct's three numbers
 * and the packed display number. Both parsing functions pass their result through fits, so a
 * connector they return can be packed and unpacked without loss. The table of type names serves
 * both directions, a name's position being its type number.
 */
#include "platform/linux/DrmConnector.h"

#include <algorithm>
#include <array>

namespace {

// Indexed by the kernel's DRM_MODE_CONNECTOR_* numbers, spelled as drm_connector_enum_list names them.
constexpr std::array<const char *, 21> typeNames{"Unknown", "VGA", "DVI-I", "DVI-D", "DVI-A", "Composite", "SVIDEO",
    "LVDS", "Component", "DIN", "DP", "HDMI-A", "HDMI-B", "TV", "eDP", "Virtual", "DSI", "DPI", "Writeback", "SPI",
    "USB"};

constexpr quint32 lvds = 7;
constexpr quint32 eDP = 14;
constexpr quint32 dsi = 16;

constexpr quint32 maxCard = 0xFFFF;
constexpr quint32 maxTypeIndex = 0xFF;

// The bounds are the widths of the fields in displayNumber: 16 bits for the card and 8 for the
// index. A larger part would spill into its neighbour: an index of 256 would set a bit of the
// type.
bool fits(const DrmConnector &connector)
{
    return connector.card <= maxCard && connector.type < typeNames.size() && connector.typeIndex >= 1
        && connector.typeIndex <= maxTypeIndex;
}

// 1 to maxDigits ASCII digits and nothing else.
std::optional<quint32> number(QStringView text, qsizetype maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits
        || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    // Callers allow at most 5 digits, so the value stays below 100000 and cannot overflow.
    return text.toUInt();
}

} // namespace

std::optional<DrmConnector> DrmConnector::fromDirectoryName(const QString &name)
{
    // card<card>-<type>-<index>, split by hand: a regular expression would cost the pattern engine's
    // memory at start. Neither number holds a hyphen, while a type name may.
    const QStringView prefix = u"card";
    if (!QStringView(name).startsWith(prefix))
        return std::nullopt;
    // For card1-HDMI-A-2 the first hyphen gives typeStart 6 and the last gives typeEnd 12, so the
    // type is HDMI-A. A name without a hyphen, such as card0, gives typeStart 0 and is refused.
    const qsizetype typeStart = name.indexOf(u'-', prefix.size()) + 1;
    const qsizetype typeEnd = name.lastIndexOf(u'-');
    if (typeStart <= 0 || typeEnd <= typeStart)
        return std::nullopt;
    const std::optional<quint32> card
        = number(QStringView(name).sliced(prefix.size(), typeStart - 1 - prefix.size()), 5);
    const std::optional<quint32> typeIndex = number(QStringView(name).sliced(typeEnd + 1), 3);
    if (!card || !typeIndex)
        return std::nullopt;

    DrmConnector connector;
    connector.card = *card;
    connector.typeIndex = *typeIndex;
    const QStringView type = QStringView(name).sliced(typeStart, typeEnd - typeStart);
    const auto found = std::find_if(
        typeNames.begin(), typeNames.end(), [&](const char *typeName) { return type == QLatin1String(typeName); });
    if (found == typeNames.end())
        return std::nullopt;
    connector.type = static_cast<quint32>(found - typeNames.begin());
    // Leading zeros and out-of-range parts would not lead back to this folder.
    if (!fits(connector) || connector.directoryName() != name)
        return std::nullopt;
    return connector;
}

std::optional<DrmConnector> DrmConnector::fromDisplayNumber(quint32 number)
{
    // 68354 is 0x10B02, which unpacks to card 1, type 11 (HDMI-A) and index 2. Zero is refused, as
    // its index is 0.
    const DrmConnector connector{number >> 16, number >> 8 & 0xFF, number & 0xFF};
    if (!fits(connector))
        return std::nullopt;
    return connector;
}

QString DrmConnector::typeName() const
{
    return type < typeNames.size() ? QString::fromLatin1(typeNames[type]) : QString();
}

QString DrmConnector::directoryName() const
{
    return QStringLiteral("card%1-%2-%3").arg(card).arg(typeName()).arg(typeIndex);
}

bool DrmConnector::isBuiltIn() const
{
    return type == eDP || type == lvds || type == dsi;
}

QString DrmConnector::path(const QString &drmRoot) const
{
    return drmRoot + QLatin1Char('/') + directoryName();
}
