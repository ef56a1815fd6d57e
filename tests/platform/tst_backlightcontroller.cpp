/*
 * Drives BacklightController against a temporary sysfs tree and a private D-Bus daemon, so no real
 * panel or login service is touched. Each test builds a Laptop, adds backlight devices to it, and
 * reads or sets brightness through a controller made by controllerFor. Writes take one of two
 * routes: a call to logind, when startLogind has put a recording object on the bus, or the
 * device's brightness file, when logind is absent or refuses. Tests then compare the outcome, the
 * calls recorded and the bytes left in the file. The bus lives for the whole run, while the fake
 * logind is taken down after each test.
 */
#include "platform/linux/BacklightController.h"

#include "FutureOutcome.h"
#include "PrivateBus.h"
#include "SysfsFixture.h"

#include <QFile>
#include <QHash>
#include <QTest>

#include <limits>
#include <memory>

#include <sys/stat.h>

namespace {

// One byte each for the card, the DRM connector type (14 is eDP) and the connector's number. The
// HDMI port's id in the last test, 0x00'0B'01, is built the same way with type 11.
constexpr quint32 eDP1 = 0x00'0E'01; // card0-eDP-1
// startLogind claims this name and serves the path below it. Both must match what the controller
// calls, or the call would fail and the write would quietly go to the file instead.
const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/auto");

// A laptop: GPU 0000:00:02.0 with card0 and its eDP-1 panel, and an HDMI port.
struct Laptop {
    // The card has to come first: addConnector finds the card's folder by resolving the class/drm
    // link that addCard makes.
    Laptop()
    {
        gpu = sysfs.addCard(0, QStringLiteral("0000:00:02.0"));
        panel = sysfs.addConnector(0, QStringLiteral("card0-eDP-1"));
        sysfs.addConnector(0, QStringLiteral("card0-HDMI-A-1"));
    }

    // Goes through the class/backlight link, so it reaches the same file as the device folder
    // returned by addBacklight, wherever in the tree the device was put.
    QString brightnessFile(const QString &device) const
    {
        return sysfs.backlightRoot() + QLatin1Char('/') + device + QStringLiteral("/brightness");
    }

    // Owns the temporary folder, which is deleted with the Laptop. The tests declare the Laptop
    // before the controller so that the files outlast it.
    SysfsFixture sysfs;
    QString gpu;
    QString panel;
};

} // namespace

// Qt Test runs the private slots in the order declared and calls a test once for each row of its
// _data function. A new test with rows needs both slots, with names that differ only by the _data
// suffix.
class TestBacklightController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void choosesTheDevice_data();
    void choosesTheDevice();
    void reads_data();
    void reads();

    void writesThroughLogind();
    void writesTheFileWhenLogindIsAbsent_data();
    void writesTheFileWhenLogindIsAbsent();
    void writesTheFileWhenLogindRefuses();
    void aWriteTheKernelRefusesFails();
    void failsWithLogindsReasonWhenTheFileCannotBeWritten();
    void filesThatAreNotAttributesFailAtOnce_data();
    void filesThatAreNotAttributesFailAtOnce();
    void writeWithoutUsableBacklightSetsNothing();

private:
    std::unique_ptr<BacklightController> controllerFor(const Laptop &laptop) const;
    void startLogind();

    // Declared before the connection and the object so that it is destroyed after them.
    std::unique_ptr<PrivateBus> m_bus;
    // Empty unless the current test called startLogind; cleanup uses this to tell whether there is
    // anything to take down.
    std::optional<QDBusConnection> m_logindConnection;
    std::unique_ptr<RecordingObject> m_logind;
};

void TestBacklightController::initTestCase()
{
    // One daemon serves all tests. It gets no services folder, so nothing can be started on demand
    // and a call to logind fails unless startLogind has claimed the name.
    m_bus = std::make_unique<PrivateBus>();
}

