#include "../platform/PrivateBus.h"
#include "DesktopFiles.h"
#include "StatusNotifierWatcher.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int patience = 20'000; // ms; only ever a bound on waiting
using Variables = QHash<QString, QString>;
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

// A virtual X server with a StatusNotifier tray on a private bus, which reports no icon geometry,
// and the application on it, started from program in a home of its own once the pointer is at
// pointer. Check ok() after making one.
struct TrayRig {
    // size: the X screen's, in device pixels; variables: more of the application's environment;
    // resources: the X resources (RESOURCE_MANAGER) it finds, such as Xft.dpi.
    // lateHost: the tray host starts only once the application shows its panel as a window.
    TrayRig(const QString &program, QPoint pointer, QSize size = screen, const Variables &variables = {},
        const QByteArray &resources = {}, bool lateHost = false)
    {
        xvfb.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-noreset"), // else the pointer moves back when xdotool disconnects
                QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height())});
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine() || xvfb.state() == QProcess::NotRunning, patience);
        display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine()).trimmed();
        QVERIFY2(display.size() > 1, xvfb.readAllStandardError().constData());
        QCOMPARE(QProcess::execute(QStringLiteral("env"),
                     {QStringLiteral("DISPLAY=") + display, QStringLiteral("xdotool"), QStringLiteral("mousemove"),
                         QString::number(pointer.x()), QString::number(pointer.y())}),
            0);

        if (!resources.isEmpty()) {
            QCOMPARE(
                QProcess::execute(QStringLiteral("env"),
                    {QStringLiteral("DISPLAY=") + display, QStringLiteral("xprop"), QStringLiteral("-root"),
                        QStringLiteral("-f"), QStringLiteral("RESOURCE_MANAGER"), QStringLiteral("8s"),
                        QStringLiteral("-set"), QStringLiteral("RESOURCE_MANAGER"), QString::fromLatin1(resources)}),
                0);
        }
        if (!lateHost)
            QVERIFY(watcher.serveOn(host));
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
        for (auto variable = variables.begin(); variable != variables.end(); ++variable)
            environment.insert(variable.key(), variable.value());
        // Under AddressSanitizer: libxkbcommon-x11 copies X atom names, which are not
        // NUL-terminated, with strndup and their exact length; strict string checks call that a
        // read past the buffer.
        if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::MergedChannels); // read on failure, never left on ctest's pipe
        app.start(program, {});
        QVERIFY(app.waitForStarted(patience));
        if (lateHost) {
            QTRY_VERIFY2_WITH_TIMEOUT(!panelOn(display).isEmpty() || app.state() != QProcess::Running,
                "without a tray the panel did not show as a window", patience);
            QVERIFY(watcher.items().isEmpty());
            QVERIFY(watcher.serveOn(host));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.items().isEmpty() || app.state() != QProcess::Running, patience);
        QVERIFY2(!watcher.items().isEmpty(),
            qPrintable("the application did not put its icon in the tray: " + QString::fromUtf8(app.readAll())));
        ready = true;
    }
    ~TrayRig()
    {
        app.kill();
        app.waitForFinished(patience);
        xvfb.kill();
        xvfb.waitForFinished(patience);
        QDBusConnection::disconnectFromBus(connection);
    }

    bool ok() const { return ready; }

    // A call to the tray icon's item, as the tray host makes it.
    QDBusMessage callItem(const QString &interface, const QString &method, const QVariantList &arguments,
        const QString &path = QStringLiteral("/StatusNotifierItem")) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(watcher.items().constFirst(), path, interface, method);
        call.setArguments(arguments);
        return host.call(call, QDBus::Block, patience);
    }
    // A click on the icon at this point.
    void activate(QPoint click) const
    {
        QDBusMessage activate
            = QDBusMessage::createMethodCall(watcher.items().constFirst(), QStringLiteral("/StatusNotifierItem"),
                QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        activate << click.x() << click.y();
        host.asyncCall(activate);
    }

    QProcess xvfb;
    QString display;
    PrivateBus bus;
    // A connection name of its own per rig: the name would give an earlier rig's connection again.
    const QString connection = QStringLiteral("tray-host ") + QString::number(++rigs);
    QDBusConnection host = bus.connect(connection);
    StatusNotifierWatcher watcher;
    QTemporaryDir home;
    QProcess app;
    bool ready = false;
    static inline int rigs = 0;
};

