#include "../platform/PrivateBus.h"
#include "StatusNotifierWatcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>
#include <QRect>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int patience = 20'000; // ms; only ever a bound on waiting
const QSize screen(1280, 800);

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

    void thePanelOpensAtTheClickOrThePointer_data()
    {
        QTest::addColumn<QPoint>("click"); // as the tray reports it
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QString>("where");
        QTest::addRow("a click on a tray at the bottom left: above it")
            << QPoint(12, 790) << QPoint(640, 400) << "left 0, bottom above 790";
        QTest::addRow("a host that sends no point: under the pointer")
            << QPoint(0, 0) << QPoint(1200, 10) << "right edge, top below 10";
    }

    void thePanelOpensAtTheClickOrThePointer()
    {
        QFETCH(QPoint, click);
        QFETCH(QPoint, pointer);
        QFETCH(QString, where);
        QProcess xvfb;
        xvfb.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-noreset"), // else the pointer moves back when xdotool disconnects
                QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine() || xvfb.state() == QProcess::NotRunning, patience);
        const QString display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine()).trimmed();
        QVERIFY2(display.size() > 1, xvfb.readAllStandardError().constData());
        QCOMPARE(QProcess::execute(QStringLiteral("env"),
                     {QStringLiteral("DISPLAY=") + display, QStringLiteral("xdotool"), QStringLiteral("mousemove"),
                         QString::number(pointer.x()), QString::number(pointer.y())}),
            0);

        PrivateBus bus;
        // A connection name of its own per row: the name would give the last row's connection again.
        const QString connection = QStringLiteral("tray-host ") + QString::fromUtf8(QTest::currentDataTag());
        QDBusConnection host = bus.connect(connection);
        const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(connection); });
        StatusNotifierWatcher watcher;
        QVERIFY(watcher.serveOn(host));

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
        app.setProcessChannelMode(QProcess::MergedChannels); // read on failure, never left on ctest's pipe
        app.start(QStringLiteral(LUMIVALE_EXECUTABLE), {});
        QVERIFY(app.waitForStarted(patience));
        const auto stop = qScopeGuard([&] {
            app.kill();
            app.waitForFinished(patience);
            xvfb.kill();
            xvfb.waitForFinished(patience);
        });
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.items().isEmpty() || app.state() != QProcess::Running, patience);
        QVERIFY2(!watcher.items().isEmpty(),
            qPrintable("the application did not put its icon in the tray: " + QString::fromUtf8(app.readAll())));
        QVERIFY2(panelOn(display).isEmpty(), "the panel is open before any click");

        QDBusMessage activate
            = QDBusMessage::createMethodCall(watcher.items().constFirst(), QStringLiteral("/StatusNotifierItem"),
                QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        activate << click.x() << click.y();
        host.asyncCall(activate);

        // The panel moves once more when its content is laid out, hence the wait for where it stays:
        // the same place, the right one, in two readings in a row.
        const QRect onScreen(QPoint(0, 0), screen);
        const auto placed = [&](const QRect &panel) {
            if (!onScreen.contains(panel) || panel.height() < 100)
                return false;
            if (!click.isNull())
                return panel.left() == 0 && panel.bottom() < click.y();
            return panel.right() == screen.width() - 1 && panel.top() > pointer.y();
        };
        QRect panel;
        const auto settled = [&] {
            const QRect now = panelOn(display);
            const bool stays = placed(now) && now == panel;
            panel = now;
            return stays;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(settled(),
            qPrintable(QStringLiteral("expected %1; the panel is at %2,%3, %4 x %5")
                           .arg(where)
                           .arg(panel.x())
                           .arg(panel.y())
                           .arg(panel.width())
                           .arg(panel.height())),
            patience);
    }
};

QTEST_GUILESS_MAIN(TestTrayPanel)
#include "tst_traypanel.moc"
