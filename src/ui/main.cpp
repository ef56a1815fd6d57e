#include "platform/Platform.h"
#include "ui/LumivaleApp.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(LumivalePlugin)

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumivale"));
    // Wayland compositors match the window to lumivale.desktop (its icon and name) by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("lumivale"));
    // A tray application: its panel and settings window come and go, only "Quit" ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    // One instance per user: a second one (autostart plus a start by hand) would add a second tray
    // icon and drive the same monitors and settings file at the same time. A lock left by a crashed
    // instance is stale (its process is gone) and taken over.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QLockFile instance(QDir(runtime).filePath(QStringLiteral("lumivale.lock")));
    if (!runtime.isEmpty() && !instance.tryLock()) {
        qInfo("Lumivale is already running.");
        return 0;
    }

    LumivaleApp app(makePlatformServices());
    app.start();
    return QApplication::exec();
}
