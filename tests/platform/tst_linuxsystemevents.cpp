#include "platform/linux/LinuxSystemEvents.h"

#include "platform/linux/BacklightController.h"
#include "platform/linux/KernelUevents.h"

#include "PrivateBus.h"
#include "SysfsFixture.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>

// The sources are driven through the real kernel: a uevent is asked of the kernel for /dev/null's
// device (class mem), which stands in for the DRM and backlight subsystems by name only; the
// backlight's sysfs notification is the kernel's notification of a file of the same kind, kernfs,
// which sysfs is built on: cgroup.events of a cgroup of the test's own, which the kernel notifies
// when a process enters it. The backlight device of the fixture is named "null" so that the uevent
// of /devices/virtual/mem/null names it.

namespace {

constexpr int patience = 60'000;
constexpr quint32 eDP1 = 0x00'0E'01; // card0-eDP-1
const QString login1 = QStringLiteral("org.freedesktop.login1");

// Asks the kernel to send a "change" uevent for /dev/null's device.
void kernelUevent()
{
    QFile trigger(QStringLiteral("/sys/class/mem/null/uevent"));
    QVERIFY2(trigger.open(QIODevice::WriteOnly), qPrintable(trigger.errorString()));
    QVERIFY(trigger.write("change") == 6);
}

struct Laptop {
    Laptop()
    {
        sysfs.addCard(0, QStringLiteral("0000:00:02.0"));
        const QString panel = sysfs.addConnector(0, QStringLiteral("card0-eDP-1"));
        device = sysfs.addBacklight(panel, QStringLiteral("null"), QStringLiteral("raw"), 255, 102);
        SysfsFixture::write(device + QStringLiteral("/actual_brightness"), "102\n");
    }
    ~Laptop()
    {
        backlight.reset();
        connection = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name);
    }
    void setLevel(int level) const
    {
        SysfsFixture::write(device + QStringLiteral("/brightness"), QByteArray::number(level) + '\n');
    }

    SysfsFixture sysfs;
    QString device;
    PrivateBus bus;
    // A name of its own per laptop: a connection of a bus that has gone stays registered.
    inline static int made = 0;
    QString name = QStringLiteral("events%1").arg(++made);
    QDBusConnection connection = bus.connect(name);
    std::shared_ptr<BacklightController> backlight
        = std::make_shared<BacklightController>(sysfs.backlightRoot(), sysfs.drmRoot(), connection);
};

} // namespace

class TestLinuxSystemEvents : public QObject {
    Q_OBJECT

public:
    explicit TestLinuxSystemEvents(bool privateMounts)
        : m_privateMounts(privateMounts)
    {
    }

private Q_SLOTS:
    void parsesTheKernelsMessages_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QByteArray>("subsystem");

