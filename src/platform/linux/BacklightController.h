#pragma once

#include "displays/DDCControlling.h"
#include "displays/SerialExecutor.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <optional>

// The built-in panel through its backlight device. The display number names the panel's DRM connector
// (DrmConnector); its backlight is a backlight device that is a child of the connector, else one under
// the same GPU, else a firmware or platform one that no GPU holds (a vendor driver's), preferring
// type firmware, then platform, then raw within each. Reads the brightness attribute;
// writes through systemd-logind's Session.SetBrightness (no root needed), falling back to writing the
// attribute when logind is absent or refuses and the file is writable. One call at a time, on this
// object's own thread.
class BacklightController final : public DDCControlling {
public:
    // bus: where logind is asked (the system bus in the application, a private bus in tests).
    explicit BacklightController(QString backlightRoot = QStringLiteral("/sys/class/backlight"),
        QString drmRoot = QStringLiteral("/sys/class/drm"), QDBusConnection bus = QDBusConnection::systemBus());

    QFuture<double> readBrightness(quint32 displayID) override;
    QFuture<void> setBrightness(double value, quint32 displayID) override;

    // The backlight device (its folder's name under the backlight root) that drives the display, as
    // reads and writes choose it; nothing when there is none. Reads sysfs on the calling thread.
    std::optional<QString> deviceOf(quint32 displayID) const;
    QString backlightRoot() const { return m_backlightRoot; }

    // The longest a SetBrightness call may take before it counts as refused.
    static constexpr std::chrono::milliseconds logindTimeout{10'000};

private:
    // Executor thread only. Each throws a DDCError on failure.
    QString deviceFor(quint32 displayID) const;
    quint64 maximumOf(const QString &device) const;
    double read(quint32 displayID) const;
    void write(double value, quint32 displayID) const;

    const QString m_backlightRoot;
    const QString m_drmRoot;
    const QDBusConnection m_bus;
    SerialExecutor m_executor;
};
