#include "platform/linux/DdcHelperController.h"

#include "platform/linux/DdcutilController.h"
#include "platform/linux/DdcutilOutput.h"

#include "FutureOutcome.h"
#include "TwoEmulatedMonitors.h"

#include <QDir>
#include <QHash>
#include <QPair>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>
#include <signal.h>
#include <unistd.h>

namespace {
// ms; only ever a bound on waiting for the helper and libddcutil, which are slow on a loaded machine
// (20 s for the library to reach a third monitor was once too short there).
constexpr int patience = 60'000;
} // namespace

// The lumivale-ddc back-end against the real helper and libddcutil, which talk DDC/CI to emulated
// monitors; the helper runs in a mount namespace of its own where /sys/class lists the emulated buses.
class TestRealDdcHelper : public QObject, private TwoEmulatedMonitors {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void failures_data();
    void failures();
    void monitorPluggedInLaterIsFound();
    void monitorsAreAnsweredWhileOneHangsInTheHelpersCheck();
    void helperKilledDuringACallIsStartedAgain();
    void hungMonitorTimesOutAndTheHelperIsStartedAgain();
    void hungMonitorDoesNotHoldAnotherBus();
    void pendingWriteIsSentBeforeTheEnd();
    void stopEndsAHungCallAndRefusesLaterOnes();
    void helperPrintsOnlyItsAnswers();
    void withoutTheHelperTheCommandIsUsed_data();
    void withoutTheHelperTheCommandIsUsed();

private:
    // The back-end under test, through the helper; made at the first call of it.
    DdcHelperController &controller(
        std::chrono::milliseconds requestTimeout = DdcHelperController::defaultRequestTimeout,
        std::chrono::milliseconds startTimeout = DdcHelperController::defaultStartTimeout);
    // Until the helper has found the displays, the ddcutil command takes the calls: starts the helper
    // when no call did, waits until it is ready, and until it has read what the command read before
    // (each monitor's maximum), so that a fault set now meets the test's own call.
    bool helperIsReady();

    std::optional<DdcHelperController> m_controller;
};

void TestRealDdcHelper::init()
{
    if (!DdcEmulator::ddcutil())
        QSKIP("/usr/bin/ddcutil is not installed (scripts/packages.txt installs it)");
#ifndef LUMIVALE_DDC_HELPER
    QSKIP("lumivale-ddc is not built here (libddcutil-dev, in scripts/packages.txt, is missing)");
#endif
    if (geteuid() != 0)
        QSKIP("the emulated buses are given to libddcutil in a mount namespace, which needs root");
    setUp();
}

void TestRealDdcHelper::cleanup()
{
    m_controller.reset();
    tearDown();
}

DdcHelperController &TestRealDdcHelper::controller(
    std::chrono::milliseconds requestTimeout, std::chrono::milliseconds startTimeout)
{
    if (!m_controller) {
#ifdef LUMIVALE_DDC_HELPER
        m_controller.emplace(DdcHelperController::Command{QStringLiteral(LUMIVALE_DDCEMU_WITH_I2C_CLASS),
                                 {QStringLiteral(LUMIVALE_DDC_HELPER)}},
            std::make_shared<DdcutilController>(DdcEmulator::ddcutil(), m_sysfs->drmRoot()), m_sysfs->drmRoot(),
            requestTimeout, startTimeout);
#endif
    }
    return *m_controller;
}

bool TestRealDdcHelper::helperIsReady()
{
    if (controller().helperStarts() == 0)
        (void)outcomeOf(controller().readBrightness(hdmi1));
    if (!QTest::qWaitFor([&] { return controller().helperReady(); }, patience))
        return false;
    // Behind those reads on each bus.
    (void)outcomeOf(controller().readBrightness(dp1));
    (void)outcomeOf(controller().readBrightness(hdmi1));
    return true;
}

void TestRealDdcHelper::reads_data()
{
    QTest::addColumn<quint32>("displayID");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<double>("percent");

    QTest::addRow("DisplayPort") << dp1 << 60 << 100 << 60.0;
    QTest::addRow("HDMI through its ddc link") << hdmi1 << 30 << 100 << 30.0;
    QTest::addRow("maximum 255") << dp1 << 128 << 255 << 128 * 100.0 / 255;
    QTest::addRow("16-bit maximum") << dp1 << 65535 << 65535 << 100.0;
}