// Runs after every test and every data row, also after a failed one, so that a logind started by
// one test does not answer the writes of the next.
void TestBacklightController::cleanup()
{
    if (m_logindConnection) {
        // The connection keeps a bare pointer to the recording object, so the path is unregistered
        // before m_logind is destroyed below. Giving up the service name makes logind absent again
        // for the next test.
        m_logindConnection->unregisterObject(sessionPath);
        m_logindConnection->unregisterService(login1);
        QDBusConnection::disconnectFromBus(m_logindConnection->name());
        m_logindConnection.reset();
    }
    m_logind.reset();
}

// The drm root goes in beside the backlight root because the choice of device depends on where the
// connector and its GPU sit in the tree. The controller works on the private bus, never on the
// system's.
std::unique_ptr<BacklightController> TestBacklightController::controllerFor(const Laptop &laptop) const
{
    return std::make_unique<BacklightController>(
        laptop.sysfs.backlightRoot(), laptop.sysfs.drmRoot(), m_bus->connect(QStringLiteral("controller")));
}

// A stand-in for systemd-logind on the private bus.
void TestBacklightController::startLogind()
{
    // Must run before the brightness is set. A failed QVERIFY marks the test as failed but returns
    // from this function only, not from the test that called it.
    m_logind = std::make_unique<RecordingObject>();
    m_logindConnection = m_bus->connect(QStringLiteral("logind"));
    QVERIFY(m_logindConnection->isConnected());
    QVERIFY(m_logindConnection->registerService(login1));
    QVERIFY(m_logindConnection->registerVirtualObject(sessionPath, m_logind.get()));
}

// Rows list the preferred device after the others where they can, so that simply taking the first
// one listed would give the wrong percentage. The percentage thus tells which device was read: 20
// means the second in the list.
void TestBacklightController::choosesTheDevice_data()
{
    // "<place>:<name>:<type>", place = panel, gpu, card1 (another GPU), platform (a platform device),
    // pnp (a PNP device) or virtual (no parent)
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<double>("percent"); // each device's brightness is its position x 10 of max 100
    // When false, percent is not looked at and the error text is compared instead.
    QTest::addColumn<bool>("found");

    // Being a child of the connector outweighs the type: the raw device wins with 20 although
    // firmware would win among the GPU's own devices.
    QTest::addRow("child of the connector, over a firmware device")
        << QStringList{"gpu:acpi_video0:firmware", "panel:intel_backlight:raw"} << 20.0 << true;
    // All three sit on the same GPU, listed from least to most preferred, so the firmware device
    // in third place gives 30.
    QTest::addRow("firmware before platform and raw on the GPU")
        << QStringList{"gpu:amdgpu_bl0:raw", "gpu:vendor:platform", "gpu:acpi_video0:firmware"} << 30.0 << true;
    QTest::addRow("platform before raw on the GPU")
        << QStringList{"gpu:amdgpu_bl0:raw", "gpu:vendor:platform"} << 20.0 << true;
    QTest::addRow("raw alone") << QStringList{"gpu:amdgpu_bl1:raw"} << 10.0 << true;
    QTest::addRow("another GPU's device is not ours") << QStringList{"card1:nvidia_0:raw"} << 0.0 << false;
    // Firmware is the most preferred type, yet it does not help a device that belongs to the other
    // card.
    QTest::addRow("another GPU's firmware device is not ours")
        << QStringList{"card1:acpi_video1:firmware"} << 0.0 << false;
    // Vendor drivers put the backlight under no GPU, and on those laptops it is often the only one.
    QTest::addRow("platform device, as dell-laptop")
        << QStringList{"card1:nvidia_0:raw", "platform:dell_backlight:platform"} << 20.0 << true;
    QTest::addRow("PNP device, as apple-gmux") << QStringList{"pnp:gmux_backlight:platform"} << 10.0 << true;
    QTest::addRow("no parent, as thinkpad_acpi") << QStringList{"virtual:thinkpad_screen:platform"} << 10.0 << true;
    // The order of types holds here too, even though the two devices have different parents.
    QTest::addRow("firmware before platform outside the GPUs")
        << QStringList{"virtual:thinkpad_screen:platform", "platform:acpi_video0:firmware"} << 20.0 << true;
    // Outside the GPUs only the firmware and platform types count. A raw device there may belong
    // to some other display.
    QTest::addRow("a raw device outside the GPUs is not ours") << QStringList{"virtual:ddcci5:raw"} << 0.0 << false;
    // Place is weighed before type: the GPU's raw device gives 10 although a platform device
    // exists elsewhere.
    QTest::addRow("the GPU's device before a vendor one")
        << QStringList{"gpu:amdgpu_bl0:raw", "virtual:thinkpad_screen:platform"} << 10.0 << true;
    QTest::addRow("the connector's device before a vendor one")
        << QStringList{"platform:dell_backlight:firmware", "panel:intel_backlight:raw"} << 20.0 << true;
    QTest::addRow("no backlight at all") << QStringList{} << 0.0 << false;
}

