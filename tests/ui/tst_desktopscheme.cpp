#include "Pixels.h"
#include "UiRig.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(LumivalePlugin)

// The panel under a dark scheme that the desktop's theme gives (qt6ct with its "darker" colours), as a
// user who picked it gets it: no palette is set by the program itself, unlike tst_colourscheme.
class TestDesktopScheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theThemesDarkSchemeReachesTheText()
    {
        if (QGuiApplication::palette().color(QPalette::Window).lightnessF() >= 0.5)
            QSKIP("qt6ct's dark scheme did not load (is qt6ct installed?)");

        UiRig rig({externalMonitor});
        QQuickWindow *panel = rig.panel();
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.model().displays().at(0).capability.kind() == DDCCapability::Kind::available, patience);
        QVERIFY(QQuickTest::qWaitForPolish(panel, patience));
        const QImage image = panel->grabWindow();
        QVERIFY(Pixels::luminance(image.pixelColor(2, image.height() - 2)) < 0.2);
        for (const QString &name : {QStringLiteral("name"), QStringLiteral("percentage")}) {
            const QQuickItem *item = findItem(rig.panelRoot(), name);
            QVERIFY(item);
            const double ratio
                = Pixels::textContrast(image, item->mapRectToScene(item->boundingRect()).toAlignedRect());
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: contrast %2:1").arg(name).arg(ratio, 0, 'f', 2)));
        }
    }
};

int main(int argc, char *argv[])
{
    // qt6ct reads its choice from $XDG_CONFIG_HOME/qt6ct/qt6ct.conf when the application starts.
    QTemporaryDir config;
    QDir(config.path()).mkpath(QStringLiteral("qt6ct"));
    QFile conf(config.filePath(QStringLiteral("qt6ct/qt6ct.conf")));
    if (!conf.open(QIODevice::WriteOnly))
        return 1;
    conf.write("[Appearance]\ncolor_scheme_path=/usr/share/qt6ct/colors/darker.conf\ncustom_palette=true\n");
    conf.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("QT_QPA_PLATFORMTHEME", "qt6ct");
    QApplication application(argc, argv);
    TestDesktopScheme test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopscheme.moc"
