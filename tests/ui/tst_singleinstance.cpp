#include "ui/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

constexpr int patience = 20'000; // ms; only ever a bound on waiting

// The real executable, started as the desktop would start it, with home as its runtime folder too;
// offscreen, or on the X display given; launcher adds what a desktop's launcher puts in the
// environment.
using Variables = QHash<QString, QString>;
void startLumivale(
    QProcess &app, const QTemporaryDir &home, const QString &display = {}, const Variables &launcher = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    for (auto variable = launcher.begin(); variable != launcher.end(); ++variable)
        environment.insert(variable.key(), variable.value());
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!display.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // No session bus, hence no StatusNotifier tray: the desktop without a tray.
        environment.insert(
            QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), "unix:path=" + home.filePath(QStringLiteral("no-bus")));
        // Under AddressSanitizer: libxkbcommon-x11 copies X atom names, which are not
        // NUL-terminated, with strndup and their exact length; strict string checks call that a
        // read past the buffer.
        if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
    }
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(LUMIVALE_EXECUTABLE), {});
}

// What an X tool prints on display, trimmed; nothing when it failed.
std::optional<QByteArray> onDisplay(const QString &display, const QString &tool, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(tool, arguments);
    if (!process.waitForFinished(patience) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput().trimmed();
}

// The window manager's state of an X window: "Normal", "Iconic", or empty before it manages it.
QByteArray windowState(const QString &display, const QByteArray &window)
{
    const QByteArray output
        = onDisplay(display, QStringLiteral("xprop"), {QStringLiteral("-id"), QString::fromLatin1(window), "WM_STATE"})
              .value_or(QByteArray());
    const qsizetype at = output.indexOf("window state: ");
    return at < 0 ? QByteArray() : output.mid(at + 14).split('\n').constFirst().trimmed();
}

// A later start of the real program, while this process holds the instance: it must ask this one to
// come to the front (passing on the token given), say so and leave.
void aLaterStartAsks(
    SingleInstance &instance, const QTemporaryDir &home, const Variables &launcher = {}, const QByteArray &token = {})
{
    QSignalSpy asked(&instance, &SingleInstance::activationRequested);
    QProcess later;
    startLumivale(later, home, {}, launcher);
    QVERIFY(later.waitForFinished(patience));
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);
    QVERIFY(later.readAllStandardError().contains("Lumivale is already running."));
    QVERIFY(asked.size() == 1 || asked.wait(patience));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).at(0).toByteArray(), token);
}

} // namespace

Q_DECLARE_METATYPE(Variables)

