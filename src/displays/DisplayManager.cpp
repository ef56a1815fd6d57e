#include "displays/DisplayManager.h"

#include "calibration/SettingsStore.h"
#include "displays/DisplaySource.h"

DisplayManager::DisplayManager(const SettingsStore &store, const DisplaySource &source)
    : m_store(store)
    , m_source(source)
{
}

QString DisplayManager::identityString(quint32 vendor, quint32 model, quint32 serial, quint32 displayID)
{
    // Two monitors of one model that both report serial 0 still differ in the last part, as in
    // 1-2-0-5 and 1-2-0-6.
    return QStringLiteral("%1-%2-%3-%4").arg(vendor).arg(model).arg(serial).arg(displayID);
}

void DisplayManager::refresh()
{
    refresh(m_store.load().profiles);
}

void DisplayManager::refresh(const QHash<QString, DisplayProfile> &stored)
{
    const QList<OnlineDisplay> online = m_source.onlineDisplays();
    // Once per refresh: on Linux each call reads every connector's EDID again.
    const QList<ScreenInfo> screens = online.isEmpty() ? QList<ScreenInfo>() : m_source.screens();

    QList<ConnectedDisplay> displays;
    displays.reserve(online.size());
    for (const OnlineDisplay &info : online) {
        const QString id = identityString(info.vendor, info.model, info.serial, info.displayID);
        const QString systemName = info.isBuiltIn ? builtInName : displayName(screens, info.displayID);

        DisplayProfile profile = stored.contains(id)
            ? stored.value(id)
            : DisplayProfile{id, systemName, CalibrationProfile::defaultProfile(), newProfileBrightness};
        // Repairs a name stored before the panel was recognised as built in.
        if (info.isBuiltIn && profile.customName == fallbackName)
            profile.customName = systemName;

        const double brightness = profile.lastBrightness;
        displays.append(ConnectedDisplay{id, info.displayID, info.isBuiltIn, systemName, std::move(profile), brightness,
            DDCCapability::unknown(), connectorOf(screens, info.displayID), info.luminance});
    }
    m_displays = std::move(displays);
}

QString DisplayManager::displayName(const QList<ScreenInfo> &screens, quint32 displayID)
{
    // A matching screen with an empty name does not end the search; a later one with the same
    // number may still supply the name.
    for (const ScreenInfo &screen : screens) {
        if (screen.displayNumber && *screen.displayNumber == displayID && !screen.localizedName.isEmpty())
            return screen.localizedName;
    }
    return fallbackName;
}

QString DisplayManager::connectorOf(const QList<ScreenInfo> &screens, quint32 displayID)
{
    // Unlike displayName, the first match decides here, even when its connector is empty.
    for (const ScreenInfo &screen : screens) {
        if (screen.displayNumber && *screen.displayNumber == displayID)
            return screen.connector;
    }
    return {};
}
