#include "Pixels.h"
#include "UiRig.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(LumivalePlugin)

namespace {

// A desktop session of its own, as GNOME sets one up: an X server for the portal's GTK back-end
// (the views themselves stay offscreen), a session bus that starts the real xdg-desktop-portal and
// xdg-desktop-portal-gtk on demand, and dconf behind gsettings, where the scheme is switched.
class PortalDesktop {
public:
    // Empty when it runs, else why not. Made before the application, so that Qt's own themes see
    // its bus from the start.
    QString start()
    {
        for (const QString &program : {QStringLiteral("/usr/libexec/xdg-desktop-portal"),
                 QStringLiteral("/usr/libexec/xdg-desktop-portal-gtk"), QStringLiteral("Xvfb"),
                 QStringLiteral("dbus-daemon"), QStringLiteral("gsettings"), QStringLiteral("gdbus")}) {
            if (QStandardPaths::findExecutable(program).isEmpty() && !QFile::exists(program))
                return program + QStringLiteral(" is not installed");
        }
        if (!m_home.isValid())
            return QStringLiteral("no temporary folder");
        QFile::setPermissions(m_home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Portals 1.18 and later choose their back-ends here; 1.16 by the desktop's name.
        QDir(m_home.path()).mkpath(QStringLiteral("config/xdg-desktop-portal"));
        QFile portals(m_home.filePath(QStringLiteral("config/xdg-desktop-portal/portals.conf")));
        if (!portals.open(QIODevice::WriteOnly) || portals.write("[preferred]\ndefault=gtk\n") < 0)
            return QStringLiteral("cannot write portals.conf");
        portals.close();

        m_xvfb.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_xvfb.waitForReadyRead(patience))
            return QStringLiteral("Xvfb gave no display: ") + QString::fromUtf8(m_xvfb.readAllStandardError());
        const QString display = QStringLiteral(":") + QString::fromLatin1(m_xvfb.readLine()).trimmed();

        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("HOME"), m_home.path());
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        m_environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        m_environment.insert(QStringLiteral("DISPLAY"), display);
        m_environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        m_environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_environment.remove(QStringLiteral("GSETTINGS_BACKEND"));
        // The services the bus starts inherit this environment.
        m_bus.setProcessEnvironment(m_environment);
        m_bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_bus.waitForReadyRead(patience))
            return QStringLiteral("dbus-daemon gave no address");
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(m_bus.readLine()).trimmed());
        for (const QString &name : {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("XDG_CONFIG_HOME"),
                 QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("HOME")})
            qputenv(qPrintable(name), m_environment.value(name).toLocal8Bit());

        // The portal is started here and answers before the application asks, as in a session where
        // it started at login.
        const QString answer = portalScheme();
        if (!answer.contains(QStringLiteral("uint32")))
            return QStringLiteral("the portal does not give the colour scheme: ") + answer;
        return {};
    }

    ~PortalDesktop()
    {
        // The portal and its back-end end with their bus.
        for (QProcess *process : {&m_bus, &m_xvfb}) {
            process->kill();
            process->waitForFinished(patience);
        }
    }

    // As the desktop's settings switch it: "default", "prefer-dark" or "prefer-light".
    bool setScheme(const QString &scheme)
    {
        run(QStringLiteral("gsettings"),
            {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"),
                scheme});
        return run(QStringLiteral("gsettings"),
                   {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                       QStringLiteral("color-scheme")})
                   .trimmed()
            == u'\'' + scheme + u'\'';
    }

    // The portal's own answer, as gdbus prints it: "(<<uint32 1>>,)" for dark.
    QString portalScheme() const
    {
        return run(QStringLiteral("gdbus"),
            {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("--object-path"),
                QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("--method"),
                QStringLiteral("org.freedesktop.portal.Settings.Read"), QStringLiteral("org.freedesktop.appearance"),
                QStringLiteral("color-scheme")});
    }

private:
    QString run(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        process.waitForFinished(patience);
        return QString::fromUtf8(process.readAll());
    }

    QTemporaryDir m_home;
    QProcess m_xvfb;
    QProcess m_bus;
    QProcessEnvironment m_environment;
};

std::unique_ptr<PortalDesktop> desktop;
QString desktopFailure;

QRect inWindow(const QQuickItem *item)
{
    return item->mapRectToScene(item->boundingRect()).toAlignedRect();
}

// What the three places show: the background's luminance, and the least contrast of their text.
struct Look {
    QString where;
    double background = 0;
    double contrast = 0;
};

Look lookOf(const QString &where, const QImage &image, QPoint background, const QList<QQuickItem *> &texts)
{
    Look look{where, Pixels::luminance(image.pixelColor(background * image.devicePixelRatio())), 21};
    for (const QQuickItem *text : texts) {
        const QRect rect = inWindow(text);
        const QRect scaled(rect.topLeft() * image.devicePixelRatio(), rect.size() * image.devicePixelRatio());
        look.contrast = std::min(look.contrast, Pixels::textContrast(image, scaled));
    }
    return look;
}

} // namespace

