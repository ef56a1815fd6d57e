#include "../platform/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int patience = 20'000; // ms; only ever a bound on waiting
const QSize screen(1280, 800);

// The desktop's side of a StatusNotifier tray: with it on the session bus Qt shows its icon there.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service) { m_items.append(service); }
    void RegisterStatusNotifierHost(const QString &) { }

private:
    QStringList m_items;
};

// The visible top-level window titled "Lumivale" on that X display, or an empty rectangle.
QRect panelOn(const QString &display)
{
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    xdotool.setProcessEnvironment(environment);
    xdotool.start(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
            QStringLiteral("^Lumivale$"), QStringLiteral("getwindowgeometry"), QStringLiteral("--shell")});
    if (!xdotool.waitForFinished(patience))
        return {};
    QHash<QString, int> values;
    for (const QByteArray &line : xdotool.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() == 2)
            values.insert(QString::fromLatin1(pair.at(0)), pair.at(1).toInt());
    }
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

} // namespace

// The real executable on a virtual X server with a StatusNotifier tray, which reports no icon
// geometry: where the panel opens when the tray is clicked.
class TestTrayPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *tool : {"Xvfb", "xdotool", "dbus-daemon"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed; the tray check did not run").arg(tool)));
        }
    }

    void thePanelOpensAtTheClickOrThePointer()
    {
        QProcess xvfb;
        xvfb.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine() || xvfb.state() == QProcess::NotRunning, patience);
        const QString display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine()).trimmed();
        QVERIFY2(display.size() > 1, xvfb.readAllStandardError().constData());

        PrivateBus bus;
        QDBusConnection host = bus.connect(QStringLiteral("tray-host"));
        Watcher watcher;
        QVERIFY(host.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        QVERIFY(host.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

        QTemporaryDir home;
        QVERIFY(QFile::setPermissions(
            home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Under AddressSanitizer: libxkbcommon-x11 copies X atom names, which are not
        // NUL-terminated, with strndup and their exact length; strict string checks call that a
        // read past the buffer.
        if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(LUMIVALE_EXECUTABLE), {});
        QVERIFY(app.waitForStarted(patience));
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.items().isEmpty() || app.state() != QProcess::Running, patience);
        QVERIFY2(!watcher.items().isEmpty(), "the application did not put its icon in the tray");
        QVERIFY2(panelOn(display).isEmpty(), "the panel is open before any click");

        const auto activate = [&](int x, int y) {
            QDBusMessage call
                = QDBusMessage::createMethodCall(watcher.items().constFirst(), QStringLiteral("/StatusNotifierItem"),
                    QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
            call << x << y;
            host.asyncCall(call);
        };
        const QRect onScreen(QPoint(0, 0), screen);

        // A click on a tray at the bottom left: above the point, on the screen.
        // The panel moves once more when its content is laid out, hence the waits for where it ends.
        QRect panel;
        const auto describe = [&] {
            return qPrintable(QStringLiteral("the panel is at %1,%2, %3 x %4")
                                  .arg(panel.x())
                                  .arg(panel.y())
                                  .arg(panel.width())
                                  .arg(panel.height()));
        };
        activate(12, 790);
        QTRY_VERIFY2_WITH_TIMEOUT(
            (panel = panelOn(display),
                onScreen.contains(panel) && panel.left() == 0 && panel.bottom() < 790 && panel.height() > 100),
            describe(), patience);
        activate(12, 790);
        QTRY_VERIFY_WITH_TIMEOUT(panelOn(display).isEmpty(), patience);

        // A host that sends no point: under the pointer, at the top right.
        QProcess::execute(QStringLiteral("env"),
            {QStringLiteral("DISPLAY=") + display, QStringLiteral("xdotool"), QStringLiteral("mousemove"),
                QStringLiteral("1200"), QStringLiteral("10")});
        activate(0, 0);
        QTRY_VERIFY2_WITH_TIMEOUT(
            (panel = panelOn(display),
                onScreen.contains(panel) && panel.right() == screen.width() - 1 && panel.top() > 10),
            describe(), patience);

        app.terminate();
        QVERIFY(app.waitForFinished(patience));
        xvfb.terminate();
        QVERIFY(xvfb.waitForFinished(patience));
    }
};

QTEST_GUILESS_MAIN(TestTrayPanel)
#include "tst_traypanel.moc"
