#include "../platform/PrivateBus.h"
#include "DesktopFiles.h"
#include "app/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <signal.h>
#include <unistd.h>

namespace {

constexpr int patience = 20'000; // ms; only ever a bound on waiting

// The real executable, started as the desktop would start it, with home as its runtime folder too,
// on the session bus at busAddress (none when empty); offscreen, or on the X display given;
// launcher adds what a desktop's launcher puts in the environment.
using Variables = QHash<QString, QString>;
void startLumivale(QProcess &app, const QTemporaryDir &home, const QString &busAddress, const QString &display = {},
    const Variables &launcher = {})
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
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        busAddress.isEmpty() ? "unix:path=" + home.filePath(QStringLiteral("no-bus")) : busAddress);
    if (!display.isEmpty()) {
        // No StatusNotifier host on the bus and no X tray: the desktop without a tray.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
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

// A new connection to bus: a name used before would give that earlier connection again.
QDBusConnection connectTo(const PrivateBus &bus)
{
    static int connections = 0;
    return bus.connect(QStringLiteral("connection ") + QString::number(++connections));
}

// A connection that reaches no bus, as where none runs.
QDBusConnection noBus()
{
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no bus"));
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

// A later start of the real program on bus, while this process holds the instance there: it must
// ask this one to come to the front (passing on the token given), say so and leave.
void aLaterStartAsks(SingleInstance &instance, const QTemporaryDir &home, const PrivateBus &bus,
    const Variables &launcher = {}, const QByteArray &token = {})
{
    QSignalSpy asked(&instance, &SingleInstance::activationRequested);
    QProcess later;
    startLumivale(later, home, bus.address(), {}, launcher);
    // The instance answers on this thread: the loop runs while the later start waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(later.state() == QProcess::NotRunning, patience);
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);
    QVERIFY(later.readAllStandardError().contains("Lumivale is already running."));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).at(0).toByteArray(), token);
}

} // namespace

Q_DECLARE_METATYPE(Variables)
Q_DECLARE_METATYPE(SingleInstance::Claim)