// Every string in a D-Bus value as QtDBus hands it over (a structure of arrays and variants).
QStringList stringsIn(const QVariant &value)
{
    if (value.canConvert<QDBusVariant>())
        return stringsIn(value.value<QDBusVariant>().variant());
    if (value.metaType() == QMetaType::fromType<QString>())
        return {value.toString()};
    if (!value.canConvert<QDBusArgument>())
        return {};
    const auto argument = value.value<QDBusArgument>();
    QStringList found;
    switch (argument.currentType()) {
    case QDBusArgument::StructureType:
        argument.beginStructure();
        while (!argument.atEnd())
            found += stringsIn(argument.asVariant());
        argument.endStructure();
        break;
    case QDBusArgument::ArrayType:
        argument.beginArray();
        while (!argument.atEnd())
            found += stringsIn(argument.asVariant());
        argument.endArray();
        break;
    default:
        break;
    }
    return found;
}

// The id of the item with this label in a com.canonical.dbusmenu layout, a structure (ia{sv}av); -1
// without one.
int menuItem(const QDBusArgument &layout, const QString &label)
{
    int id = -1;
    QVariantMap properties;
    QList<QDBusVariant> children;
    layout.beginStructure();
    layout >> id >> properties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        children.append(child);
    }
    layout.endArray();
    layout.endStructure();
    if (properties.value(QStringLiteral("label")).toString().remove(u'_').remove(u'&') == label)
        return id;
    for (const QDBusVariant &child : children) {
        const int found = menuItem(child.variant().value<QDBusArgument>(), label);
        if (found >= 0)
            return found;
    }
    return -1;
}

// The images of a StatusNotifierItem's IconPixmap, an array of (width, height, ARGB32 bytes in network
// order): for each, its size and how many of its pixels are not fully transparent.
struct Drawn {
    QSize size;
    int visiblePixels = 0;
    int partialPixels = 0; // neither transparent nor opaque
};
QList<Drawn> imagesIn(const QDBusArgument &pixmaps)
{
    QList<Drawn> images;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray argb;
        pixmaps.beginStructure();
        pixmaps >> width >> height >> argb;
        pixmaps.endStructure();
        Drawn image{QSize(width, height)};
        if (argb.size() == qsizetype(width) * height * 4) {
            for (qsizetype at = 0; at < argb.size(); at += 4) {
                const auto alpha = quint8(argb.at(at));
                image.visiblePixels += alpha != 0;
                image.partialPixels += alpha != 0 && alpha != 255;
            }
        }
        images.append(image);
    }
    pixmaps.endArray();
    return images;
}

} // namespace

