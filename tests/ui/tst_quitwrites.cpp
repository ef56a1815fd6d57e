#include "DdcEmulator.h"
#include "SysfsFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Nothing the user set is lost at the end: the application quit by its Quit item or by a signal
// sends the value still resting for each monitor before it exits, through the real ddcutil to
// emulated monitors, and gives up on a monitor that does not answer.
namespace {

constexpr int patience = 60'000; // ms; only ever a bound on waiting
const QList<int> buses{5, 6, 3};

// Three monitors on three buses: card0-DP-1 on 5, card0-DP-2 on 6, card0-HDMI-A-1 on 3.
struct Rig {
    Rig()
    {
        sysfs.addCard(0, QStringLiteral("0000:00:02.0"));
        const QByteArray monitor = edidFixture(QStringLiteral("monitor-with-extension"));
        QByteArray second = monitor;
        second[12] = 2; // a serial of its own
        char sum = 0;
        for (int i = 0; i < 127; ++i)
            sum = char(sum + second[i]);
        second[127] = char(-sum);
        const QByteArray tv = edidFixture(QStringLiteral("name-in-last-descriptor"));
        sysfs.addI2cChild(sysfs.addConnector(0, QStringLiteral("card0-DP-1"), "connected", "enabled", monitor), 5);
        sysfs.addI2cChild(sysfs.addConnector(0, QStringLiteral("card0-DP-2"), "connected", "enabled", second), 6);
        sysfs.addDdcLink(sysfs.addConnector(0, QStringLiteral("card0-HDMI-A-1"), "connected", "enabled", tv), 3);
        emulator.addMonitor(5, monitor, 50, 100);
        emulator.addMonitor(6, second, 50, 100);
        emulator.addMonitor(3, tv, 50, 100);
    }

    // The last value each bus was set to, -1 for none.
    int lastSetOn(int bus) const
    {
        int value = -1;
        for (const DdcEmulator::SetVcp &set : emulator.setVcps()) {
            if (set.bus == bus && set.feature == 0x10)
                value = set.value;
        }
        return value;
    }

    SysfsFixture sysfs;
    DdcEmulator emulator;
    QTemporaryDir settings;
};

// Whether a process other than this one runs with the emulator of this test, i.e. a ddcutil the
// application started and left behind.
bool emulatorStillUsed()
{
    const QByteArray mine = "LUMIVALE_DDCEMU_DIR=" + qgetenv("LUMIVALE_DDCEMU_DIR") + '\0';
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid == self || !pid.front().isDigit())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && (environ.readAll() + '\0').contains(mine))
            return true;
    }
    return false;
}

// Waits for the probe to print line; false when it ends, or says a display is unavailable, first.
bool readLine(QProcess &probe, const QByteArray &line)
{
    const QDeadlineTimer deadline(patience);
    while (!deadline.hasExpired()) {
        if (probe.canReadLine()) {
            const QByteArray read = probe.readLine().trimmed();
            if (read == line)
                return true;
            if (read.startsWith("unavailable")) {
                qWarning("%s", read.constData());
                return false;
            }
            continue;
        }
        if (probe.state() == QProcess::NotRunning)
            return false;
        probe.waitForReadyRead(100);
    }
    return false;
}

} // namespace

class TestQuitWrites : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pendingValuesAreSentBeforeTheEnd_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<int>("hungBus"); // 0: none

        QTest::addRow("Quit") << QByteArray("quit") << 0;
        QTest::addRow("SIGTERM") << QByteArray("term") << 0;
        QTest::addRow("SIGINT") << QByteArray("int") << 0;
        QTest::addRow("SIGHUP") << QByteArray("hup") << 0;
        QTest::addRow("one monitor hangs") << QByteArray("term") << 6;
    }
    void pendingValuesAreSentBeforeTheEnd()
    {
        QFETCH(QByteArray, action);
        QFETCH(int, hungBus);
        if (!DdcEmulator::ddcutil())
            QSKIP("/usr/bin/ddcutil is not installed (scripts/packages.txt installs it)");
        Rig rig;
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The emulator is preloaded into every child, so that the probe's ddcutil finds it; in a build
        // with AddressSanitizer the probe is one too, and the sanitizer refuses a library loaded before
        // its own runtime unless told that this one is meant.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("verify_asan_link_order=0"));
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(QUIT_PROBE), {rig.sysfs.drmRoot(), rig.sysfs.backlightRoot(), rig.settings.path()});
        QVERIFY(probe.waitForStarted(patience));
        QVERIFY(readLine(probe, "ready"));
        if (hungBus)
            rig.emulator.set(hungBus, QStringLiteral("delay"), 600'000);

        // A first value that reaches every monitor that answers, then the last one, which is still
        // resting when the end comes.
        probe.write("20\n");
        QVERIFY(readLine(probe, "moved 20"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.lastSetOn(5) == 20 && rig.lastSetOn(3) == 20, patience);
        probe.write("37 " + action + '\n');
        QVERIFY(readLine(probe, "moved 37"));
        QElapsedTimer sinceEnd;
        sinceEnd.start();
        if (!probe.waitForFinished(patience)) {
            // Where it hangs, for the report: every thread's stack.
            QProcess gdb;
            gdb.setProcessChannelMode(QProcess::MergedChannels);
            gdb.start(QStringLiteral("gdb"),
                {QStringLiteral("-batch"), QStringLiteral("-p"), QString::number(probe.processId()),
                    QStringLiteral("-ex"), QStringLiteral("thread apply all bt")});
            gdb.waitForFinished(patience);
            qWarning("%s", gdb.readAll().constData());
            QFAIL("the probe did not end");
        }
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        for (const int bus : buses) {
            if (bus != hungBus)
                QCOMPARE(rig.lastSetOn(bus), 37);
        }
        // Its write would hold the end for the whole of ddcutil's time limit (10 s) if it were not
        // given up, and its ddcutil would be left behind.
        if (hungBus)
            QVERIFY2(sinceEnd.elapsed() < 8'000, qPrintable(QString::number(sinceEnd.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(!emulatorStillUsed(), patience);
    }
};

QTEST_GUILESS_MAIN(TestQuitWrites)
#include "tst_quitwrites.moc"
