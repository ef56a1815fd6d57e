#pragma once

#include "platform/linux/LinuxPlatform.h"

#include "DdcEmulator.h"
#include "SysfsFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

// What the benchmarks of the DDC/CI channels (the ddcutil command, the lumivale-ddc helper) run
// against: emulated monitors that answer at once behind the DRM fixture, each at 50 of 100, and a
// settings folder of its own. By default three: card0-DP-1 on bus 5 and card0-DP-2 on bus 6, one model
// with serials of their own, and card0-HDMI-A-1 on bus 3 through its ddc link.
struct BenchMonitors {
    BenchMonitors()
    {
        sysfs.addCard(0, QStringLiteral("0000:00:02.0"));
        const QByteArray monitor = edidFixture(QStringLiteral("monitor-with-extension"));
        const QByteArray tv = edidFixture(QStringLiteral("name-in-last-descriptor"));
        const QByteArray second = monitorWithSerial(2);
        sysfs.addI2cChild(sysfs.addConnector(0, QStringLiteral("card0-DP-1"), "connected", "enabled", monitor), 5);
        sysfs.addI2cChild(sysfs.addConnector(0, QStringLiteral("card0-DP-2"), "connected", "enabled", second), 6);
        sysfs.addDdcLink(sysfs.addConnector(0, QStringLiteral("card0-HDMI-A-1"), "connected", "enabled", tv), 3);
        emulator.addMonitor(5, monitor, 50, 100);
        emulator.addMonitor(6, second, 50, 100);
        emulator.addMonitor(3, tv, 50, 100, QStringLiteral("i915 gmbus dpc"));
    }

    // Instead, count DisplayPort monitors of one model, card0-DP-1 to card0-DP-<count> on buses 10
    // onwards.
    explicit BenchMonitors(int count)
    {
        sysfs.addCard(0, QStringLiteral("0000:00:02.0"));
        for (int i = 1; i <= count; ++i) {
            const QByteArray edid = monitorWithSerial(i);
            const QString name = QStringLiteral("card0-DP-%1").arg(i);
            sysfs.addI2cChild(sysfs.addConnector(0, name, "connected", "enabled", edid), 9 + i);
            emulator.addMonitor(9 + i, edid, 50, 100);
        }
    }

    // The monitor's EDID with serial byte `serial`, so that monitors of one model stay apart.
    static QByteArray monitorWithSerial(int serial)
    {
        QByteArray edid = edidFixture(QStringLiteral("monitor-with-extension"));
        edid[12] = char(serial);
        char sum = 0;
        for (int i = 0; i < 127; ++i)
            sum = char(sum + edid[i]);
        edid[127] = char(-sum); // ddcutil checks the base block's checksum
        return edid;
    }

    // The Linux platform over the rig: through the ddcutil command alone, or through the helper (in
    // the mount namespace where /sys/class lists the emulated buses) with the command as its fallback.
    LinuxPlatformSetup platformSetup(bool helper = false) const
    {
        LinuxPlatformSetup setup;
        setup.settingsFolder = settings.path();
        setup.drmRoot = sysfs.drmRoot();
        setup.backlightRoot = sysfs.backlightRoot();
        setup.ddcutilLocations = {*DdcEmulator::ddcutil()};
        setup.ddcHelperLocations = QStringList{};
#ifdef LUMIVALE_DDC_HELPER
        if (helper) {
            setup.ddcHelperLocations = QStringList{QStringLiteral(LUMIVALE_DDC_HELPER)};
            setup.ddcHelperLauncher = QStringList{QStringLiteral(LUMIVALE_DDCEMU_WITH_I2C_CLASS)};
        }
#else
        Q_UNUSED(helper);
#endif
        return setup;
    }

    SysfsFixture sysfs;
    DdcEmulator emulator;
    QTemporaryDir settings;
};

// Runs the event loop until condition holds, for at most a minute; whether it came to hold.
inline bool waitFor(const std::function<bool()> &condition)
{
    const QDeadlineTimer deadline(60'000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return true;
}
