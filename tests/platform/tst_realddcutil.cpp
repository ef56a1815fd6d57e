#include "platform/linux/DdcutilController.h"

#include "platform/linux/DdcutilOutput.h"

#include "FutureOutcome.h"
#include "TwoEmulatedMonitors.h"

#include <QTest>

#include <optional>

// The ddcutil back-end against the real /usr/bin/ddcutil, which talks DDC/CI to emulated monitors, so
// that what ddcutil really prints and how it really exits is what the back-end is tested against.
class TestRealDdcutil : public QObject, private TwoEmulatedMonitors {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() before and cleanup() after each data row, not once per function, so a
    // setting made for one row never reaches the next.
    void init();
    void cleanup();

    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void failures_data();
    void failures();
    void withoutI2cDevicesSaysToLoadTheModule();
    void hungMonitorIsGivenUp();
    void busesAnswerApart();

private:
    std::optional<DdcutilController> m_controller;
};

void TestRealDdcutil::init()
{
    const std::optional<QString> ddcutil = DdcEmulator::ddcutil();
    if (!ddcutil)
        QSKIP("/usr/bin/ddcutil is not installed (scripts/packages.txt installs it), so the real ddcutil is not "
              "tested");
    setUp();
    m_controller.emplace(*ddcutil, m_sysfs->drmRoot());
}

void TestRealDdcutil::cleanup()
{
    m_controller.reset();
    tearDown();
}

void TestRealDdcutil::reads_data()
{
    QTest::addColumn<quint32>("displayID");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<double>("percent");

    QTest::addRow("DisplayPort") << dp1 << 60 << 100 << 60.0;
    QTest::addRow("HDMI through its ddc link") << hdmi1 << 30 << 100 << 30.0;
    // About 50.196, so a back-end that rounded to whole percents would fail here.
    QTest::addRow("maximum 255") << dp1 << 128 << 255 << 128 * 100.0 / 255;
    // Zero is a valid reading and must succeed, not pass for a missing value.
    QTest::addRow("off") << dp1 << 0 << 100 << 0.0;
    QTest::addRow("16-bit maximum") << dp1 << 65535 << 65535 << 100.0;
}

void TestRealDdcutil::reads()
{
    QFETCH(quint32, displayID);
    QFETCH(int, current);
    QFETCH(int, maximum);
    QFETCH(double, percent);

    const int bus = displayID == dp1 ? 5 : 3;
    m_emulator->set(bus, QStringLiteral("current"), current);
    m_emulator->set(bus, QStringLiteral("maximum"), maximum);
    const Outcome outcome = outcomeOf(m_controller->readBrightness(displayID));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.error));
    // Dereferencing is fine here because the check above has already returned from the test when
    // the read failed.
    QCOMPARE(*outcome.value, percent);
    // Reading must not send the monitor any set request.
    QVERIFY(m_emulator->setVcps().isEmpty());
}

void TestRealDdcutil::writes_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("takes"); // whether the monitor takes the value it is sent
    QTest::addColumn<int>("raw"); // the value the monitor receives
    QTest::addColumn<QString>("error"); // empty: succeeds

    QTest::addRow("percent of 100") << 100 << 40.0 << true << 40 << QString();
    QTest::addRow("half of 255 rounds up") << 255 << 50.0 << true << 128 << QString();
    QTest::addRow("above 100 sends the maximum") << 255 << 150.0 << true << 255 << QString();
    QTest::addRow("below 0 sends 0") << 100 << -5.0 << true << 0 << QString();
    // Read back after the set: by ddcutil 1.4, by the back-end on 2.2.0, which does not.
    QTest::addRow("the monitor does not take it") << 100 << 70.0 << false << 70
                                                  << QStringLiteral("The monitor did not take the brightness it was "
                                                                    "sent over DDC/CI. Lumivale will try again at the "
                                                                    "next change of brightness.");
}

void TestRealDdcutil::writes()
{
    QFETCH(int, maximum);
    QFETCH(double, value);
    QFETCH(bool, takes);
    QFETCH(int, raw);
    QFETCH(QString, error);

    m_emulator->set(5, QStringLiteral("maximum"), maximum);
    // With ignoreset the emulator still logs the request but keeps its old value.
    m_emulator->set(5, QStringLiteral("ignoreset"), takes ? 0 : 1);
    const Outcome outcome = outcomeOf(m_controller->setBrightness(value, dp1));

    const QList<DdcEmulator::SetVcp> sets = m_emulator->setVcps();
    // Exactly one request, in the failing row too: a failed verification must not lead to a second
    // attempt.
    QCOMPARE(sets.size(), 1);
    QCOMPARE(sets[0].bus, 5);
    // VCP feature 0x10 is brightness; ddcutil prints it in hexadecimal without a prefix, hence
    // "feature 10" in the error text.
    QCOMPARE(sets[0].feature, 0x10);
    QCOMPARE(sets[0].value, raw);
    if (error.isEmpty()) {
        QVERIFY2(outcome.succeeded, qPrintable(outcome.error));
        QCOMPARE(m_emulator->value(5, QStringLiteral("current")), raw);
        // The optional is compared whole, so a failed read, which leaves it empty, cannot match.
        QCOMPARE(outcomeOf(m_controller->readBrightness(dp1)).value, raw * 100.0 / maximum);
    } else {
        QCOMPARE(outcome.error, error);
        QCOMPARE(m_emulator->value(5, QStringLiteral("current")), 60);
    }
}