// One instance per user, and a later start brings it to the front; driven with the real program as
// the later start.
class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aLaterStartAsksTheRunningInstance()
    {
        QTemporaryDir home;
        SingleInstance instance(home.path());
        QVERIFY(instance.claim());
        QVERIFY(!SingleInstance(home.path()).claim());
        aLaterStartAsks(instance, home);
    }

    // The launcher's token goes to the running instance, whose window may take focus with it on
    // Wayland; one that is not a plain token stays behind, and the request still counts.
    void aLaterStartPassesOnItsActivationToken_data()
    {
        QTest::addColumn<Variables>("launcher");
        QTest::addColumn<QByteArray>("token");
        const QString uuid = QStringLiteral("5f0c2a9e-8d1b-4c3e-9a77-1e2f3a4b5c6d");
        QTest::addRow("XDG_ACTIVATION_TOKEN") << Variables{{"XDG_ACTIVATION_TOKEN", uuid}} << uuid.toUtf8();
        QTest::addRow("DESKTOP_STARTUP_ID, from GLib before 2.76")
            << Variables{{"DESKTOP_STARTUP_ID", "gnome-shell-1234-host-lumivale-1_TIME42"}}
            << QByteArray("gnome-shell-1234-host-lumivale-1_TIME42");
        QTest::addRow("both: XDG_ACTIVATION_TOKEN first")
            << Variables{{"XDG_ACTIVATION_TOKEN", uuid}, {"DESKTOP_STARTUP_ID", "other"}} << uuid.toUtf8();
        QTest::addRow("with a space") << Variables{{"XDG_ACTIVATION_TOKEN", "a b"}} << QByteArray();
        QTest::addRow("too long") << Variables{{"XDG_ACTIVATION_TOKEN", QString(513, u'x')}} << QByteArray();
        QTest::addRow("the longest") << Variables{{"XDG_ACTIVATION_TOKEN", QString(512, u'x')}} << QByteArray(512, 'x');
    }
    void aLaterStartPassesOnItsActivationToken()
    {
        QFETCH(Variables, launcher);
        QFETCH(QByteArray, token);
        QTemporaryDir home;
        SingleInstance instance(home.path());
        QVERIFY(instance.claim());
        aLaterStartAsks(instance, home, launcher, token);
    }

    // A killed instance leaves its lock and its socket behind: neither may stop the next start, and
    // the next instance must answer later starts in turn.
    void whatAKilledInstanceLeavesIsTakenOver()
    {
        QTemporaryDir home;
        QProcess killed;
        startLumivale(killed, home);
        QVERIFY(killed.waitForStarted(patience));
        const QString socket = SingleInstance(home.path()).socketPath();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), patience);
        killed.kill();
        QVERIFY(killed.waitForFinished(patience));
        QVERIFY(QFile::exists(socket));
        QVERIFY(QFile::exists(home.filePath(QStringLiteral("lumivale.lock"))));

        SingleInstance instance(home.path());
        QVERIFY(instance.claim());
        aLaterStartAsks(instance, home);
    }

    // Without a tray the panel is an ordinary window, which the user may minimize; a later start
    // brings it back in front. All of it real: an X server, a window manager, the program as every
    // start, and in the second row a first instance killed before.
    void aLaterStartBringsTheMinimizedPanelToTheFront_data()
    {
        QTest::addColumn<bool>("afterAKilledInstance");
        QTest::addRow("the first instance") << false;
        QTest::addRow("the instance after a killed one") << true;
    }
    void aLaterStartBringsTheMinimizedPanelToTheFront()
    {
        QFETCH(bool, afterAKilledInstance);
        for (const char *tool : {"Xvfb", "openbox", "xdotool", "xprop"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed; the window check did not run").arg(tool)));
        }
        QProcess xvfb;
        xvfb.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24")});
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine() || xvfb.state() == QProcess::NotRunning, patience);
        const QString display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine()).trimmed();
        QVERIFY2(display.size() > 1, xvfb.readAllStandardError().constData());
        QTemporaryDir home;
        QVERIFY(QFile::setPermissions(
            home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QProcess windowManager;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        windowManager.setProcessEnvironment(environment);
        windowManager.setProcessChannelMode(QProcess::MergedChannels);
        windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QProcess first;
        first.setProcessChannelMode(QProcess::MergedChannels); // read on failure, never left on ctest's pipe
        const auto stop = qScopeGuard([&] {
            for (QProcess *process : {&first, &windowManager, &xvfb}) {
                process->kill();
                process->waitForFinished(patience);
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(onDisplay(display, QStringLiteral("xprop"),
                                     {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                                     .value_or(QByteArray())
                                     .contains("window id"),
            patience);

        if (afterAKilledInstance) {
            QProcess killed;
            startLumivale(killed, home);
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(SingleInstance(home.path()).socketPath()), patience);
            killed.kill();
            QVERIFY(killed.waitForFinished(patience));
        }
        startLumivale(first, home, display);
        const QStringList findPanel = {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
            QStringLiteral("--name"), QStringLiteral("^Lumivale$")};
        QByteArray window;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(window = onDisplay(display, QStringLiteral("xdotool"), findPanel).value_or(QByteArray())).isEmpty()
                || first.state() == QProcess::NotRunning,
            patience);
        QVERIFY2(!window.isEmpty(), first.readAll().constData());
        window = window.split('\n').constFirst();
        QTRY_COMPARE_WITH_TIMEOUT(windowState(display, window), "Normal", patience);
        QVERIFY(onDisplay(display, QStringLiteral("xdotool"), {"windowminimize", QString::fromLatin1(window)}));
        QTRY_COMPARE_WITH_TIMEOUT(windowState(display, window), "Iconic", patience);

        QProcess later;
        startLumivale(later, home, display);
        QVERIFY(later.waitForFinished(patience));
        QCOMPARE(later.exitCode(), 0);
        QVERIFY(later.readAllStandardError().contains("Lumivale is already running."));
        QTRY_COMPARE_WITH_TIMEOUT(windowState(display, window), "Normal", patience);
        QTRY_COMPARE_WITH_TIMEOUT(
            onDisplay(display, QStringLiteral("xdotool"), {"getactivewindow"}).value_or(QByteArray()), window,
            patience);
        QCOMPARE(first.state(), QProcess::Running);
    }

    void nothingAnswersWithoutARunningInstance()
    {
        QTemporaryDir home;
        QFile stale(SingleInstance(home.path()).socketPath());
        QVERIFY(stale.open(QIODevice::WriteOnly)); // not even a socket
        stale.close();
        QVERIFY(!SingleInstance(home.path()).notifyRunning(std::chrono::milliseconds(200)));
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
