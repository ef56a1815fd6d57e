#include "../platform/PrivateBus.h"
#include "StatusNotifierWatcher.h"
#include "app/TrayClickPoint.h"
#include "app/TrayScroll.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QLoggingCategory>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>
#include <QWheelEvent>

#include <memory>

namespace {

constexpr int patience = 20'000; // ms; only ever a bound on waiting

// What reached the handler installed before TrayScroll.
QStringList passedOn;

void recordingHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    passedOn.append(message);
}

// The bus the application's session bus is, with a StatusNotifier tray on it: made before the
// QApplication, which looks for the tray once.
PrivateBus *bus = nullptr;
StatusNotifierWatcher *watcher = nullptr;

} // namespace

// The item LXQt's platform theme registers for a tray icon (lxqt-qtplugin 2.1), as far as the wheel
// goes: a host's Scroll comes out of it as this signal. Debian 12's LXQt has no such theme for Qt 6;
// tst_trayhosts meets the real one on Debian 13.
class ThemeItem : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void scrollRequested(int delta, Qt::Orientation orientation);
};

// The wheel over the tray icon, which Qt passes to no API.
class TestTrayScroll : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        passedOn.clear();
        qInstallMessageHandler(recordingHandler);
    }
    void cleanup() { qInstallMessageHandler(nullptr); }

    void readsTheTurnOfAScrollMessage_data()
    {
        using Units = TrayScroll::Units;
        QTest::addColumn<QString>("message");
        QTest::addColumn<Units>("units");
        QTest::addColumn<int>("eighths");
        QTest::addRow("a notch up") << "120 \"vertical\"" << Units::wheelAngle << 120;
        QTest::addRow("a notch down") << "-120 \"vertical\"" << Units::wheelAngle << -120;
        QTest::addRow("a fine wheel") << "15 \"vertical\"" << Units::wheelAngle << 15;
        // Xfce's panel: one step a notch, and a step up is negative.
        QTest::addRow("a step up") << "-1 \"vertical\"" << Units::steps << 120;
        QTest::addRow("two steps down") << "2 \"vertical\"" << Units::steps << -240;
        QTest::addRow("steps past any use") << "-99999 \"vertical\"" << Units::steps << 12000;
        QTest::addRow("sideways") << "120 \"horizontal\"" << Units::wheelAngle << 0;
        QTest::addRow("sideways steps") << "1 \"horizontal\"" << Units::steps << 0;
        QTest::addRow("a click point") << "12 1070" << Units::wheelAngle << 0;
        QTest::addRow("no number") << " \"vertical\"" << Units::wheelAngle << 0;
        QTest::addRow("not a number") << "1.5 \"vertical\"" << Units::wheelAngle << 0;
        QTest::addRow("two signs") << "--120 \"vertical\"" << Units::wheelAngle << 0;
        QTest::addRow("too long for an int") << "99999999999 \"vertical\"" << Units::wheelAngle << 0;
    }
    void readsTheTurnOfAScrollMessage()
    {
        QFETCH(QString, message);
        QFETCH(TrayScroll::Units, units);
        QFETCH(int, eighths);
        QCOMPARE(TrayScroll::turnIn(message, units), eighths);
    }

    // What XDG_CURRENT_DESKTOP says of the tray's units.
    void theDesktopSaysTheUnits_data()
    {
        using Units = TrayScroll::Units;
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<Units>("units");
        QTest::addRow("Xfce") << "XFCE" << Units::steps;
        QTest::addRow("Xfce, later in the list") << "X-Cinnamon:xfce" << Units::steps;
        QTest::addRow("LXQt") << "LXQt" << Units::wheelAngle;
        QTest::addRow("KDE") << "KDE" << Units::wheelAngle;
        QTest::addRow("a name holding Xfce's") << "XFCE4-LIKE" << Units::wheelAngle;
        QTest::addRow("unset") << "" << Units::wheelAngle;
    }
    void theDesktopSaysTheUnits()
    {
        QFETCH(QString, desktop);
        QFETCH(TrayScroll::Units, units);
        QCOMPARE(TrayScroll::unitsOf(desktop), units);
    }

    // Hosts call Scroll on the item as lxqt-panel, xfce4-panel and KDE Plasma do; Qt only logs it.
    void aStatusNotifierScrollIsATurn_data()
    {
        using Units = TrayScroll::Units;
        QTest::addColumn<Units>("units");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QString>("orientation");
        QTest::addColumn<QList<int>>("turns");
        QTest::addRow("up") << Units::wheelAngle << 120 << "vertical" << QList<int>{120};
        QTest::addRow("down") << Units::wheelAngle << -240 << "vertical" << QList<int>{-240};
        QTest::addRow("a step up, as Xfce's panel sends it") << Units::steps << -1 << "vertical" << QList<int>{120};
        QTest::addRow("sideways: none") << Units::wheelAngle << 120 << "horizontal" << QList<int>{};
    }
    void aStatusNotifierScrollIsATurn()
    {
        QFETCH(TrayScroll::Units, units);
        QFETCH(int, delta);
        QFETCH(QString, orientation);
        QFETCH(QList<int>, turns);
        QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        QSystemTrayIcon icon(QIcon(QStringLiteral(":/lumivale/icons/symbolic-22.svg")));
        QList<int> seen;
        const auto record = [&seen](int eighths) { seen.append(eighths); };
        TrayScroll scroll(icon, units, record);
        const qsizetype before = watcher->items().size();
        icon.show();
        QTRY_VERIFY_WITH_TIMEOUT(watcher->items().size() > before, patience);

        const QDBusConnection host = bus->connect(QStringLiteral("host ") + QString::number(before));
        QDBusMessage call
            = QDBusMessage::createMethodCall(watcher->items().constLast(), QStringLiteral("/StatusNotifierItem"),
                QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Scroll"));
        call << delta << orientation;
        // The item answers on this thread, hence no blocking call.
        QDBusPendingCall pending = host.asyncCall(call);
        QTRY_VERIFY_WITH_TIMEOUT(pending.isFinished(), patience);
        QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));
        // The turn is queued before the reply goes out.
        QTRY_COMPARE_WITH_TIMEOUT(seen, turns, turns.isEmpty() ? 0 : patience);
        QVERIFY2(passedOn.isEmpty(), qPrintable(passedOn.join(u'\n'))); // the tray log stays quiet
    }

    // Where the platform theme serves the item, its signal is heard once the icon shows, each item of
    // the process's (a tray that comes again makes one more).
    void aThemeItemsScrollIsATurn()
    {
        const QString prefix
            = QStringLiteral("org.freedesktop.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
        QDBusConnection first = bus->connect(prefix + u'1');
        QDBusConnection second = bus->connect(prefix + u'2');
        ThemeItem old;
        ThemeItem current;
        QVERIFY(first.registerObject(QStringLiteral("/StatusNotifierItem"), &old));
        QVERIFY(second.registerObject(QStringLiteral("/StatusNotifierItem"), &current));
        QSystemTrayIcon icon;
        QList<int> seen;
        const auto record = [&seen](int eighths) { seen.append(eighths); };
        TrayScroll scroll(icon, TrayScroll::Units::wheelAngle, record);
        scroll.hearThemeItem();
        scroll.hearThemeItem(); // once more, as the next tray's start does: still one turn a scroll
        Q_EMIT current.scrollRequested(-120, Qt::Vertical);
        Q_EMIT current.scrollRequested(120, Qt::Horizontal);
        Q_EMIT old.scrollRequested(240, Qt::Vertical);
        QTRY_COMPARE_WITH_TIMEOUT(seen, (QList<int>{-120, 240}), patience);
        first.unregisterObject(QStringLiteral("/StatusNotifierItem"));
        second.unregisterObject(QStringLiteral("/StatusNotifierItem"));
        QDBusConnection::disconnectFromBus(prefix + u'1');
        QDBusConnection::disconnectFromBus(prefix + u'2');
    }

    // An XEmbed tray's icon forwards its wheel events to the QSystemTrayIcon object.
    void aWheelEventOnTheIconIsATurn_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<int>("eighths");
        QTest::addRow("up") << 120 << false << 120;
        QTest::addRow("down") << -120 << false << -120;
        QTest::addRow("natural scrolling, fingers up") << 120 << true << -120;
    }
    void aWheelEventOnTheIconIsATurn()
    {
        QFETCH(int, delta);
        QFETCH(bool, inverted);
        QFETCH(int, eighths);
        QSystemTrayIcon icon;
        QList<int> seen;
        const auto record = [&seen](int turn) { seen.append(turn); };
        TrayScroll scroll(icon, TrayScroll::Units::wheelAngle, record);
        QWheelEvent wheel(QPointF(), QPointF(), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, inverted);
        QCoreApplication::sendEvent(&icon, &wheel);
        QCOMPARE(seen, QList<int>{eighths});
    }

    // The click point and the wheel read one tray log: each gets its own messages with the other one
    // alive, the tray's messages stay quiet, and every other message goes on, also once both are gone.
    void sharesTheTrayLogWithTheClickPoint()
    {
        static const QLoggingCategory tray("qt.qpa.tray");
        QSystemTrayIcon icon;
        QList<int> seen;
        {
            TrayClickPoint clicks;
            const auto record = [&seen](int eighths) { seen.append(eighths); };
            TrayScroll scroll(icon, TrayScroll::Units::wheelAngle, record);
            qCDebug(tray).noquote() << "12 1070";
            qCDebug(tray).noquote() << "-240 \"vertical\"";
            qWarning("a warning");
            QCOMPARE(clicks.take(), std::optional(QPoint(12, 1070)));
            QTRY_COMPARE_WITH_TIMEOUT(seen, QList<int>{-240}, patience);
        }
        {
            TrayClickPoint clicks; // alone again, after both went
            qCDebug(tray).noquote() << "5 6";
            QCOMPARE(clicks.take(), std::optional(QPoint(5, 6)));
        }
        qCDebug(tray).noquote() << "120 \"vertical\""; // no reader: the category is off again
        qWarning("after");
        QCOMPARE(passedOn, (QStringList{"a warning", "after"}));
        QCOMPARE(seen, QList<int>{-240});
    }
};

