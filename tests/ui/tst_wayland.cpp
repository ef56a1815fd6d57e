#include "../platform/PrivateBus.h"
#include "StatusNotifierWatcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int patience = 20'000; // ms; only ever a bound on waiting
constexpr int panelWidth = 360;

// A toplevel window as the client's WAYLAND_DEBUG output shows it.
struct Toplevel {
    bool shown = false; // a buffer was attached to its surface
    int width = 0; // of its window geometry, the decoration included
};

// The toplevels titled title in a WAYLAND_DEBUG log. An object is "interface@id" up to libwayland 1.22
// (Debian 12: 1.21) and "interface#id" from 1.23 (Debian 13), where a line also names its queue first.
QList<Toplevel> toplevels(const QString &log, const QString &title)
{
    static const QRegularExpression getXdgSurface(
        QStringLiteral(R"re(get_xdg_surface\(new id (xdg_surface[@#]\d+), (wl_surface[@#]\d+)\))re"));
    static const QRegularExpression getToplevel(
        QStringLiteral(R"re((xdg_surface[@#]\d+)\.get_toplevel\(new id (xdg_toplevel[@#]\d+)\))re"));
    static const QRegularExpression setTitle(QStringLiteral(R"re(-> (xdg_toplevel[@#]\d+)\.set_title\("(.*)"\))re"));
    static const QRegularExpression geometry(
        QStringLiteral(R"re(-> (xdg_surface[@#]\d+)\.set_window_geometry\(-?\d+, -?\d+, (\d+), \d+\))re"));
    static const QRegularExpression attach(QStringLiteral(R"re(-> (wl_surface[@#]\d+)\.attach\(wl_buffer[@#]\d+)re"));
    QHash<QString, QString> surfaceOf; // xdg_surface -> wl_surface
    QHash<QString, QString> xdgSurfaceOf; // xdg_toplevel -> xdg_surface
    QHash<QString, int> widthOf; // xdg_surface -> width
    QSet<QString> attached; // wl_surface
    QStringList titled; // xdg_surface
    for (const QString &line : log.split(u'\n')) {
        if (const auto m = getXdgSurface.match(line); m.hasMatch())
            surfaceOf.insert(m.captured(1), m.captured(2));
        else if (const auto m = getToplevel.match(line); m.hasMatch())
            xdgSurfaceOf.insert(m.captured(2), m.captured(1));
        else if (const auto m = setTitle.match(line); m.hasMatch() && m.captured(2) == title)
            titled.append(xdgSurfaceOf.value(m.captured(1)));
        else if (const auto m = geometry.match(line); m.hasMatch())
            widthOf.insert(m.captured(1), m.captured(2).toInt());
        else if (const auto m = attach.match(line); m.hasMatch())
            attached.insert(m.captured(1));
    }
    QList<Toplevel> found;
    for (const QString &xdgSurface : titled)
        found.append({attached.contains(surfaceOf.value(xdgSurface)), widthOf.value(xdgSurface)});
    return found;
}

bool anyShown(const QList<Toplevel> &windows)
{
    return std::any_of(windows.begin(), windows.end(), [](const Toplevel &t) { return t.shown; });
}

// Debian's weston with its headless back-end, and the real executable as its client.
struct WestonRig {
    WestonRig()
    {
        // weston wants its runtime folder private.
        QVERIFY(QFile::setPermissions(
            runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("DISPLAY"));
        weston.setProcessEnvironment(environment);
        weston.setProcessChannelMode(QProcess::MergedChannels);
        weston.start(QStringLiteral("weston"),
            {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + socket,
                QStringLiteral("--idle-time=0"), QStringLiteral("--no-config")});
        QVERIFY(weston.waitForStarted(patience));
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(runtime.filePath(socket)) || weston.state() != QProcess::Running,
            weston.readAll().constData(), patience);
        QVERIFY2(weston.state() == QProcess::Running, weston.readAll().constData());
    }

    ~WestonRig()
    {
        app.terminate();
        app.waitForFinished(patience);
        weston.terminate();
        weston.waitForFinished(patience);
    }

    // Starts the application; with a session bus address, on that bus (else on none).
    void start(const QString &sessionBus = {})
    {
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        // Headless weston has no input seat, and Qt 6.4's default input method crashes without one.
        environment.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("compose"));
        environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        if (sessionBus.isEmpty())
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        else
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus);
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(LUMIVALE_EXECUTABLE), {});
        QVERIFY(app.waitForStarted(patience));
    }

    QList<Toplevel> panels()
    {
        log += QString::fromUtf8(app.readAll());
        return toplevels(log, QStringLiteral("Lumivale"));
    }

    QTemporaryDir runtime;
    QTemporaryDir home;
    const QString socket = QStringLiteral("lumivale-test");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess weston;
    QProcess app;
    QString log;
};

} // namespace

// The real executable under a real compositor: where the panel appears and how it looks.
class TestWayland : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
            QSKIP("weston is not installed (scripts/packages.txt lists it); the Wayland check did not run");
        const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
        if (plugins.entryList({QStringLiteral("libqwayland*")}).isEmpty())
            QSKIP("Qt's Wayland platform plugin (qt6-wayland) is not installed; the Wayland check did not run");
    }

    void withoutATrayThePanelIsAWindowTitledLumivale()
    {
        WestonRig rig;
        rig.start(); // no session bus: no StatusNotifier tray
        QTRY_VERIFY2_WITH_TIMEOUT(anyShown(rig.panels()) || rig.app.state() != QProcess::Running,
            "no buffer was attached to an xdg_toplevel titled \"Lumivale\"", patience);
        QVERIFY2(anyShown(rig.panels()), qPrintable(rig.log.right(4000)));
        // The window is matched to its desktop entry, org.lumivale.Lumivale.desktop.
        QVERIFY(rig.log.contains(QStringLiteral(R"re(.set_app_id("org.lumivale.Lumivale"))re")));
    }

    void onATrayThePanelIsADecoratedWindow()
    {
        WestonRig rig;
        PrivateBus bus;
        QDBusConnection host = bus.connect(QStringLiteral("tray-host"));
        StatusNotifierWatcher watcher;
        QVERIFY(watcher.serveOn(host));
        rig.start(bus.address());
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.items().isEmpty() || rig.app.state() != QProcess::Running, patience);
        QVERIFY2(!watcher.items().isEmpty(), "the application did not put its icon in the tray");
        QVERIFY(!anyShown(rig.panels()));

        // A click on the icon, as the tray reports it; the position means nothing on Wayland.
        QDBusMessage activate
            = QDBusMessage::createMethodCall(watcher.items().constFirst(), QStringLiteral("/StatusNotifierItem"),
                QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        activate << 1000 << 5;
        host.asyncCall(activate);
        QTRY_VERIFY2_WITH_TIMEOUT(anyShown(rig.panels()) || rig.app.state() != QProcess::Running,
            "no buffer was attached to an xdg_toplevel titled \"Lumivale\"", patience);
        QVERIFY2(anyShown(rig.panels()), qPrintable(rig.log.right(4000)));
        // The system's decoration (drawn by Qt where, as in weston, the compositor draws none)
        // makes the window wider than the frameless panel would be.
        QVERIFY2(
            rig.panels().constLast().width > panelWidth, qPrintable(QString::number(rig.panels().constLast().width)));
    }
};

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
