#include "DdcEmulator.h"
#include "SysfsFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <utility>

#include <signal.h>

// Nothing the user set is lost at the end: the application quit by its Quit item or by a signal, or
// told by the session manager that the session ends, sends the value still resting for each monitor
// before it exits, through the real ddcutil to emulated monitors, and gives up on a monitor that does
// not answer.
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

// The probe, with the emulator preloaded into its ddcutil; in a build with AddressSanitizer the probe is
// one too, and the sanitizer refuses a library loaded before its own runtime unless told that this one
// is meant.
QProcessEnvironment probeEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("verify_asan_link_order=0"));
    return environment;
}

bool installed(const char *tool)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty();
}

QByteArray run(const QString &program, const QStringList &arguments, const QString &display)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.waitForFinished(patience);
    return process.readAllStandardOutput();
}

// A window of xsm's on the screen: its id and where it is.
struct Box {
    QByteArray id;
    QRect place; // in root coordinates
};

// The child windows of window (xwininfo), each of xsm's Athena widgets being one.
QList<Box> childrenOf(const QByteArray &window, const QString &display)
{
    static const QRegularExpression line(
        QStringLiteral(R"(^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)$)"));
    QList<Box> boxes;
    const QByteArray tree = run(QStringLiteral("xwininfo"),
        {QStringLiteral("-children"), QStringLiteral("-id"), QString::fromLatin1(window)}, display);
    for (const QByteArray &text : tree.split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromLatin1(text));
        if (match.hasMatch())
            boxes.append({match.captured(1).toLatin1(),
                QRect(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(2).toInt(),
                    match.captured(3).toInt())});
    }
    return boxes;
}

// The widgets of the form inside xsm's shell with that instance name, once it is there.
QList<Box> formOf(const char *shell, const QString &display)
{
    QList<Box> widgets;
    (void)QTest::qWaitFor(
        [&] {
            const QByteArray id = run(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                    QStringLiteral("^%1$").arg(QString::fromLatin1(shell))},
                display)
                                      .split('\n')
                                      .value(0);
            const QList<Box> form = id.isEmpty() ? QList<Box>() : childrenOf(id, display);
            widgets = form.isEmpty() ? QList<Box>() : childrenOf(form.first().id, display);
            return !widgets.isEmpty();
        },
        patience);
    return widgets;
}

// The lowest row's leftmost widget, or the topmost row's rightmost, as Athena's forms place them.
Box corner(QList<Box> widgets, bool lowestLeft)
{
    std::sort(widgets.begin(), widgets.end(), [&](const Box &a, const Box &b) {
        if (a.place.y() != b.place.y())
            return lowestLeft ? a.place.y() > b.place.y() : a.place.y() < b.place.y();
        return lowestLeft ? a.place.x() < b.place.x() : a.place.x() > b.place.x();
    });
    return widgets.value(0);
}

bool xdotool(const QStringList &arguments, const QString &display)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(patience) && process.exitCode() == 0;
}

QString number(int value)
{
    return QString::number(value);
}