        // As the kernel sent it on this machine for "change" written to /sys/class/mem/null/uevent.
        QTest::addRow("the kernel's") << QByteArray("change@/devices/virtual/mem/null\0ACTION=change\0DEVPATH=/devices/"
                                                    "virtual/mem/null\0SUBSYSTEM=mem\0SYNTH_UUID=0\0MAJOR=1\0MINOR="
                                                    "3\0DEVNAME=null\0DEVMODE=0666\0SEQNUM=875\0",
            153) << true << QByteArray("mem");
        QTest::addRow("a udev daemon's") << QByteArray("libudev\0\xfe\xed\xca\xfe", 12) << false << QByteArray();
        QTest::addRow("no path") << QByteArray("change@/x\0ACTION=change\0SUBSYSTEM=drm\0", 39) << false
                                 << QByteArray();
        QTest::addRow("empty") << QByteArray() << false << QByteArray();
    }
    void parsesTheKernelsMessages()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, parsed);
        QFETCH(QByteArray, subsystem);
        const std::optional<Uevent> event = Uevent::parse(message);
        QCOMPARE(event.has_value(), parsed);
        if (event) {
            QCOMPARE(event->subsystem, subsystem);
            QCOMPARE(event->action, QByteArray("change"));
            QCOMPARE(event->devicePath, QByteArray("/devices/virtual/mem/null"));
        }
    }

    void kernelUeventOfTheDisplaysSubsystem()
    {
        Laptop laptop;
        LinuxSystemEvents events(laptop.backlight, laptop.connection, {"mem", "backlight"});
        QVERIFY(events.hearsTheKernel());
        QSignalSpy displays(&events, &SystemEvents::displaysChanged);
        kernelUevent();
        QTRY_VERIFY_WITH_TIMEOUT(displays.size() >= 1, patience);
    }

    void kernelUeventOfTheBacklight()
    {
        Laptop laptop;
        LinuxSystemEvents events(laptop.backlight, laptop.connection, {"drm", "mem"});
        QSignalSpy changes(&events, &SystemEvents::builtInBrightnessChanged);
        kernelUevent(); // not watched yet: nothing
        events.watchBuiltIn(eDP1);
        kernelUevent(); // watched, but the level is the same: nothing
        laptop.setLevel(51);
        kernelUevent();
        QTRY_VERIFY_WITH_TIMEOUT(changes.size() >= 1, patience);
        QCOMPARE(changes.first().at(0).value<quint32>(), eDP1);
        QCOMPARE(changes.first().at(1).toDouble(), 20.0); // 51 of 255
        QCOMPARE(changes.first().at(2).toDouble(), 100.0 / 255);

        events.watchBuiltIn(std::nullopt);
        laptop.setLevel(204);
        kernelUevent();
        events.watchBuiltIn(eDP1);
        laptop.setLevel(153);
        kernelUevent();
        QTRY_VERIFY_WITH_TIMEOUT(changes.size() >= 2, patience);
        QCOMPARE(changes.at(1).at(1).toDouble(), 60.0); // 153 of 255; 204 was never reported
        QCOMPARE(changes.size(), 2);
    }

    void sysfsNotificationOfTheBacklight()
    {
        if (!m_privateMounts)
            QSKIP("needs a mount namespace of its own (root)");
        QTemporaryDir mountPoint;
        QVERIFY2(::mount("cgroup2", QFile::encodeName(mountPoint.path()).constData(), "cgroup2", 0, nullptr) == 0,
            "cannot mount cgroup2");
        const QString group
            = mountPoint.filePath(QStringLiteral("lumivale-%1").arg(QCoreApplication::applicationPid()));
        QVERIFY(QDir().mkpath(group));

        Laptop laptop;
        const QString attribute = laptop.device + QStringLiteral("/actual_brightness");
        QVERIFY(QFile::remove(attribute));
        QVERIFY(QFile::link(group + QStringLiteral("/cgroup.events"), attribute));
        // No uevents: only the notification can wake it.
        LinuxSystemEvents events(laptop.backlight, laptop.connection, {"none", "none"});
        QSignalSpy changes(&events, &SystemEvents::builtInBrightnessChanged);
        events.watchBuiltIn(eDP1);

        QProcess sleeper;
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("300")});
        QVERIFY(sleeper.waitForStarted());
        laptop.setLevel(153);
        SysfsFixture::write(group + QStringLiteral("/cgroup.procs"), QByteArray::number(sleeper.processId()));
        QTRY_VERIFY_WITH_TIMEOUT(changes.size() >= 1, patience);
        QCOMPARE(changes.first().at(1).toDouble(), 60.0);

        sleeper.kill();
        sleeper.waitForFinished();
        // The kernel empties the group a moment after the process has died; removed, it is gone.
        QTRY_VERIFY_WITH_TIMEOUT(QDir().rmdir(group) || !QFileInfo::exists(group), patience);
        QCOMPARE(::umount2(QFile::encodeName(mountPoint.path()).constData(), MNT_DETACH), 0);
        QCOMPARE(changes.size(), 1);
    }

    void wakeFromLogind()
    {
        Laptop laptop;
        QDBusConnection logind = laptop.bus.connect(QStringLiteral("logind"));
        const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("logind")); });
        QVERIFY(logind.registerService(login1));
        LinuxSystemEvents events(laptop.backlight, laptop.connection, {"drm", "backlight"});
        QSignalSpy woke(&events, &SystemEvents::woke);
        for (const bool starting : {true, false}) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
            signal << starting;
            QVERIFY(logind.send(signal));
        }
        // The two came in order: once the second has, the first has too.
        QTRY_VERIFY_WITH_TIMEOUT(woke.size() >= 1, patience);
        QCOMPARE(woke.size(), 1);
    }

private:
    bool m_privateMounts;
};

int main(int argc, char **argv)
{
    // Before any thread starts, which would make the mount namespace impossible to leave.
    const bool privateMounts
        = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QCoreApplication application(argc, argv);
    TestLinuxSystemEvents test(privateMounts);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linuxsystemevents.moc"