void TestRealDdcHelper::reads()
{
    QFETCH(quint32, displayID);
    QFETCH(int, current);
    QFETCH(int, maximum);
    QFETCH(double, percent);

    const int bus = displayID == dp1 ? 5 : 3;
    QVERIFY(helperIsReady());
    m_emulator->set(bus, QStringLiteral("current"), current);
    m_emulator->set(bus, QStringLiteral("maximum"), maximum);
    const Outcome outcome = outcomeOf(controller().readBrightness(displayID));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.error));
    QCOMPARE(*outcome.value, percent);
    QVERIFY(m_emulator->setVcps().isEmpty());
    QVERIFY(!controller().usesFallback());
}

void TestRealDdcHelper::writes_data()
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
    // Read back by the helper, on libddcutil 2.2.0 too, which does not.
    QTest::addRow("the monitor does not take it") << 100 << 70.0 << false << 70 << DdcutilOutput::notTakenText;
}

void TestRealDdcHelper::writes()
{
    QFETCH(int, maximum);
    QFETCH(double, value);
    QFETCH(bool, takes);
    QFETCH(int, raw);
    QFETCH(QString, error);

    m_emulator->set(5, QStringLiteral("maximum"), maximum);
    m_emulator->set(5, QStringLiteral("ignoreset"), takes ? 0 : 1);
    QVERIFY(helperIsReady());
    const Outcome outcome = outcomeOf(controller().setBrightness(value, dp1));

    const QList<DdcEmulator::SetVcp> sets = m_emulator->setVcps();
    QCOMPARE(sets.size(), 1);
    QCOMPARE(sets[0].bus, 5);
    QCOMPARE(sets[0].feature, 0x10);
    QCOMPARE(sets[0].value, raw);
    if (error.isEmpty()) {
        QVERIFY2(outcome.succeeded, qPrintable(outcome.error));
        QCOMPARE(m_emulator->value(5, QStringLiteral("current")), raw);
        QCOMPARE(outcomeOf(controller().readBrightness(dp1)).value, raw * 100.0 / maximum);
    } else {
        QCOMPARE(outcome.error, error);
        QCOMPARE(m_emulator->value(5, QStringLiteral("current")), 60);
    }
}

void TestRealDdcHelper::failures_data()
{
    QTest::addColumn<QStringList>("atStart"); // emulator settings before the helper starts
    QTest::addColumn<QStringList>("later"); // after it has read both monitors once
    QTest::addColumn<QString>("error"); // "unsupported": DDCError::unsupported; empty: read and write succeed;
                                        // otherwise the whole text

    const QString noAnswer = DdcutilOutput::noAnswerText;
    // The monitor answered that it does not offer brightness.
    QTest::addRow("brightness not offered") << QStringList{} << QStringList{"5:unsupported:1"} << "unsupported";
    // The monitor did not answer in a way that can be read, on every try.
    QTest::addRow("only null messages") << QStringList{} << QStringList{"5:nullreply:99"} << noAnswer;
    QTest::addRow("no answer any more") << QStringList{} << QStringList{"5:noanswer:99"} << noAnswer;
    QTest::addRow("requests not acknowledged") << QStringList{} << QStringList{"5:nak:99"} << noAnswer;
    QTest::addRow("bad checksums") << QStringList{} << QStringList{"5:badchecksum:99"} << noAnswer;
    QTest::addRow("replies for another feature") << QStringList{} << QStringList{"5:wrongfeature:99"} << noAnswer;
    QTest::addRow("replies past their deadline") << QStringList{} << QStringList{"5:late:200"} << noAnswer;
    // Faults that a try or two get over.
    QTest::addRow("an answer after a try") << QStringList{} << QStringList{"5:noanswer:1"} << QString();
    QTest::addRow("a bad checksum, then a good one") << QStringList{} << QStringList{"5:badchecksum:1"} << QString();
    QTest::addRow("a reply for another feature, then the right one")
        << QStringList{} << QStringList{"5:wrongfeature:1"} << QString();
    QTest::addRow("a request not acknowledged once") << QStringList{} << QStringList{"5:nak:1"} << QString();
    QTest::addRow("a slow answer") << QStringList{} << QStringList{"5:delay:100"} << QString();
    QTest::addRow("a reply late but in time") << QStringList{} << QStringList{"5:late:20"} << QString();
    QTest::addRow("bus without a monitor")
        << QStringList{"5:nomonitor:1"} << QStringList{} << QStringLiteral("No monitor detected on bus /dev/i2c-5");
    QTest::addRow("permission denied on our bus")
        << QStringList{"5:eacces:1"} << QStringList{} << DdcutilOutput::permissionText;
    QTest::addRow("permission denied on another bus") << QStringList{"3:eacces:1"} << QStringList{} << QString();
    QTest::addRow("no such bus") << QStringList{"5:absent"} << QStringList{}
                                 << DdcutilOutput::missingBusText(QStringLiteral("5"));
    QTest::addRow("no I2C device at all")
        << QStringList{"5:absent", "3:absent"} << QStringList{} << DdcutilOutput::noI2cDevicesText;
}