void TestBacklightController::choosesTheDevice()
{
    QFETCH(QStringList, devices);
    QFETCH(double, percent);
    QFETCH(bool, found);

    Laptop laptop;
    // The second GPU is there in every row, with or without a backlight, so its mere presence must
    // not disturb the choice.
    const QString otherGpu = laptop.sysfs.addCard(1, QStringLiteral("0000:01:00.0"));
    // Turns the place in a row into the folder that will hold the device. The folders need not
    // exist, since addBacklight creates the whole path. Only panel is a connector itself; the
    // others are "backlight" folders, as the kernel has them.
    const QHash<QString, QString> parents{
        {QStringLiteral("panel"), laptop.panel},
        {QStringLiteral("gpu"), laptop.gpu + QStringLiteral("/backlight")},
        {QStringLiteral("card1"), otherGpu + QStringLiteral("/backlight")},
        {QStringLiteral("platform"), laptop.sysfs.root() + QStringLiteral("/devices/platform/dell-laptop/backlight")},
        {QStringLiteral("pnp"), laptop.sysfs.root() + QStringLiteral("/devices/pnp0/00:03/backlight")},
        {QStringLiteral("virtual"), laptop.sysfs.root() + QStringLiteral("/devices/virtual/backlight")},
    };
    quint64 level = 0;
    // The level is raised before it is used, so the first device gets 10, the second 20 and the
    // third 30. With a maximum of 100 the level is also the percentage.
    for (const QString &device : devices) {
        const QStringList parts = device.split(u':');
        const QString parent = parents.value(parts[0]);
        laptop.sysfs.addBacklight(parent, parts[1], parts[2], 100, level += 10);
    }

    const auto controller = controllerFor(laptop);
    const Outcome outcome = outcomeOf(controller->readBrightness(eDP1));
    if (found) {
        QCOMPARE(outcome.value, percent);
    } else {
        // The whole message is compared, so a change to its wording in the controller has to be
        // made here as well.
        QCOMPARE(outcome.error,
            QStringLiteral("No backlight device was found for the built-in display. Check that its graphics driver is "
                           "loaded."));
    }
}