void TestRealDdcutil::failures_data()
{
    QTest::addColumn<QStringList>("settings"); // "<bus>:<key>:<value>" for the emulator, or "<bus>:absent"
    QTest::addColumn<QString>("error"); // "unsupported": DDCError::unsupported; empty: read and write succeed

    const QString noAnswer = QStringLiteral(
        "The monitor did not answer over DDC/CI. Lumivale will try again at the next change of brightness.");
    // The monitor answered that it does not offer brightness.
    QTest::addRow("brightness not offered") << QStringList{"5:unsupported:1"} << QStringLiteral("unsupported");
    // The monitor did not answer in a way that can be read, on every try.
    QTest::addRow("only null messages") << QStringList{"5:nullreply:99"} << noAnswer;
    QTest::addRow("no answer at all") << QStringList{"5:noanswer:99"} << noAnswer;
    QTest::addRow("requests not acknowledged") << QStringList{"5:nak:99"} << noAnswer;
    QTest::addRow("bad checksums") << QStringList{"5:badchecksum:99"} << noAnswer;
    QTest::addRow("replies for another feature") << QStringList{"5:wrongfeature:99"} << noAnswer;
    QTest::addRow("replies past their deadline") << QStringList{"5:late:200"} << noAnswer;
    // Faults that a try or two get over.
    QTest::addRow("an answer after a few tries") << QStringList{"5:noanswer:2"} << QString();
    QTest::addRow("a bad checksum, then a good one") << QStringList{"5:badchecksum:1"} << QString();
    QTest::addRow("a reply for another feature, then the right one") << QStringList{"5:wrongfeature:1"} << QString();
    QTest::addRow("a slow answer") << QStringList{"5:delay:100"} << QString();
    QTest::addRow("a reply late but in time") << QStringList{"5:late:20"} << QString();
    QTest::addRow("bus without a monitor")
        << QStringList{"5:nomonitor:1"} << QStringLiteral("No monitor detected on bus /dev/i2c-5");
    QTest::addRow("permission denied on our bus") << QStringList{"5:eacces:1"} << DdcutilOutput::permissionText;
    QTest::addRow("permission denied on another bus") << QStringList{"3:eacces:1"} << QString();
    QTest::addRow("another bus denied, ours without a monitor")
        << QStringList{"3:eacces:1", "5:nomonitor:1"} << QStringLiteral("No monitor detected on bus /dev/i2c-5");
    QTest::addRow("no such bus") << QStringList{"5:absent"} << DdcutilOutput::missingBusText(QStringLiteral("5"));
}

void TestRealDdcutil::failures()
{
    QFETCH(QStringList, settings);
    QFETCH(QString, error);

    applySettings(settings);

    const Outcome read = outcomeOf(m_controller->readBrightness(dp1));
    const Outcome write = outcomeOf(m_controller->setBrightness(25, dp1));
    if (error.isEmpty()) {
        QVERIFY2(read.succeeded, qPrintable(read.error));
        QCOMPARE(*read.value, 60.0);
        QVERIFY2(write.succeeded, qPrintable(write.error));
        QCOMPARE(m_emulator->value(5, QStringLiteral("current")), 25);
    } else if (error == u"unsupported") {
        QCOMPARE(read.kind, DDCError::Kind::unsupported);
        QCOMPARE(write.kind, DDCError::Kind::unsupported);
    } else {
        QCOMPARE(read.error, error);
        QCOMPARE(write.error, error);
    }
}

// No /dev/i2c-* at all, as without the i2c-dev module; the HDMI monitor's bus is found all the same,
// through its ddc link, so the user learns to load the module rather than that there is no bus.
void TestRealDdcutil::withoutI2cDevicesSaysToLoadTheModule()
{
    m_emulator->removeBus(5);
    // Both buses have to go: with one left, the error would name the missing bus instead.
    m_emulator->removeBus(3);
    for (const quint32 displayID : {dp1, hdmi1}) {
        QCOMPARE(outcomeOf(m_controller->readBrightness(displayID)).error, DdcutilOutput::noI2cDevicesText);
        QCOMPARE(outcomeOf(m_controller->setBrightness(50, displayID)).error, DdcutilOutput::noI2cDevicesText);
    }
}

// A monitor that never answers holds its call until the time limit, and no longer.
void TestRealDdcutil::hungMonitorIsGivenUp()
{
    m_emulator->set(5, QStringLiteral("hang"), 1);
    DdcutilController controller(*DdcEmulator::ddcutil(), m_sysfs->drmRoot(), std::chrono::milliseconds(1500));
    QCOMPARE(outcomeOf(controller.readBrightness(dp1)).error,
        QStringLiteral("ddcutil did not finish within 1.5 seconds. Check the monitor's cable and that DDC/CI is turned "
                       "on in its on-screen menu."));
    // The killed ddcutil left nothing behind on the bus: once the monitor answers, it is read.
    m_emulator->set(5, QStringLiteral("hang"), 0);
    QCOMPARE(outcomeOf(m_controller->readBrightness(dp1)).value, 60.0);
}

// Each bus answers at its own pace: while the monitor on bus 3 holds its reply, the one on bus 5,
// slow as it is, answers; then bus 3 is let go and answers too.
void TestRealDdcutil::busesAnswerApart()
{
    m_emulator->set(3, QStringLiteral("hang"), 1);
    m_emulator->set(5, QStringLiteral("delay"), 60);
    DdcutilController other(*DdcEmulator::ddcutil(), m_sysfs->drmRoot());
    QFuture<double> held = other.readBrightness(hdmi1);
    const Outcome answered = outcomeOf(m_controller->readBrightness(dp1));
    QVERIFY2(answered.succeeded, qPrintable(answered.error));
    QCOMPARE(*answered.value, 60.0);
    QVERIFY(!held.isFinished());
    m_emulator->set(3, QStringLiteral("hang"), 0);
    QCOMPARE(outcomeOf(held).value, 30.0);
}

QTEST_GUILESS_MAIN(TestRealDdcutil)
#include "tst_realddcutil.moc"