void TestRealDdcHelper::failures()
{
    QFETCH(QStringList, atStart);
    QFETCH(QStringList, later);
    QFETCH(QString, error);

    applySettings(atStart);
    if (!later.isEmpty()) {
        QCOMPARE(outcomeOf(controller().readBrightness(dp1)).value, 60.0);
        QCOMPARE(outcomeOf(controller().readBrightness(hdmi1)).value, 30.0);
    }
    QVERIFY(helperIsReady());
    applySettings(later);

    const Outcome read = outcomeOf(controller().readBrightness(dp1));
    const Outcome write = outcomeOf(controller().setBrightness(25, dp1));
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
        QCOMPARE(read.kind, DDCError::Kind::commandFailed);
    }
    // The other monitor is not disturbed.
    if (std::none_of(
            atStart.cbegin(), atStart.cend(), [](const QString &setting) { return setting.startsWith(u"3:"); }))
        QCOMPARE(outcomeOf(controller().readBrightness(hdmi1)).value, 30.0);
    // A display missing at the start is looked for once more by a new helper; nothing else restarts it.
    QVERIFY(controller().helperStarts() <= (atStart.isEmpty() ? 1 : 2));
}

// A monitor plugged in after the helper started is found: the helper finds displays only at its start,
// so a new one is started for it.
void TestRealDdcHelper::monitorPluggedInLaterIsFound()
{
    m_emulator->removeBus(3);
    QCOMPARE(outcomeOf(controller().readBrightness(dp1)).value, 60.0);
    QVERIFY(QTest::qWaitFor([&] { return controller().helperReady(); }, patience));
    QCOMPARE(outcomeOf(controller().readBrightness(dp1)).value, 60.0); // through the helper
    plugInTheHdmiMonitor();
    const Outcome read = outcomeOf(controller().readBrightness(hdmi1));
    QVERIFY2(read.succeeded, qPrintable(read.error));
    QCOMPARE(*read.value, 30.0);
    QCOMPARE(controller().helperStarts(), 2);
    QCOMPARE(outcomeOf(controller().readBrightness(dp1)).value, 60.0);
}

namespace {

// Whether two processes ever had one emulated bus open at the same time, from the emulator's trace
// ("<pid> open /dev/i2c-<bus> flags ...: fd <n>", "<pid> close fd <n>"): the first such bus, or -1.
int busSharedAtOnce(const QByteArray &trace)
{
    QHash<QPair<QByteArray, QByteArray>, int> openBus; // (pid, fd) -> bus
    QHash<int, QHash<QByteArray, int>> users; // bus -> pid -> descriptors open
    for (const QByteArray &line : trace.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() >= 6 && words[1] == "open" && words[2].startsWith("/dev/i2c-") && words[4].endsWith(':')
            && words[5] == "fd" && words.size() == 7 && !words[6].startsWith('-')) {
            const int bus = words[2].mid(9).toInt();
            openBus.insert({words[0], words[6]}, bus);
            users[bus][words[0]] += 1;
            if (users[bus].size() > 1)
                return bus;
        } else if (words.size() == 4 && words[1] == "close" && words[2] == "fd") {
            const auto found = openBus.constFind({words[0], words[3]});
            if (found == openBus.cend())
                continue;
            QHash<QByteArray, int> &pids = users[*found];
            if (--pids[words[0]] == 0)
                pids.remove(words[0]);
            openBus.erase(found);
        }
    }
    return -1;
}

} // namespace