// The columns hold the raw bytes of the two files, including the newline the kernel adds, so that
// malformed contents can be tested too.
void TestBacklightController::reads_data()
{
    QTest::addColumn<QByteArray>("brightness");
    QTest::addColumn<QByteArray>("maximum");
    QTest::addColumn<double>("percent"); // NaN: fails
    QTest::addColumn<QString>("error"); // empty: DDCError::unsupported

    const double fails = std::numeric_limits<double>::quiet_NaN();
    QTest::addRow("half") << QByteArray("120\n") << QByteArray("240\n") << 50.0 << QString();
    QTest::addRow("off") << QByteArray("0\n") << QByteArray("96000\n") << 0.0 << QString();
    QTest::addRow("full") << QByteArray("7\n") << QByteArray("7\n") << 100.0 << QString();
    // A third has no exact double, which is fine because QCOMPARE compares doubles with a small
    // tolerance.
    QTest::addRow("uneven") << QByteArray("1\n") << QByteArray("3\n") << 100.0 / 3 << QString();
    // A percentage would mean dividing by this 0, so the device is reported as unusable rather
    // than as dark.
    QTest::addRow("maximum 0: no usable backlight")
        << QByteArray("0\n") << QByteArray("0\n") << fails
        << QStringLiteral(
               "The backlight intel_backlight reports a maximum brightness of 0, so it cannot be controlled.");
    // This is 2^32 + 10. Cut to 32 bits it would become 10, and the level of 10 would then read as
    // a believable 100 %.
    QTest::addRow("maximum above INT_MAX")
        << QByteArray("10\n") << QByteArray("4294967306\n") << fails
        << QStringLiteral("The backlight intel_backlight reports a maximum brightness of 4294967306, more than can be "
                          "set, so it cannot be controlled.");
    // The largest unsigned 64-bit number: it must still be parsed and quoted in full, not fail as
    // unreadable.
    QTest::addRow("maximum of 64 bits")
        << QByteArray("10\n") << QByteArray("18446744073709551615\n") << fails
        << QStringLiteral("The backlight intel_backlight reports a maximum brightness of 18446744073709551615, more "
                          "than can be set, so it cannot be controlled.");
    // The largest maximum still accepted, the boundary to the two rows above.
    QTest::addRow("maximum INT_MAX") << QByteArray("2147483647\n") << QByteArray("2147483647\n") << 100.0 << QString();
    // 300 of 240 would be 125 %. It is refused rather than capped at 100, and only the kind of
    // error is checked.
    QTest::addRow("level above the maximum") << QByteArray("300\n") << QByteArray("240\n") << fails << QString();
    QTest::addRow("level not a number") << QByteArray("bright\n") << QByteArray("240\n") << fails
                                        << QStringLiteral("The brightness of the backlight intel_backlight could not "
                                                          "be read.");
    // A sign makes the text unreadable as a level; it must not wrap round to a huge unsigned
    // number.
    QTest::addRow("negative level") << QByteArray("-1\n") << QByteArray("240\n") << fails
                                    << QStringLiteral("The brightness of the backlight intel_backlight could not be "
                                                      "read.");
    QTest::addRow("maximum empty") << QByteArray("1\n") << QByteArray() << fails
                                   << QStringLiteral("The maximum brightness of the backlight intel_backlight could "
                                                     "not be read.");
}

void TestBacklightController::reads()
{
    QFETCH(QByteArray, brightness);
    QFETCH(QByteArray, maximum);
    QFETCH(double, percent);
    QFETCH(QString, error);

    Laptop laptop;
    // The numbers given here are placeholders. addBacklight takes only integers, so both files are
    // overwritten below with the row's exact bytes.
    const QString device = laptop.sysfs.addBacklight(laptop.panel, QStringLiteral("intel_backlight"), "raw", 1, 1);
    SysfsFixture::write(device + QStringLiteral("/brightness"), brightness);
    SysfsFixture::write(device + QStringLiteral("/max_brightness"), maximum);

    const auto controller = controllerFor(laptop);
    const Outcome outcome = outcomeOf(controller->readBrightness(eDP1));
    // NaN is not equal even to itself, so the marker has to be found with isnan and not by
    // comparison.
    if (!std::isnan(percent))
        QCOMPARE(outcome.value, percent);
    else if (error.isEmpty())
        QCOMPARE(outcome.kind, DDCError::Kind::unsupported);
    else
        QCOMPARE(outcome.error, error);
}

