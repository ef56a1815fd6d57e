#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int patience = 20'000; // ms; only ever a bound on waiting

// The surfaces that carry an xdg_toplevel with this title and have had a buffer attached, read from
// a client's WAYLAND_DEBUG output.
QStringList shownToplevels(const QString &log, const QString &title)
{
    QHash<QString, QString> surfaceOfXdgSurface; // xdg_surface@N -> wl_surface@M
    QHash<QString, QString> surfaceOfToplevel;
    QSet<QString> titled;
    QSet<QString> attached;
    static const QRegularExpression getXdgSurface(
        QStringLiteral(R"re(get_xdg_surface\(new id (xdg_surface@\d+), (wl_surface@\d+)\))re"));
    static const QRegularExpression getToplevel(
        QStringLiteral(R"re((xdg_surface@\d+)\.get_toplevel\(new id (xdg_toplevel@\d+)\))re"));
    static const QRegularExpression setTitle(QStringLiteral(R"re(-> (xdg_toplevel@\d+)\.set_title\("(.*)"\))re"));
    static const QRegularExpression attach(QStringLiteral(R"re(-> (wl_surface@\d+)\.attach\(wl_buffer@\d+)re"));
    for (const QString &line : log.split(u'\n')) {
        if (const auto m = getXdgSurface.match(line); m.hasMatch())
            surfaceOfXdgSurface.insert(m.captured(1), m.captured(2));
        else if (const auto m = getToplevel.match(line); m.hasMatch())
            surfaceOfToplevel.insert(m.captured(2), surfaceOfXdgSurface.value(m.captured(1)));
        else if (const auto m = setTitle.match(line); m.hasMatch() && m.captured(2) == title)
            titled.insert(surfaceOfToplevel.value(m.captured(1)));
        else if (const auto m = attach.match(line); m.hasMatch())
            attached.insert(m.captured(1));
    }
    QStringList shown;
    for (const QString &surface : titled) {
        if (attached.contains(surface))
            shown.append(surface);
    }
    return shown;
}

} // namespace

// The real executable under a real compositor: Debian's weston with its headless back-end.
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

    void thePanelAppearsAsAWindowTitledLumivale()
    {
        QTemporaryDir runtime; // weston wants its runtime folder private
        QVERIFY(QFile::setPermissions(
            runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString socket = QStringLiteral("lumivale-test");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("DISPLAY"));
        QProcess weston;
        weston.setProcessEnvironment(environment);
        weston.setProcessChannelMode(QProcess::MergedChannels);
        weston.start(QStringLiteral("weston"),
            {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + socket,
                QStringLiteral("--idle-time=0"), QStringLiteral("--no-config")});
        QVERIFY(weston.waitForStarted(patience));
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(runtime.filePath(socket)) || weston.state() != QProcess::Running,
            weston.readAll().constData(), patience);
        QVERIFY2(weston.state() == QProcess::Running, weston.readAll().constData());

        QTemporaryDir home;
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        // Headless weston has no input seat, and Qt 6.4's default input method crashes without one.
        environment.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("compose"));
        environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        // No session bus: no StatusNotifier tray, so the panel is the application's window.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(LUMIVALE_EXECUTABLE), {});
        QVERIFY(app.waitForStarted(patience));

        QString log;
        QTRY_VERIFY2_WITH_TIMEOUT((log += QString::fromUtf8(app.readAll()), !shownToplevels(log, "Lumivale").isEmpty())
                || app.state() != QProcess::Running,
            "no buffer was attached to an xdg_toplevel titled \"Lumivale\"", patience);
        QVERIFY2(app.state() == QProcess::Running, qPrintable(log.right(4000)));
        QVERIFY2(!shownToplevels(log, "Lumivale").isEmpty(), qPrintable(log.right(4000)));
        // The window is matched to lumivale.desktop.
        QVERIFY(log.contains(QStringLiteral(R"re(.set_app_id("lumivale"))re")));

        app.terminate();
        QVERIFY(app.waitForFinished(patience));
        weston.terminate();
        QVERIFY(weston.waitForFinished(patience));
    }
};

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