// Until the helper has found the displays, the command answers: a monitor that hangs while libddcutil
// checks it holds neither the first reads of the others nor, once it answers again, the helper. The
// library checks the others meanwhile (1.4 checks one after another unless told otherwise: 16 monitors
// took 4 s), and the command and the library never talk on one bus at the same time.
void TestRealDdcHelper::monitorsAreAnsweredWhileOneHangsInTheHelpersCheck()
{
    // A third monitor: the library checks side by side from three on.
    QByteArray third = edidFixture(QStringLiteral("monitor-with-extension"));
    third[12] = 7; // a serial of its own, and the checksum mended
    char sum = 0;
    for (int i = 0; i < 127; ++i)
        sum = char(sum + third[i]);
    third[127] = char(-sum);
    m_emulator->addMonitor(7, third, 40, 100, QStringLiteral("i915 gmbus dpd"));
    // Bus 3 comes first in the library's order.
    m_emulator->set(3, QStringLiteral("hang"), 1);
    m_emulator->startTrace();
    // Where the helper keeps the library's configuration while it starts.
    QTemporaryDir runtime;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const auto restore = qScopeGuard([&] {
        if (savedRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
    });

    // The check lasts as long as bus 3 hangs, which on a loaded machine outlasted the 30 s a helper
    // may take to be ready, and the helper was started again: this case is not about that bound.
    DdcHelperController &helper = controller(DdcHelperController::defaultRequestTimeout, std::chrono::minutes(3));
    QCOMPARE(outcomeOf(helper.readBrightness(dp1)).value, 60.0);
    QVERIFY(!helper.helperReady());
    const QByteArray pid = QByteArray::number(helper.helperProcessId());
    const auto checkedByTheLibrary = [&](int bus) {
        return m_emulator->trace().contains(pid + QStringLiteral(" bus %1: DDC/CI opcode 0x01").arg(bus).toLatin1());
    };
    QVERIFY2(QTest::qWaitFor([&] { return checkedByTheLibrary(5) && checkedByTheLibrary(7); }, patience),
        m_emulator->trace().right(2'000));
    QVERIFY(outcomeOf(helper.setBrightness(45, dp1)).succeeded);
    QCOMPARE(m_emulator->value(5, QStringLiteral("current")), 45);
    // Bus 3 is the library's while it hangs there: the command does not join it.
    const Outcome waited = outcomeOf(helper.readBrightness(hdmi1));
    QVERIFY2(
        waited.error.contains(QStringLiteral("/dev/i2c-3 did not answer within 3 seconds")), qPrintable(waited.error));
    QVERIFY(!helper.helperReady());

    m_emulator->set(3, QStringLiteral("hang"), 0);
    QVERIFY(QTest::qWaitFor([&] { return helper.helperReady(); }, patience));
    QCOMPARE(outcomeOf(helper.readBrightness(dp1)).value, 45.0);
    QCOMPARE(outcomeOf(helper.readBrightness(hdmi1)).value, 30.0);
    QCOMPARE(helper.helperStarts(), 1);
    QCOMPARE(busSharedAtOnce(m_emulator->trace()), -1);
    // Nothing of the helper's start is left behind.
    const QStringList left
        = QDir(runtime.path())
              .entryList({QStringLiteral("lumivale-ddc-*")}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QCOMPARE(left, QStringList());
}

// The helper dies while the monitor is reading a value back after a set: the set is sent to the next
// helper, which finishes it.
void TestRealDdcHelper::helperKilledDuringACallIsStartedAgain()
{
    QVERIFY(helperIsReady());
    QCOMPARE(outcomeOf(controller().readBrightness(dp1)).value, 60.0); // through the helper
    const qint64 first = controller().helperProcessId();
    QVERIFY(first > 0);

    m_emulator->set(5, QStringLiteral("delay"), 5'000);
    const QFuture<void> write = controller().setBrightness(35, dp1);
    QVERIFY(QTest::qWaitFor([&] { return m_emulator->setVcps().size() == 1; }, patience));
    // The helper now waits for the read-back's reply, which the next helper will not wait for.
    m_emulator->set(5, QStringLiteral("delay"), 0);
    QCOMPARE(::kill(pid_t(first), SIGKILL), 0);

    const Outcome outcome = outcomeOf(write);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.error));
    QCOMPARE(m_emulator->value(5, QStringLiteral("current")), 35);
    QCOMPARE(controller().helperStarts(), 2);
    QVERIFY(controller().helperProcessId() != first);
    QCOMPARE(outcomeOf(controller().readBrightness(hdmi1)).value, 30.0);
}

void TestRealDdcHelper::hungMonitorTimesOutAndTheHelperIsStartedAgain()
{
    DdcHelperController &helper = controller(std::chrono::milliseconds(1'000));
    QCOMPARE(outcomeOf(helper.readBrightness(dp1)).value, 60.0);
    QVERIFY(helperIsReady());
    const qint64 first = helper.helperProcessId();

    m_emulator->set(5, QStringLiteral("delay"), 600'000);
    const Outcome hung = outcomeOf(helper.readBrightness(dp1));
    QCOMPARE(hung.kind, DDCError::Kind::commandFailed);
    QCOMPARE(hung.error,
        QStringLiteral("The monitor on /dev/i2c-5 did not answer within 1 second. Check the monitor's cable and "
                       "that DDC/CI is turned on in its on-screen menu."));

    m_emulator->set(5, QStringLiteral("delay"), 0);
    QCOMPARE(outcomeOf(helper.readBrightness(dp1)).value, 60.0);
    QCOMPARE(outcomeOf(helper.readBrightness(hdmi1)).value, 30.0);
    QCOMPARE(helper.helperStarts(), 2);
    QVERIFY(helper.helperProcessId() != first);
}

// One bus held by a monitor that does not answer: the other bus goes on.
void TestRealDdcHelper::hungMonitorDoesNotHoldAnotherBus()
{
    DdcHelperController &helper = controller(std::chrono::milliseconds(600'000));
    QCOMPARE(outcomeOf(helper.readBrightness(dp1)).value, 60.0);
    QCOMPARE(outcomeOf(helper.readBrightness(hdmi1)).value, 30.0);
    QVERIFY(helperIsReady());

    m_emulator->set(5, QStringLiteral("delay"), 600'000);
    const QFuture<double> hung = helper.readBrightness(dp1);
    QCOMPARE(outcomeOf(helper.setBrightness(55, hdmi1)).succeeded, true);
    QCOMPARE(outcomeOf(helper.readBrightness(hdmi1)).value, 55.0);
    QVERIFY(!hung.isFinished());

    // At the end the hung call is given up within the shutdown budget.
    m_controller.reset();
    QVERIFY(hung.isFinished());
    QCOMPARE(outcomeOf(hung).kind, DDCError::Kind::commandFailed);
}

// A write made just before the back-end goes (the application quits) still reaches the monitor.
void TestRealDdcHelper::pendingWriteIsSentBeforeTheEnd()
{
    QCOMPARE(outcomeOf(controller().readBrightness(dp1)).value, 60.0);
    QCOMPARE(outcomeOf(controller().readBrightness(hdmi1)).value, 30.0);
    const QFuture<void> first = controller().setBrightness(10, dp1);
    const QFuture<void> second = controller().setBrightness(20, dp1);
    const QFuture<void> other = controller().setBrightness(90, hdmi1);
    m_controller.reset();

    for (const QFuture<void> &write : {first, second, other}) {
        QVERIFY(write.isFinished());
        QVERIFY2(outcomeOf(write).succeeded, qPrintable(outcomeOf(write).error));
    }
    QCOMPARE(m_emulator->value(5, QStringLiteral("current")), 20);
    QCOMPARE(m_emulator->value(3, QStringLiteral("current")), 90);
}

// The helper's standard output is read as answers: libddcutil's own words (about the missing bus, at
// start, at the end) must not appear there, nor may a request go unanswered.
void TestRealDdcHelper::helperPrintsOnlyItsAnswers()
{
#ifdef LUMIVALE_DDC_HELPER
    QProcess helper;
    helper.start(QStringLiteral(LUMIVALE_DDCEMU_WITH_I2C_CLASS), {QStringLiteral(LUMIVALE_DDC_HELPER)});
    QVERIFY(helper.waitForStarted());
    helper.write("1 get 5\n2 set 3 70\n3 get 9\n4 get\n5 set 5 65536\nx y z\n6 get 3\n");
    helper.closeWriteChannel();
    QVERIFY(helper.waitForFinished(60'000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);

    const QStringList lines = QString::fromUtf8(helper.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty() && lines[0].startsWith(u"ready "), qPrintable(lines.join(u'|')));
    QStringList answers = lines.mid(1);
    answers.sort();
    const QStringList expected{
        QStringLiteral("1 ok 60 100"),
        QStringLiteral("2 ok 70 100"),
        QStringLiteral("3 fail nobus - Bus /dev/i2c-9 not found"),
        QStringLiteral("4 fail failed - Request not understood"),
        QStringLiteral("5 fail failed - Request not understood"),
        QStringLiteral("6 ok 70 100"),
        QStringLiteral("x fail failed - Request not understood"),
    };
    QCOMPARE(answers, expected);
#endif
}

// At the end of the process the application stops the back-end: a call held by a hung monitor ends at
// once, with an error, and so does every later call.
void TestRealDdcHelper::stopEndsAHungCallAndRefusesLaterOnes()
{
    DdcHelperController &helper = controller(std::chrono::milliseconds(600'000));
    QCOMPARE(outcomeOf(helper.readBrightness(dp1)).value, 60.0);
    QVERIFY(helperIsReady());
    m_emulator->set(5, QStringLiteral("hang"), 1);
    const QFuture<double> hung = helper.readBrightness(dp1);
    helper.stop();
    QCOMPARE(outcomeOf(hung).kind, DDCError::Kind::commandFailed);
    QCOMPARE(outcomeOf(helper.setBrightness(40, hdmi1)).kind, DDCError::Kind::commandFailed);
    QVERIFY(QTest::qWaitFor([&] { return helper.helperProcessId() == 0; }, patience));
    QCOMPARE(m_emulator->value(3, QStringLiteral("current")), 30);
}

void TestRealDdcHelper::withoutTheHelperTheCommandIsUsed_data()
{
    QTest::addColumn<QString>("helper");

    QTest::addRow("no such file") << QStringLiteral("/nonexistent/lumivale-ddc");
    // As the helper does when libddcutil cannot be loaded.
    QTest::addRow("ends before it is ready") << QStringLiteral("/bin/false");
}

void TestRealDdcHelper::withoutTheHelperTheCommandIsUsed()
{
    QFETCH(QString, helper);

    DdcHelperController controller(DdcHelperController::Command{helper, {}},
        std::make_shared<DdcutilController>(DdcEmulator::ddcutil(), m_sysfs->drmRoot()), m_sysfs->drmRoot());
    const Outcome read = outcomeOf(controller.readBrightness(dp1));
    QVERIFY2(read.succeeded, qPrintable(read.error));
    QCOMPARE(*read.value, 60.0);
    QVERIFY(QTest::qWaitFor([&] { return controller.usesFallback(); }, patience));
    QVERIFY(outcomeOf(controller.setBrightness(40, dp1)).succeeded);
    QCOMPARE(m_emulator->value(5, QStringLiteral("current")), 40);
    QCOMPARE(outcomeOf(controller.readBrightness(hdmi1)).value, 30.0);
}

QTEST_GUILESS_MAIN(TestRealDdcHelper)
#include "tst_realddchelper.moc"