// 62.5 % of 19200 is 12000, the level logind should be sent. The file starts as "100" with a
// newline and must end the same, which shows that the controller did not write it as well.
void TestBacklightController::writesThroughLogind()
{
    startLogind();
    Laptop laptop;
    laptop.sysfs.addBacklight(laptop.panel, QStringLiteral("intel_backlight"), "raw", 19200, 100);

    const auto controller = controllerFor(laptop);
    const Outcome outcome = outcomeOf(controller->setBrightness(62.5, eDP1));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.error));

    const QList<QDBusMessage> calls = m_logind->calls();
    // Exactly one call: a second one would mean that the controller repeats a request that had
    // already succeeded.
    QCOMPARE(calls.size(), 1);
    const QDBusMessage &call = calls.first();
    QCOMPARE(call.type(), QDBusMessage::MethodCallMessage);
    QCOMPARE(call.path(), sessionPath);
    QCOMPARE(call.interface(), QStringLiteral("org.freedesktop.login1.Session"));
    QCOMPARE(call.member(), QStringLiteral("SetBrightness"));
    // The signature pins the level to an unsigned 32-bit argument, which comparing the values
    // alone would not do as strictly.
    QCOMPARE(call.signature(), QStringLiteral("ssu"));
    const QVariantList arguments{QStringLiteral("backlight"), QStringLiteral("intel_backlight"), quint32(12000)};
    QCOMPARE(call.arguments(), arguments);
    // logind did it; the file is left alone.
    QCOMPARE(SysfsFixture::read(laptop.brightnessFile(QStringLiteral("intel_backlight"))), QByteArray("100\n"));
}

// The expected bytes have no newline, because the controller writes just the digits. In the row
// names %% stands for one percent sign, as addRow takes a printf format.
void TestBacklightController::writesTheFileWhenLogindIsAbsent_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<quint64>("maximum");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("written");

    QTest::addRow("half") << QByteArray("raw") << quint64(240) << 50.0 << QByteArray("120");
    // Half of 255 is 127.5, which becomes 128.
    QTest::addRow("halves round up") << QByteArray("raw") << quint64(255) << 50.0 << QByteArray("128");
    // The percentage is capped at 100 first; otherwise the level would be 383, above the maximum.
    QTest::addRow("above 100") << QByteArray("raw") << quint64(255) << 150.0 << QByteArray("255");
    // Raw 0 is black on many panels: the least written is 1 % of the maximum, rounded up, at least 1.
    QTest::addRow("0 %% of 255, raw") << QByteArray("raw") << quint64(255) << 0.0 << QByteArray("3");
    // Same least level as for raw: the type of the device makes no difference to it.
    QTest::addRow("0 %% of 255, platform") << QByteArray("platform") << quint64(255) << 0.0 << QByteArray("3");
    QTest::addRow("0 %% of 255, firmware") << QByteArray("firmware") << quint64(255) << 0.0 << QByteArray("3");
    QTest::addRow("0 %% of 96000") << QByteArray("raw") << quint64(96000) << 0.0 << QByteArray("960");
    // 1 % of 50 is 0.5, which rounds up to 1.
    QTest::addRow("0 %% of 50 is 1") << QByteArray("raw") << quint64(50) << 0.0 << QByteArray("1");
    QTest::addRow("0 %% of 1 is 1") << QByteArray("raw") << quint64(1) << 0.0 << QByteArray("1");
    // 0.5 % would be level 5, so the least level applies to small percentages above 0 and not just
    // to 0 itself.
    QTest::addRow("0.5 %% of 1000 is raised to 10") << QByteArray("raw") << quint64(1000) << 0.5 << QByteArray("10");
    // Just above the least level of 10, so the value passes through unchanged.
    QTest::addRow("1.5 %% of 1000") << QByteArray("raw") << quint64(1000) << 1.5 << QByteArray("15");
    QTest::addRow("below 0") << QByteArray("raw") << quint64(255) << -3.0 << QByteArray("3");
    // NaN fails every ordinary comparison and could slip past a simple range check; it must end at
    // the least level, like 0.
    QTest::addRow("not a number") << QByteArray("raw") << quint64(255) << std::numeric_limits<double>::quiet_NaN()
                                  << QByteArray("3");
    // The kernel keeps levels in an int.
    QTest::addRow("largest maximum") << QByteArray("raw") << quint64(2'147'483'647) << 100.0
                                     << QByteArray("2147483647");
}

