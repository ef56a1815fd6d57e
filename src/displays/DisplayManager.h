#pragma once

#include "calibration/Models.h"

#include <QHash>
#include <QList>

class DisplaySource;
struct ScreenInfo;
class SettingsStore;

// Turns the online displays into ConnectedDisplay records with their stored or new profiles.
// Serves one refresh; main thread only.
class DisplayManager {
public:
    DisplayManager(const SettingsStore &store, const DisplaySource &source);

    // Rebuilds displays() from the platform and a fresh load of the settings file. Never fails.
    void refresh();
    // The same with the stored profiles the caller has just loaded (start-up, which has read the file
    // a moment before: with many profiles, decoding it twice shows).
    void refresh(const QHash<QString, DisplayProfile> &stored);
    const QList<ConnectedDisplay> &displays() const { return m_displays; }

    // "vendor-model-serial-displayID" in decimal.
    static QString identityString(quint32 vendor, quint32 model, quint32 serial, quint32 displayID);

    static inline const QString builtInName = QStringLiteral("Built-in Display");
    static inline const QString fallbackName = QStringLiteral("External Display");
    static constexpr double newProfileBrightness = 50.0;

private:
    static QString displayName(const QList<ScreenInfo> &screens, quint32 displayID);
    static QString connectorOf(const QList<ScreenInfo> &screens, quint32 displayID);

    const SettingsStore &m_store;
    const DisplaySource &m_source;
    QList<ConnectedDisplay> m_displays;
};
