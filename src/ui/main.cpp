#include "platform/Platform.h"
#include "ui/LumivaleApp.h"
#include "ui/SingleInstance.h"

#include <QApplication>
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
    // icon and drive the same monitors and settings file at the same time. A later start brings the
    // running instance's panel to the front instead, which matters most without a tray, where the
    // panel may be minimized out of sight.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    SingleInstance instance(runtime);
    if (!runtime.isEmpty() && !instance.claim()) {
        instance.notifyRunning(std::chrono::seconds(2));
        qInfo("Lumivale is already running.");
        return 0;
    }

    LumivaleApp app(makePlatformServices());
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, &LumivaleApp::showPanel);
    app.start();
    return QApplication::exec();
}
