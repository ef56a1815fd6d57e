#include "platform/linux/DdcutilController.h"

#include "displays/ToolProcess.h"

#include "DdcEmulator.h"
#include "FutureOutcome.h"
#include "SysfsFixture.h"

#include <QTest>

#include <optional>

// Each bus its own queue, through the real /usr/bin/ddcutil and emulated monitors: a monitor that
// never answers holds the calls of its own bus only, and stop() ends what it holds.
namespace {

// card0-DP-1 on bus 5, card0-HDMI-A-1 on bus 3 (through its ddc link).
constexpr quint32 dp1 = 0x00'0A'01;
constexpr quint32 hdmi1 = 0x00'0B'01;
constexpr int patience = 60'000; // ms; only ever a bound on waiting

} // namespace

class TestDdcutilBuses : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aHungMonitorHoldsOnlyItsOwnBus()
    {
        const std::optional<QString> ddcutil = DdcEmulator::ddcutil();
        if (!ddcutil)
            QSKIP("/usr/bin/ddcutil is not installed (scripts/packages.txt installs it)");
        SysfsFixture sysfs;
        sysfs.addCard(0, QStringLiteral("0000:00:02.0"));
        sysfs.addI2cChild(sysfs.addConnector(0, QStringLiteral("card0-DP-1")), 5);
        sysfs.addDdcLink(sysfs.addConnector(0, QStringLiteral("card0-HDMI-A-1")), 3);
        DdcEmulator emulator;
        emulator.addMonitor(5, edidFixture(QStringLiteral("monitor-with-extension")), 60, 100);
        emulator.addMonitor(3, edidFixture(QStringLiteral("name-in-last-descriptor")), 30, 100);
        // Bus 5 answers after ten minutes; its calls are bounded by far more than the test takes.
        emulator.set(5, QStringLiteral("delay"), 600'000);
        DdcutilController controller(*ddcutil, sysfs.drmRoot(), std::chrono::minutes(30));

        QFuture<double> hungRead = controller.readBrightness(dp1);
        QFuture<void> queuedBehindIt = controller.setBrightness(80, dp1);
        const Outcome read = outcomeOf(controller.readBrightness(hdmi1));
        QVERIFY2(read.succeeded, qPrintable(read.error));
        QCOMPARE(*read.value, 30.0);
        const Outcome write = outcomeOf(controller.setBrightness(45, hdmi1));
        QVERIFY2(write.succeeded, qPrintable(write.error));
        QCOMPARE(emulator.value(3, QStringLiteral("current")), 45);
        QVERIFY(!hungRead.isFinished());

        controller.stop();
        const QString stopped = QStringLiteral("Lumivale stopped before the display answered.");
        QCOMPARE(outcomeOf(hungRead).error, stopped);
        QCOMPARE(outcomeOf(queuedBehindIt).error, stopped);
        QCOMPARE(outcomeOf(controller.readBrightness(hdmi1)).error, stoppedText);
        for (const DdcEmulator::SetVcp &set : emulator.setVcps())
            QCOMPARE(set.bus, 3);
    }
};

QTEST_GUILESS_MAIN(TestDdcutilBuses)
#include "tst_ddcutilbuses.moc"
