#pragma once

#include <QObject>

#include <optional>

// What the system changes beneath the application: displays plugged, unplugged or rearranged, the
// machine waking from sleep, and the built-in panel's brightness set by its keys, its light sensor or
// another program. Woken by the system's own notifications, so it costs nothing while nothing
// changes. Main thread only; the signals come on it.
class SystemEvents : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Watches the built-in panel with this display number (cgID) for brightness changes, replacing
    // any earlier watch; nothing stops watching.
    virtual void watchBuiltIn(std::optional<quint32> displayID) = 0;

Q_SIGNALS:
    // The set of displays may have changed; the list is worth reading again.
    void displaysChanged();
    // The machine has woken from sleep.
    void woke();
    // The watched panel's brightness, in percent, as read after a change. step is the panel's
    // smallest step in percent: a value set by the application comes back rounded to it.
    void builtInBrightnessChanged(quint32 displayID, double percent, double step);
};