// The desktop's colour scheme switched while the application runs, through the real desktop portal:
// the panel, the settings window and its chart follow, without a restart, and back again.
class TestSchemeSwitch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theViewsFollowASwitchWhileTheyAreOpen()
    {
        if (!desktopFailure.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no desktop portal: ") + desktopFailure));
        QVERIFY(desktop->setScheme(QStringLiteral("default")));

        UiRig rig({builtInPanel, externalMonitor});
        QQuickWindow *panel = rig.panel();
        QTRY_VERIFY_WITH_TIMEOUT(rig.model().displays().at(0).capability.kind() == DDCCapability::Kind::available
                && rig.model().displays().at(1).capability.kind() == DDCCapability::Kind::available,
            patience);
        QQuickItem *form = openSettings(rig);
        QVERIFY(form);
        QQuickWindow *settings = rig.settingsWindow();
        settings->resize(520, 900); // every section in view
        QTRY_COMPARE_WITH_TIMEOUT(form->height(), 900.0, patience);
        QQuickItem *plot = findItem(findItem(form, "curveChart"), "plotArea");
        QVERIFY(plot);

        const auto looks = [&] {
            QList<Look> shown;
            if (!QQuickTest::qWaitForPolish(panel, patience) || !QQuickTest::qWaitForPolish(settings, patience))
                return shown;
            shown.append(lookOf(QStringLiteral("panel"), panel->grabWindow(), {2, int(panel->height()) - 2},
                findVisibleItems(rig.panelRoot(), QStringLiteral("name"))));
            const QImage window = settings->grabWindow();
            shown.append(lookOf(QStringLiteral("settings window"), window, {2, int(settings->height()) - 2},
                findVisibleItems(form, QStringLiteral("sectionHeader"))));
            // At the top of the plot, above its curves (both on the default 20 to 350 nits of 400).
            shown.append(
                lookOf(QStringLiteral("chart"), window, plot->mapToScene(QPointF(plot->width() / 2, 2)).toPoint(),
                    {findItem(findItem(form, "curveChart"), "nitsUnit")}));
            return shown;
        };

        struct Step {
            const char *scheme;
            bool dark;
        };
        for (const Step step : {Step{"default", false}, Step{"prefer-dark", true}, Step{"prefer-light", false}}) {
            QVERIFY(desktop->setScheme(QString::fromLatin1(step.scheme)));
            // The portal passes the switch on in its own time; every place must have followed then.
            const auto followed = [&] {
                const QList<Look> shown = looks();
                return shown.size() == 3 && std::all_of(shown.cbegin(), shown.cend(), [&](const Look &look) {
                    return (look.background < 0.2) == step.dark;
                });
            };
            if (!QTest::qWaitFor(followed, patience))
                qWarning("not every place followed within the time; what each shows:");
            for (const Look &look : looks()) {
                const QString shown
                    = QStringLiteral("%1 under %2: background luminance %3, text contrast %4:1")
                          .arg(look.where, QString::fromLatin1(step.scheme), QString::number(look.background, 'f', 2),
                              QString::number(look.contrast, 'f', 2));
                QVERIFY2(look.contrast >= 4.5 && (look.background < 0.2) == step.dark, qPrintable(shown));
            }
        }
    }

    // Opened while the desktop is dark already: dark from the first frame on, with nothing to wait for.
    void aPanelOpenedUnderADarkSchemeIsDarkAtOnce()
    {
        if (!desktopFailure.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no desktop portal: ") + desktopFailure));
        QVERIFY(desktop->setScheme(QStringLiteral("prefer-dark")));
        QTRY_VERIFY_WITH_TIMEOUT(desktop->portalScheme().contains(QStringLiteral("uint32 1")), patience);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        // Where Qt's own theme follows the portal too, it has had the switch as well.
        if (QGuiApplication::styleHints()->colorScheme() != Qt::ColorScheme::Unknown)
            QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::styleHints()->colorScheme(), Qt::ColorScheme::Dark, patience);
#endif

        UiRig rig({externalMonitor});
        QQuickWindow *panel = rig.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        const QImage image = panel->grabWindow();
        QVERIFY(Pixels::luminance(image.pixelColor(2, image.height() - 2)) < 0.2);
    }
};

int main(int argc, char *argv[])
{
    desktop = std::make_unique<PortalDesktop>();
    desktopFailure = desktop->start();
    int result = 0;
    {
        QApplication application(argc, argv);
        TestSchemeSwitch test;
        result = QTest::qExec(&test, argc, argv);
    }
    desktop.reset();
    return result;
}

#include "tst_schemeswitch.moc"
