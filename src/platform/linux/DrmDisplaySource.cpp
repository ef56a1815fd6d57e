/*
 * Scans the DRM class folder for connectors in use and turns each into one of two views, monitor
 * identities or screen names. Both views start from connected(), which reads, filters and sorts
 * afresh, so a display may come or go between two calls. The display number computed from the
 * connector ties an entry of one view to its counterpart in the other.
 */
#include "platform/linux/DrmDisplaySource.h"

#include "platform/Edid.h"
#include "platform/linux/DrmConnector.h"
#include "platform/linux/Sysfs.h"

#include <QDir>

#include <algorithm>
#include <tuple>

// edid is empty when the file could not be read or parsed; the connector counts as connected all
// the same.
struct DrmDisplaySource::Connected {
    DrmConnector connector;
    std::optional<EdidInfo> edid;
};

DrmDisplaySource::DrmDisplaySource(QString drmRoot)
    : m_drmRoot(std::move(drmRoot))
{
}

QList<DrmDisplaySource::Connected> DrmDisplaySource::connected() const
{
    QList<Connected> result;
    const QStringList entries = QDir(m_drmRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        const std::optional<DrmConnector> connector = DrmConnector::fromDirectoryName(entry);
        if (!connector)
            continue;
        const QString folder = connector->path(m_drmRoot);
        // An attribute that cannot be read compares unequal to the text, so its connector is
        // skipped too.
        if (Sysfs::readText(folder + QStringLiteral("/status")) != QStringLiteral("connected")
            || Sysfs::readText(folder + QStringLiteral("/enabled")) != QStringLiteral("enabled"))
            continue;
        // The default limit of 4096 bytes holds only 32 blocks of 128, so a longer EDID needs the
        // larger one.
        const std::optional<QByteArray> edid = Sysfs::readAll(folder + QStringLiteral("/edid"), Sysfs::edidLimit);
        result.append({*connector, edid ? parseEdid(*edid) : std::nullopt});
    }
    // The index is compared as a number: DP-2 comes before DP-10, which sorting by folder name
    // would reverse.
    std::sort(result.begin(), result.end(), [](const Connected &a, const Connected &b) {
        const QString aType = a.connector.typeName();
        const QString bType = b.connector.typeName();
        return std::tie(a.connector.card, aType, a.connector.typeIndex)
            < std::tie(b.connector.card, bType, b.connector.typeIndex);
    });
    return result;
}

QList<OnlineDisplay> DrmDisplaySource::onlineDisplays() const
{
    QList<OnlineDisplay> displays;
    for (const Connected &display : connected()) {
        const EdidInfo edid = display.edid.value_or(EdidInfo{});
        displays.append({display.connector.displayNumber(), edid.vendor, edid.product, edid.serial,
            display.connector.isBuiltIn(), edid.luminance.reported()});
    }
    return displays;
}

QList<ScreenInfo> DrmDisplaySource::screens() const
{
    QList<ScreenInfo> screens;
    for (const Connected &display : connected()) {
        const DrmConnector &connector = display.connector;
        // As the kernel's and xrandr's names go, without the card unless it is a second one.
        const QString port = QStringLiteral("%1-%2").arg(connector.typeName()).arg(connector.typeIndex);
        // HDMI-A-2 on card 0 stays "HDMI-A-2"; on card 1 it becomes "card1-HDMI-A-2". Without an
        // EDID the name is empty.
        screens.append({connector.displayNumber(), display.edid ? display.edid->name : QString(),
            connector.card == 0 ? port : connector.directoryName()});
    }
    return screens;
}