// One instance per user, and a later start brings it to the front; driven with the real program as
// the later start.
class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The desktop starts the application over the session bus (its entry is DBusActivatable): with no
    // instance running, a call of Activate on the application id starts the program that the
    // installed bus service names, which takes the id and answers. Here the service names this
    // build's program; the package test does the same with the installed one.
    void aCallOverTheBusStartsTheApplication()
    {
        QTemporaryDir prefix;
        const QString failure = installDesktopFiles(prefix.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString installed
            = prefix.filePath(QStringLiteral("share/dbus-1/services/org.lumivale.Lumivale.service"));
        QFile service(installed);
        QVERIFY(service.open(QIODevice::ReadOnly));
        QByteArray description = service.readAll();
        const qsizetype exec = description.indexOf("\nExec=");
        QVERIFY2(exec > 0, description.constData());
        description.truncate(exec);
        description += "\nExec=" + QByteArray(LUMIVALE_EXECUTABLE) + "\n";
        QTemporaryDir services;
        QFile copy(services.filePath(QStringLiteral("org.lumivale.Lumivale.service")));
        QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(description) == description.size());
        copy.close();

        QTemporaryDir home;
        QVERIFY(QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        PrivateBus bus(services.path(), environment);
        QDBusConnection desktop = connectTo(bus);
        QVERIFY(!desktop.interface()->isServiceRegistered(SingleInstance::applicationId));

        QDBusMessage activate = QDBusMessage::createMethodCall(QStringLiteral("org.lumivale.Lumivale"),
            QStringLiteral("/org/lumivale/Lumivale"), QStringLiteral("org.freedesktop.Application"),
            QStringLiteral("Activate"));
        activate << QVariantMap{{QStringLiteral("desktop-startup-id"), QStringLiteral("launcher-1")}};
        const QDBusMessage answer = desktop.call(activate, QDBus::Block, patience);
        QVERIFY2(answer.type() == QDBusMessage::ReplyMessage, qPrintable(answer.errorMessage()));

        const uint pid = desktop.interface()->servicePid(SingleInstance::applicationId).value();
        QVERIFY(pid > 0);
        const auto stop = qScopeGuard([pid] { ::kill(pid_t(pid), SIGTERM); });
        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath(),
            QFileInfo(QStringLiteral(LUMIVALE_EXECUTABLE)).canonicalFilePath());
        // Ended as a signal ends it, it gives the id up.
        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!desktop.interface()->isServiceRegistered(SingleInstance::applicationId), patience);
    }

    void aLaterStartAsksTheRunningInstance()
    {
        QTemporaryDir home;
        PrivateBus bus;
        SingleInstance instance(connectTo(bus), home.path());
        QCOMPARE(instance.claim(), SingleInstance::Claim::first);
        QCOMPARE(SingleInstance(connectTo(bus), home.path()).claim(), SingleInstance::Claim::running);
        aLaterStartAsks(instance, home, bus);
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
        PrivateBus bus;
        SingleInstance instance(connectTo(bus), home.path());
        QCOMPARE(instance.claim(), SingleInstance::Claim::first);
        aLaterStartAsks(instance, home, bus, launcher, token);
    }

    // The desktop's own call, org.freedesktop.Application.Activate on the application id, with the
    // platform data that freedesktop.org's desktop entry rules give it.
    void theDesktopsActivateReachesTheInstance_data()
    {
        QTest::addColumn<QVariantMap>("platformData");
        QTest::addColumn<QByteArray>("token");
        QTest::addRow("Wayland's activation-token")
            << QVariantMap{{"activation-token", "wl-token-1"}} << QByteArray("wl-token-1");
        QTest::addRow("X11's desktop-startup-id")
            << QVariantMap{{"desktop-startup-id", "xfce-77_TIME9"}} << QByteArray("xfce-77_TIME9");
        QTest::addRow("no token") << QVariantMap{} << QByteArray();
    }
    void theDesktopsActivateReachesTheInstance()
    {
        QFETCH(QVariantMap, platformData);
        QFETCH(QByteArray, token);
        QTemporaryDir home;
        PrivateBus bus;
        SingleInstance instance(connectTo(bus), home.path());
        QCOMPARE(instance.claim(), SingleInstance::Claim::first);
        QSignalSpy asked(&instance, &SingleInstance::activationRequested);
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.lumivale.Lumivale"),
            QStringLiteral("/org/lumivale/Lumivale"), QStringLiteral("org.freedesktop.Application"),
            QStringLiteral("Activate"));
        call << platformData;
        connectTo(bus).asyncCall(call);
        QVERIFY(asked.wait(patience));
        QCOMPARE(asked.at(0).at(0).toByteArray(), token);
    }

    // Without a session bus the runtime folder's lock decides, but only where the folder is the
    // user's own and private: a folder another user holds or can write to guards nothing.
    void withoutABusOnlyAPrivateFolderGuards_data()
    {
        QTest::addColumn<QString>("folder"); // "private", "open", "foreign", "link", "none"
        QTest::addColumn<SingleInstance::Claim>("second");
        QTest::addRow("private (0700, ours): a second claim fails") << "private" << SingleInstance::Claim::running;
        QTest::addRow("others may enter (0755): unguarded") << "open" << SingleInstance::Claim::unguarded;
        QTest::addRow("another user's: unguarded") << "foreign" << SingleInstance::Claim::unguarded;
        QTest::addRow("a link to a private folder: unguarded") << "link" << SingleInstance::Claim::unguarded;
        QTest::addRow("no runtime folder: unguarded") << "none" << SingleInstance::Claim::unguarded;
    }
    void withoutABusOnlyAPrivateFolderGuards()
    {
        QFETCH(QString, folder);
        QFETCH(SingleInstance::Claim, second);
        QTemporaryDir home; // 0700
        QString path = home.path();
        if (folder == "open")
            QVERIFY(
                QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther | QFileDevice::ExeOther));
        if (folder == "foreign") {
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another user");
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }
        if (folder == "link") {
            path = home.filePath(QStringLiteral("link"));
            QVERIFY(QFile::link(home.path(), path));
        }
        if (folder == "none")
            path.clear();
        SingleInstance first(noBus(), path);
        const SingleInstance::Claim claimed = first.claim();
        QCOMPARE(claimed, second == SingleInstance::Claim::running ? SingleInstance::Claim::first : second);
        SingleInstance later(noBus(), path);
        QCOMPARE(later.claim(), second);
        QVERIFY(!later.notifyRunning(std::chrono::milliseconds(200)));
        if (second == SingleInstance::Claim::unguarded)
            QVERIFY(!later.folderProblem().isEmpty());
        // Nothing is left where others could see it.
        QCOMPARE(QDir(home.path()).entryList(QDir::Files).size(), second == SingleInstance::Claim::running ? 1 : 0);
    }

    // A killed instance leaves nothing that stops the next start: its bus name goes with it, and a
    // lock left without a bus is taken over. The next instance answers later starts in turn.
    void whatAKilledInstanceLeavesIsTakenOver_data()
    {
        QTest::addColumn<bool>("withBus");
        QTest::addRow("on the session bus") << true;
        QTest::addRow("without a bus: the lock") << false;
    }
    void whatAKilledInstanceLeavesIsTakenOver()
    {
        QFETCH(bool, withBus);
        QTemporaryDir home;
        PrivateBus bus;
        QDBusConnection watching = connectTo(bus);
        QProcess killed;
        startLumivale(killed, home, withBus ? bus.address() : QString());
        QVERIFY(killed.waitForStarted(patience));
        if (withBus)
            QTRY_VERIFY_WITH_TIMEOUT(
                watching.interface()->isServiceRegistered(QStringLiteral("org.lumivale.Lumivale")), patience);
        else
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.filePath(QStringLiteral("lumivale.lock"))), patience);
        killed.kill();
        QVERIFY(killed.waitForFinished(patience));

        if (withBus)
            QTRY_VERIFY_WITH_TIMEOUT(
                !watching.interface()->isServiceRegistered(QStringLiteral("org.lumivale.Lumivale")), patience);
        SingleInstance instance(withBus ? connectTo(bus) : noBus(), home.path());
        QCOMPARE(instance.claim(), SingleInstance::Claim::first);
        if (withBus)
            aLaterStartAsks(instance, home, bus);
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
        // The window manager is up once it has set its check window on the root; one that gave up
        // (seen now and then under a heavy load, before any window of ours exists) is started again,
        // and what it said is in the report.
        QByteArray managerSaid;
        const auto managing = [&] {
            if (windowManager.state() == QProcess::NotRunning) {
                managerSaid += windowManager.readAll();
                windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            }
            return onDisplay(
                display, QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .value_or(QByteArray())
                .contains("window id");
        };
        QTRY_VERIFY2_WITH_TIMEOUT(managing(), (managerSaid + windowManager.readAll()).constData(), patience);

        PrivateBus bus;
        if (afterAKilledInstance) {
            QDBusConnection watching = connectTo(bus);
            QProcess killed;
            startLumivale(killed, home, bus.address());
            QTRY_VERIFY_WITH_TIMEOUT(
                watching.interface()->isServiceRegistered(QStringLiteral("org.lumivale.Lumivale")), patience);
            killed.kill();
            QVERIFY(killed.waitForFinished(patience));
        }
        startLumivale(first, home, bus.address(), display);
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
        startLumivale(later, home, bus.address(), display);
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
        PrivateBus bus;
        QVERIFY(!SingleInstance(connectTo(bus), home.path()).notifyRunning(std::chrono::milliseconds(200)));
        QVERIFY(!SingleInstance(noBus(), home.path()).notifyRunning(std::chrono::milliseconds(200)));
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