// The real executable on a virtual X server with a StatusNotifier tray.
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

    // Where the panel opens when the tray, which reports no icon geometry, is clicked.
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
        TrayRig rig(QStringLiteral(LUMIVALE_EXECUTABLE), pointer);
        QVERIFY(rig.ok());
        QVERIFY2(panelOn(rig.display).isEmpty(), "the panel is open before any click");
        rig.activate(click);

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
            const QRect now = panelOn(rig.display);
            const bool stays = placed(now) && now == panel;
            panel = now;
            return stays;
        };
        const auto placement = [&] {
            return QStringLiteral("expected %1; the panel is at %2,%3, %4 x %5")
                .arg(where)
                .arg(panel.x())
                .arg(panel.y())
                .arg(panel.width())
                .arg(panel.height());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(settled(), qPrintable(placement()), patience);
    }

    // The icon the tray shows is drawn, every size of it sharp (Qt's SVG plugins draw it; Debian 13 ships
    // them in a package of their own, without which it is empty). Where the icon theme holds the
    // symbolic icon, as the package installs it, the host is given its name, to draw it recoloured for
    // its panel; from a build folder, no name the host could not find.
    void theTrayIconIsDrawn_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addRow("in the icon theme") << true;
        QTest::addRow("not in the icon theme") << false;
    }
    void theTrayIconIsDrawn()
    {
        QFETCH(bool, installed);
        QTemporaryDir prefix;
        Variables variables;
        if (installed) {
            const QString failure = installDesktopFiles(prefix.path());
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            variables.insert(QStringLiteral("XDG_DATA_DIRS"), prefix.filePath(QStringLiteral("share")) + ":/usr/share");
        } else {
            // Nothing of a Lumivale installed on this machine either.
            variables.insert(QStringLiteral("XDG_DATA_DIRS"), prefix.path());
        }
        TrayRig rig(QStringLiteral(LUMIVALE_EXECUTABLE), QPoint(640, 400), screen, variables);
        QVERIFY(rig.ok());
        const auto property = [&](const QString &name) {
            return rig.callItem(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                {QStringLiteral("org.kde.StatusNotifierItem"), name});
        };
        const QDBusMessage name = property(QStringLiteral("IconName"));
        QCOMPARE(name.type(), QDBusMessage::ReplyMessage);
        const QString iconName = name.arguments().constFirst().value<QDBusVariant>().variant().toString();
        if (installed)
            QCOMPARE(iconName, QStringLiteral("org.lumivale.Lumivale-symbolic"));
        else
            QVERIFY2(!iconName.contains(QStringLiteral("org.lumivale")), qPrintable(iconName));

        const QDBusMessage reply = property(QStringLiteral("IconPixmap"));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        const QList<Drawn> images
            = imagesIn(reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>());
        QVERIFY2(!images.isEmpty(), qPrintable(QString::fromUtf8(rig.app.readAll())));
        QSet<int> sides;
        for (const Drawn &image : images) {
            QCOMPARE(image.size.width(), image.size.height());
            sides.insert(image.size.width());
            // The sun's disc and rays cover about a fifth to a quarter of each grid; sharp, none of its
            // edges is a half-covered pixel.
            const QString drawn = QStringLiteral("%1 of %2 x %3 pixels drawn, %4 of them partly")
                                      .arg(image.visiblePixels)
                                      .arg(image.size.width())
                                      .arg(image.size.height())
                                      .arg(image.partialPixels);
            QVERIFY2(image.visiblePixels > image.size.width() * image.size.height() / 6, qPrintable(drawn));
            QVERIFY2(image.partialPixels <= image.size.width() / 8, qPrintable(drawn));
        }
        for (const int side : {16, 22, 24, 32, 48})
            QVERIFY2(sides.contains(side), qPrintable(QStringLiteral("no %1 px image").arg(side)));
    }

    // A StatusNotifier host sends the click in the display server's device pixels; at scale 2 the
    // panel must still open at the click, not at twice its distance from the screen's corner.
    void thePanelOpensAtTheClickAtScaleTwo_data()
    {
        QTest::addColumn<Variables>("variables");
        QTest::addColumn<QByteArray>("resources");
        QTest::addRow("QT_SCALE_FACTOR=2") << Variables{{"QT_SCALE_FACTOR", "2"}} << QByteArray();
        QTest::addRow("Xft.dpi 192") << Variables{} << QByteArray("Xft.dpi:\t192\n");
    }
    void thePanelOpensAtTheClickAtScaleTwo()
    {
        QFETCH(Variables, variables);
        QFETCH(QByteArray, resources);
        if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
            QSKIP("xprop is not installed; the scaled check did not run");
        const QSize device = screen * 2;
        TrayRig rig(QStringLiteral(LUMIVALE_EXECUTABLE), QPoint(1280, 800), device, variables, resources);
        QVERIFY(rig.ok());
        // A click on an icon in a bottom-left tray, in device pixels as the host measures it.
        const QPoint click(24, 1580);
        rig.activate(click);
        // In device pixels too: the panel's bottom just above the click, its left at the screen's edge.
        const auto placed = [&](const QRect &panel) {
            return panel.height() > 200 && panel.left() == 0 && panel.bottom() < click.y()
                && panel.bottom() > click.y() - 60;
        };
        QRect panel;
        const auto where = [&] {
            const QString format = QStringLiteral("the panel is at %1,%2, %3 x %4 for a click at 24,1580");
            return format.arg(panel.x()).arg(panel.y()).arg(panel.width()).arg(panel.height());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(placed(panel = panelOn(rig.display)), qPrintable(where()), patience);
    }

    // Started before the desktop's tray (as at login), the application shows its panel as a window
    // until the tray comes, then puts its icon there and the panel behind it.
    void aTrayThatComesLaterGetsTheIcon()
    {
        TrayRig rig(QStringLiteral(LUMIVALE_EXECUTABLE), QPoint(640, 400), screen, {}, {}, true);
        QVERIFY(rig.ok());
        QTRY_VERIFY_WITH_TIMEOUT(panelOn(rig.display).isEmpty(), patience);
        rig.activate(QPoint(12, 790));
        QTRY_VERIFY_WITH_TIMEOUT(panelOn(rig.display).left() == 0 && panelOn(rig.display).bottom() < 790, patience);
    }

    // Open, the panel stays out of task lists, pagers and window switchers, whatever the window
    // manager makes of Qt::Tool: its X11 state says so itself, each time it opens.
    void thePanelStaysOutOfTaskLists()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
            QSKIP("xprop is not installed; the window state check did not run");
        TrayRig rig(QStringLiteral(LUMIVALE_EXECUTABLE), QPoint(640, 400));
        QVERIFY(rig.ok());
        const auto state = [&rig]() -> QByteArray {
            QProcess xdotool;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), rig.display);
            xdotool.setProcessEnvironment(environment);
            xdotool.start(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QStringLiteral("^Lumivale$")});
            if (!xdotool.waitForFinished(patience))
                return {};
            const QByteArray window = xdotool.readAllStandardOutput().split('\n').constFirst().trimmed();
            if (window.isEmpty())
                return {};
            QProcess xprop;
            xprop.setProcessEnvironment(environment);
            xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::fromLatin1(window), QStringLiteral("_NET_WM_STATE")});
            return xprop.waitForFinished(patience) ? xprop.readAllStandardOutput() : QByteArray();
        };
        for (int open = 0; open < 2; ++open) {
            rig.activate(QPoint(12, 790));
            QTRY_VERIFY2_WITH_TIMEOUT(state().contains("_NET_WM_STATE_SKIP_TASKBAR"), state().constData(), patience);
            QVERIFY2(state().contains("_NET_WM_STATE_SKIP_PAGER"), state().constData());
            QVERIFY2(state().contains("_NET_WM_STATE_ABOVE"), state().constData());
            rig.activate(QPoint(12, 790)); // closes it
            QTRY_VERIFY_WITH_TIMEOUT(panelOn(rig.display).isEmpty(), patience);
        }
    }

    // Under X11 the desktop finds the desktop entry of a window by its WM_CLASS, which the entry names
    // (StartupWMClass): its task list then shows the entry's name and icon for the settings window.
    void theWindowsBelongToTheDesktopEntry()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
            QSKIP("xprop is not installed; the window class check did not run");
        QTemporaryDir prefix;
        const QString failure = installDesktopFiles(prefix.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QFile entry(prefix.filePath(QStringLiteral("share/applications/org.lumivale.Lumivale.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QByteArray wmClass;
        for (const QByteArray &line : entry.readAll().split('\n')) {
            if (line.startsWith("StartupWMClass="))
                wmClass = line.mid(15);
        }
        QVERIFY(!wmClass.isEmpty());

        TrayRig rig(QStringLiteral(LUMIVALE_EXECUTABLE), QPoint(640, 400));
        QVERIFY(rig.ok());
        rig.activate(QPoint(12, 790));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), rig.display);
        QTRY_VERIFY_WITH_TIMEOUT(!panelOn(rig.display).isEmpty(), patience);
        QProcess xdotool;
        xdotool.setProcessEnvironment(environment);
        xdotool.start(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QStringLiteral("^Lumivale$")});
        QVERIFY(xdotool.waitForFinished(patience));
        const QByteArray window = xdotool.readAllStandardOutput().split('\n').constFirst().trimmed();
        QProcess xprop;
        xprop.setProcessEnvironment(environment);
        xprop.start(
            QStringLiteral("xprop"), {QStringLiteral("-id"), QString::fromLatin1(window), QStringLiteral("WM_CLASS")});
        QVERIFY(xprop.waitForFinished(patience));
        // WM_CLASS(STRING) = "instance", "class"
        const QByteArray output = xprop.readAllStandardOutput().trimmed();
        QVERIFY2(output.endsWith(", \"" + wmClass + "\""), output.constData());
    }

    // The executable loads its views from the installed place beside it (../lib/…/lumivale-views.so)
    // on the first click; without them it says why in the tray and a message, and Quit still ends it.
    void theViewsLibraryIsLoadedFromItsPlaceOrItsAbsenceShown_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addRow("installed beside the executable: the panel opens") << true;
        QTest::addRow("missing: the tray and a message say so") << false;
    }

    void theViewsLibraryIsLoadedFromItsPlaceOrItsAbsenceShown()
    {
        QFETCH(bool, installed);
        QTemporaryDir tree;
        const QDir root(tree.path());
        const QString program = root.filePath(QStringLiteral("bin/lumivale"));
        const QString library = root.filePath(QStringLiteral("bin/" LUMIVALE_VIEWS_FROM_BIN "/lumivale-views.so"));
        QVERIFY(root.mkpath(QStringLiteral("bin")));
        QVERIFY(QFile::copy(QStringLiteral(LUMIVALE_EXECUTABLE), program));
        if (installed) {
            QVERIFY(QDir().mkpath(QFileInfo(library).path()));
            QVERIFY(QFile::copy(QStringLiteral(LUMIVALE_VIEWS_LIBRARY), library));
        }
        TrayRig rig(program, QPoint(640, 400));
        QVERIFY(rig.ok());
        rig.activate(QPoint(12, 790));

        const QString item = QStringLiteral("org.kde.StatusNotifierItem");
        const auto toolTip = [&] {
            const QDBusMessage reply = rig.callItem(QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("Get"), {item, QStringLiteral("ToolTip")});
            return reply.arguments().isEmpty() ? QString() : stringsIn(reply.arguments().constFirst()).join(u' ');
        };
        if (installed) {
            QTRY_VERIFY2_WITH_TIMEOUT(
                panelOn(rig.display).height() > 100, qPrintable(QString::fromUtf8(rig.app.readAll())), patience);
            QVERIFY2(!toolTip().contains(u"could not"), qPrintable(toolTip()));
            return;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(
            toolTip().contains(u"Lumivale could not load its panel: lumivale-views.so is in none of"),
            qPrintable(toolTip()), patience);
        // The message, a window of the title the panel has; no panel can be open here.
        QTRY_VERIFY_WITH_TIMEOUT(!panelOn(rig.display).isEmpty(), patience);
        QCOMPARE(rig.app.state(), QProcess::Running);

        const QDBusMessage menu = rig.callItem(
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {item, QStringLiteral("Menu")});
        QVERIFY2(!menu.arguments().isEmpty(), qPrintable(menu.errorMessage()));
        const QString menuPath
            = menu.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
        const QString dbusMenu = QStringLiteral("com.canonical.dbusmenu");
        const QDBusMessage layout
            = rig.callItem(dbusMenu, QStringLiteral("GetLayout"), {0, -1, QStringList()}, menuPath);
        QVERIFY2(layout.arguments().size() == 2, qPrintable(layout.errorMessage()));
        const int quit = menuItem(layout.arguments().at(1).value<QDBusArgument>(), QStringLiteral("Quit"));
        QVERIFY(quit >= 0);
        rig.callItem(dbusMenu, QStringLiteral("Event"),
            {quit, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u}, menuPath);
        QVERIFY(rig.app.waitForFinished(patience));
        QCOMPARE(rig.app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(rig.app.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTrayPanel)
#include "tst_traypanel.moc"