// The user ends the session from xsm's window as at a logout: Shutdown, With Checkpoint, a name for
// the session; then the dialog's Shutdown button (a save of both kinds, interaction allowed: the
// defaults), whose place this gives, or a null rectangle.
QRect openXsmShutdownDialog(const QString &display)
{
    const QList<Box> main = formOf("xsm", display);
    if (main.size() != 4)
        return {};
    // Client List, Session Log / Checkpoint, Shutdown: the menu opens below the last one.
    const QRect shutdown = std::max_element(main.cbegin(), main.cend(), [](const Box &a, const Box &b) {
        return std::pair(a.place.y(), a.place.x()) < std::pair(b.place.y(), b.place.x());
    })->place;
    if (!xdotool({QStringLiteral("mousemove"), number(shutdown.center().x()), number(shutdown.center().y()),
                     QStringLiteral("mousedown"), QStringLiteral("1")},
            display))
        return {};
    QTest::qWait(300); // the menu maps under the button
    if (!xdotool({QStringLiteral("mousemove"), number(shutdown.left() + 10), number(shutdown.bottom() + 12),
                     QStringLiteral("mouseup"), QStringLiteral("1")},
            display))
        return {};
    const QList<Box> dialog = formOf("savePopup", display);
    if (dialog.size() < 3)
        return {};
    const QRect name = corner(dialog, false).place;
    if (!xdotool({QStringLiteral("mousemove"), number(name.center().x()), number(name.center().y()),
                     QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("type"), QStringLiteral("ended")},
            display))
        return {};
    return corner(dialog, true).place;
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
        probe.setProcessEnvironment(probeEnvironment());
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

    // The session ends (xsm, the X session manager, ended from its window as at a logout): Qt asks the
    // application to commit its data, and the last value is on every monitor before the application
    // tells the session it is done, after which the session may kill it at once.
    void pendingValuesAreSentWhenTheSessionEnds()
    {
        if (!DdcEmulator::ddcutil())
            QSKIP("/usr/bin/ddcutil is not installed (scripts/packages.txt installs it)");
        for (const char *tool : {"Xvfb", "xsm", "iceauth", "stdbuf", "xdotool", "xwininfo"}) {
            const QString missing
                = QString::fromLatin1(tool) + QStringLiteral(" is not installed (scripts/packages.txt installs it)");
            if (!installed(tool))
                QSKIP(qPrintable(missing));
        }
        Rig rig;
        QProcess xvfb;
        xvfb.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")});
        QVERIFY(xvfb.waitForReadyRead(patience));
        const QString display = u':' + QString::fromLatin1(xvfb.readLine().trimmed());

        // A session whose only client is the probe: xsm starts what its home's .xsmstartup says, here
        // a shell that hands over the address its clients connect to.
        QTemporaryDir home;
        const QString address = home.filePath(QStringLiteral("session-manager"));
        QFile startup(home.filePath(QStringLiteral(".xsmstartup")));
        QVERIFY(startup.open(QIODevice::WriteOnly));
        startup.write("printf %s \"$SESSION_MANAGER\" >" + QFile::encodeName(address) + ".new && mv "
            + QFile::encodeName(address) + ".new " + QFile::encodeName(address) + '\n');
        startup.close();
        QProcess xsm;
        QProcessEnvironment xsmEnvironment = QProcessEnvironment::systemEnvironment();
        xsmEnvironment.insert(QStringLiteral("HOME"), home.path());
        // Where xsm keeps the keys its clients show it (the emulator gives the probe a home of its own).
        const QString keys = home.filePath(QStringLiteral(".ICEauthority"));
        xsmEnvironment.insert(QStringLiteral("ICEAUTHORITY"), keys);
        xsmEnvironment.insert(QStringLiteral("DISPLAY"), display);
        xsm.setProcessEnvironment(xsmEnvironment);
        xsm.setProcessChannelMode(QProcess::MergedChannels);
        // Its log line by line, as it happens.
        xsm.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("xsm"), QStringLiteral("-verbose")});
        QVERIFY(xsm.waitForStarted(patience));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(address), patience);
        QFile addressFile(address);
        QVERIFY(addressFile.open(QIODevice::ReadOnly));
        const QString sessionManager = QString::fromLocal8Bit(addressFile.readAll());
        QVERIFY(!sessionManager.isEmpty());

        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = probeEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("SESSION_MANAGER"), sessionManager);
        environment.insert(QStringLiteral("ICEAUTHORITY"), keys);
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(QUIT_PROBE), {rig.sysfs.drmRoot(), rig.sysfs.backlightRoot(), rig.settings.path()});
        QVERIFY(probe.waitForStarted(patience));
        QVERIFY(readLine(probe, "ready"));
        probe.write("20\n");
        QVERIFY(readLine(probe, "moved 20"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.lastSetOn(5) == 20 && rig.lastSetOn(3) == 20 && rig.lastSetOn(6) == 20, patience);
        // By now the probe is one of the session's clients (xsm saved it once as it joined).
        QByteArray joined;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (joined += xsm.readAll()).contains("received SAVE YOURSELF DONE"), joined.constData(), patience);

        const QRect endButton = openXsmShutdownDialog(display);
        QVERIFY(!endButton.isNull());
        QVERIFY(xdotool(
            {QStringLiteral("mousemove"), number(endButton.center().x()), number(endButton.center().y())}, display));
        // The last value, still resting when the session ends.
        probe.write("37\n");
        QVERIFY(readLine(probe, "moved 37"));
        QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}, display));
        QByteArray log;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (log += xsm.readAll()).contains("received SAVE YOURSELF DONE"), log.constData(), patience);
        // Done: the values are there already, whatever the session does next (xsm asks the application
        // to quit; another may kill it).
        for (const int bus : buses)
            QCOMPARE(rig.lastSetOn(bus), 37);
        if (const qint64 pid = probe.processId(); pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        QVERIFY(probe.state() == QProcess::NotRunning || probe.waitForFinished(patience));
        QVERIFY(xsm.state() == QProcess::NotRunning || xsm.waitForFinished(patience));
        xvfb.terminate();
        QVERIFY(xvfb.waitForFinished(patience));
    }
};

QTEST_GUILESS_MAIN(TestQuitWrites)
#include "tst_quitwrites.moc"