// Qt's StatusNotifier tray is that of its X11 and Wayland platforms, not of the offscreen one: the
// test runs on a virtual X server of its own.
int main(int argc, char *argv[])
{
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")});
    if (!xvfb.waitForReadyRead(patience))
        qFatal("Xvfb did not start: %s", xvfb.readAllStandardError().constData());
    qputenv("DISPLAY", ":" + xvfb.readLine().trimmed());
    qputenv("QT_QPA_PLATFORM", "xcb");
    PrivateBus privateBus;
    bus = &privateBus;
    qputenv("DBUS_SESSION_BUS_ADDRESS", privateBus.address().toUtf8());
    int failures = 0;
    {
        // Gone before the X server is: an application whose display dies under it leaves its
        // connection to the server behind (LeakSanitizer reports it).
        QApplication application(argc, argv);
        // On a thread of its own: Qt asks it, blocking, from the main thread.
        QThread hostThread;
        StatusNotifierWatcher trayHost;
        trayHost.moveToThread(&hostThread);
        hostThread.start();
        watcher = &trayHost;
        if (!trayHost.serveOn(privateBus.connect(QStringLiteral("tray"))))
            qFatal("the tray host could not serve on the bus");
        TestTrayScroll test;
        failures = QTest::qExec(&test, argc, argv);
        hostThread.quit();
        hostThread.wait();
    }
    xvfb.kill();
    xvfb.waitForFinished(patience);
    return failures;
}

#include "tst_trayscroll.moc"
