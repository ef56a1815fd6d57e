#pragma once

#include "displays/SystemEvents.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include <memory>
#include <optional>

class BacklightController;
class KernelUevents;
class QSocketNotifier;
struct Uevent;

// The Linux sources of SystemEvents, all woken by the system, none by a timer:
//  - displays: the kernel's uevents of the DRM subsystem (a connector's status changed);
//  - wake: logind's PrepareForSleep(false) on the system bus;
//  - the built-in panel: its backlight device, which the kernel's backlight class announces two ways
//    on every change it makes through the class (a write of the brightness attribute, which logind's
//    SetBrightness does too, or a driver's report of a hotkey): a uevent "change" of the backlight
//    subsystem, and a sysfs notification (POLLPRI) on actual_brightness. Both are watched; the
//    brightness attribute is read on either and reported once per new level. Firmware that changes
//    the panel without telling its driver tells nobody.
class LinuxSystemEvents final : public SystemEvents {
    Q_OBJECT

public:
    // Which subsystems' uevents stand for displays and for backlights: the kernel's names, except in
    // tests, which drive the real kernel through a device they can make send events.
    struct Subsystems {
        QByteArray displays = QByteArrayLiteral("drm");
        QByteArray backlight = QByteArrayLiteral("backlight");
    };

    // backlight: finds the panel's device as the back-end does. bus: where logind is listened to.
    LinuxSystemEvents(std::shared_ptr<const BacklightController> backlight, QDBusConnection bus);
    LinuxSystemEvents(
        std::shared_ptr<const BacklightController> backlight, QDBusConnection bus, const Subsystems &subsystems);
    ~LinuxSystemEvents() override;

    void watchBuiltIn(std::optional<quint32> displayID) override;

    // Whether the kernel's events reach this process (not in every network namespace).
    bool hearsTheKernel() const;

private Q_SLOTS:
    void prepareForSleep(bool starting);

private:
    void uevent(const Uevent &event);
    void stopWatching();
    // Reads the watched device's level and reports it when it is new.
    void readBacklight();

    std::shared_ptr<const BacklightController> m_backlight;
    QDBusConnection m_bus;
    Subsystems m_subsystems;
    std::unique_ptr<KernelUevents> m_uevents;

    std::optional<quint32> m_watchedID;
    QString m_device; // the watched backlight's folder name
    int m_notified = -1; // actual_brightness, open for POLLPRI
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::optional<quint64> m_lastLevel;
};