void TestBacklightController::writesTheFileWhenLogindIsAbsent()
{
    QFETCH(QByteArray, type);
    QFETCH(quint64, maximum);
    QFETCH(double, value);
    QFETCH(QByteArray, written);

    Laptop laptop;
    // The file starts as "1" with a newline. Rows that expect a bare "1" therefore still prove
    // that the file was rewritten.
    laptop.sysfs.addBacklight(
        laptop.gpu + QStringLiteral("/backlight"), QStringLiteral("amdgpu_bl0"), type.constData(), maximum, 1);

    const auto controller = controllerFor(laptop);
    const Outcome outcome = outcomeOf(controller->setBrightness(value, eDP1));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.error));
    QCOMPARE(SysfsFixture::read(laptop.brightnessFile(QStringLiteral("amdgpu_bl0"))), written);
}

// A refusal must not end the attempt: 25 % of 1000 goes to the file as 250, and the caller sees
// success. The single recorded call shows that logind was asked first, and only once.
void TestBacklightController::writesTheFileWhenLogindRefuses()
{
    startLogind();
    m_logind->refuseWith(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
        QStringLiteral("Session is not in foreground, refusing."));
    Laptop laptop;
    laptop.sysfs.addBacklight(laptop.panel, QStringLiteral("intel_backlight"), "raw", 1000, 10);

    const auto controller = controllerFor(laptop);
    const Outcome outcome = outcomeOf(controller->setBrightness(25, eDP1));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.error));
    QCOMPARE(m_logind->calls().size(), 1);
    QCOMPARE(SysfsFixture::read(laptop.brightnessFile(QStringLiteral("intel_backlight"))), QByteArray("250"));
}

// The kernel refuses a value at the write call itself; /dev/full refuses every write the same way.
void TestBacklightController::aWriteTheKernelRefusesFails()
{
    Laptop laptop;
    const QString device = laptop.sysfs.addBacklight(laptop.panel, QStringLiteral("intel_backlight"), "raw", 1000, 10);
    const QString file = device + QStringLiteral("/brightness");
    // QFile::link does not replace an existing file, so the ordinary one has to go first.
    QVERIFY(QFile::remove(file));
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), file));

    const auto controller = controllerFor(laptop); // no logind on the bus
    // Opening /dev/full works and only the write fails, so the controller must check the result of
    // the write itself and pass on the system's reason.
    const Outcome outcome = outcomeOf(controller->setBrightness(25, eDP1));
    QVERIFY(!outcome.succeeded);
    QCOMPARE(outcome.error,
        QStringLiteral("The brightness of the built-in display could not be set: No space left on device"));
}

void TestBacklightController::failsWithLogindsReasonWhenTheFileCannotBeWritten()
{
    startLogind();
    m_logind->refuseWith(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
        QStringLiteral("Session is not in foreground, refusing."));
    Laptop laptop;
    // Without a brightness file there is nothing to fall back to (permissions would not stop root).
    laptop.sysfs.addBacklight(laptop.panel, QStringLiteral("intel_backlight"), "raw", 1000, std::nullopt);

    const auto controller = controllerFor(laptop);
    const Outcome outcome = outcomeOf(controller->setBrightness(25, eDP1));
    // Both routes fail here. The message carries logind's text, which tells the user more than a
    // missing file would.
    QCOMPARE(outcome.error,
        QStringLiteral("The brightness of the built-in display could not be set: Session is not in foreground, "
                       "refusing."));
}

