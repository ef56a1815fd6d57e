#pragma once

#include "DdcEmulator.h"
#include "SysfsFixture.h"

#include <QStringList>

#include <optional>

// What the tests of the real DDC/CI back-ends (the ddcutil command, the lumivale-ddc helper) run
// against: a DRM fixture with card0-DP-1, whose AUX adapter is bus 5, and card0-HDMI-A-1, whose ddc
// link leads to bus 3, and an emulated monitor on each bus (60 of 100 on bus 5, 30 of 100 on bus 3).
// A base of the test class: setUp() in init(), tearDown() in cleanup(), after the back-end has gone.
class TwoEmulatedMonitors {
protected:
    static constexpr quint32 dp1 = 0x00'0A'01;
    static constexpr quint32 hdmi1 = 0x00'0B'01;

    void setUp()
    {
        m_sysfs.emplace();
        m_sysfs->addCard(0, QStringLiteral("0000:00:02.0"));
        m_sysfs->addI2cChild(m_sysfs->addConnector(0, QStringLiteral("card0-DP-1")), 5);
        m_sysfs->addDdcLink(m_sysfs->addConnector(0, QStringLiteral("card0-HDMI-A-1")), 3);
        m_emulator.emplace();
        m_emulator->addMonitor(5, edidFixture(QStringLiteral("monitor-with-extension")), 60, 100);
        plugInTheHdmiMonitor();
    }

    void tearDown()
    {
        m_emulator.reset();
        m_sysfs.reset();
    }

    // The monitor on bus 3, as at the start; its adapter has a name of its own, as the kernel's have.
    void plugInTheHdmiMonitor()
    {
        m_emulator->addMonitor(
            3, edidFixture(QStringLiteral("name-in-last-descriptor")), 30, 100, QStringLiteral("i915 gmbus dpc"));
    }

    // Each "<bus>:<key>:<value>" a setting of the emulator, "<bus>:absent" a bus taken away.
    void applySettings(const QStringList &settings)
    {
        for (const QString &setting : settings) {
            const QStringList parts = setting.split(u':');
            if (parts[1] == u"absent")
                m_emulator->removeBus(parts[0].toInt());
            else
                m_emulator->set(parts[0].toInt(), parts[1], parts[2].toInt());
        }
    }

    std::optional<SysfsFixture> m_sysfs;
    std::optional<DdcEmulator> m_emulator;
};
