#pragma once

#include <QString>

#include <optional>

// A DRM connector as sysfs names it, "card<card>-<type name>-<type index>" (card0-eDP-1,
// card1-HDMI-A-2), and the display number that encodes it. Both back-ends decode the number to find
// the connector again, so nothing else is shared between discovery and control.
struct DrmConnector {
    quint32 card = 0;
    quint32 type = 0; // the kernel's connector type number (DP 10, HDMI-A 11, eDP 14, ...)
    quint32 typeIndex = 0; // 1-based within the card and type

    // Nothing for a name the kernel would not give a connector, or one that does not fit a number.
    static std::optional<DrmConnector> fromDirectoryName(const QString &name);
    // Nothing for a number that no connector encodes to.
    static std::optional<DrmConnector> fromDisplayNumber(quint32 number);

    // (card << 16) | (type << 8) | typeIndex: stable across reboots while the monitor stays on its port.
    quint32 displayNumber() const { return card << 16 | type << 8 | typeIndex; }
    QString typeName() const;
    QString directoryName() const;
    // eDP, LVDS and DSI connectors drive an internal panel.
    bool isBuiltIn() const;
    // The connector's folder under the DRM class folder drmRoot (normally /sys/class/drm).
    QString path(const QString &drmRoot) const;

    friend bool operator==(const DrmConnector &, const DrmConnector &) = default;
};