// A FIFO or a device in an attribute's place fails the read and the write at once instead of blocking
// the back-end or filling memory.
void TestBacklightController::filesThatAreNotAttributesFailAtOnce_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("kind"); // "fifo" or "zero"
    QTest::addColumn<QString>("error");

    // The read error names the attribute at fault, so the two cases have different texts.
    const QString level = QStringLiteral("The brightness of the backlight intel_backlight could not be read.");
    const QString maximum
        = QStringLiteral("The maximum brightness of the backlight intel_backlight could not be read.");
    // Opening a FIFO for reading normally waits until someone opens it for writing, which nobody
    // does here. /dev/zero is the opposite case: it opens at once but never reaches its end.
    QTest::addRow("brightness a FIFO") << "brightness"
                                       << "fifo" << level;
    QTest::addRow("brightness a link to /dev/zero") << "brightness"
                                                    << "zero" << level;
    QTest::addRow("maximum a FIFO") << "max_brightness"
                                    << "fifo" << maximum;
    QTest::addRow("maximum a link to /dev/zero") << "max_brightness"
                                                 << "zero" << maximum;
}

void TestBacklightController::filesThatAreNotAttributesFailAtOnce()
{
    QFETCH(QString, attribute);
    QFETCH(QString, kind);
    QFETCH(QString, error);
    Laptop laptop;
    const QString device = laptop.sysfs.addBacklight(laptop.panel, QStringLiteral("intel_backlight"), "raw", 100, 50);
    const QString path = device + QLatin1Char('/') + attribute;
    // Both mkfifo and QFile::link fail if something already has this name.
    QVERIFY(QFile::remove(path));
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));

    const auto controller = controllerFor(laptop);
    QCOMPARE(outcomeOf(controller->readBrightness(eDP1)).error, error);
    // Without logind the write falls back to the file, which must not block either; writing to
    // /dev/zero is harmless.
    const Outcome write = outcomeOf(controller->setBrightness(50, eDP1));
    // Only one of the four rows can succeed. With brightness linked to /dev/zero the maximum of
    // 100 is still readable, so a level can be worked out and the device accepts it. A FIFO
    // refuses the write, and without a readable maximum there is no level to write.
    QCOMPARE(write.succeeded, kind == u"zero" && attribute == u"brightness");
}

// Three attempts in a row that must each fail before anything is sent. logind is running and would
// accept any call, so the empty call list at the end covers all three.
void TestBacklightController::writeWithoutUsableBacklightSetsNothing()
{
    startLogind();
    Laptop laptop;
    laptop.sysfs.addBacklight(laptop.panel, QStringLiteral("intel_backlight"), "raw", 0, 0);

    const auto controller = controllerFor(laptop);
    QVERIFY(!outcomeOf(controller->setBrightness(25, eDP1)).succeeded);
    // 2^32 + 10 at 100 % would send level 10.
    const QString maximum = laptop.sysfs.backlightRoot() + QStringLiteral("/intel_backlight/max_brightness");
    // The level must be refused before it is narrowed to the 32 bits that logind's call takes.
    SysfsFixture::write(maximum, "4294967306\n");
    QVERIFY(!outcomeOf(controller->setBrightness(100, eDP1)).succeeded);
    SysfsFixture::write(maximum, "0\n");
    // HDMI-A-1 has no backlight, and a vendor one drives only the built-in panel.
    laptop.sysfs.addBacklight(laptop.sysfs.root() + QStringLiteral("/devices/virtual/backlight"),
        QStringLiteral("thinkpad_screen"), "platform", 100, 50);
    // The vendor device just added is usable, so this failure comes from the connector asked for
    // and not from a lack of devices.
    QVERIFY(!outcomeOf(controller->setBrightness(25, 0x00'0B'01)).succeeded);
    QCOMPARE(m_logind->calls().size(), 0);
    QCOMPARE(SysfsFixture::read(laptop.brightnessFile(QStringLiteral("intel_backlight"))), QByteArray("0\n"));
}

// Creates a QCoreApplication, which is enough for D-Bus and needs no display. The .moc file is
// included below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestBacklightController)
#include "tst_backlightcontroller.moc"
