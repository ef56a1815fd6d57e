#include "platform/Platform.h"
#include "ui/LumivaleApp.h"
#include "ui/SingleInstance.h"

#include <QApplication>
#include <QStandardPaths>

#ifdef Q_OS_MACOS
// The views are linked in: the bundle carries them and the QML modules they import as one.
#include "ui/QuickViews.h"
#include <QtQml/qqmlextensionplugin.h>
Q_IMPORT_QML_PLUGIN(LumivalePlugin)
#else
#include "ui/ViewLibrary.h"
#endif

int main(int argc, char *argv[])
{
    const QByteArray activationToken = SingleInstance::activationToken();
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
        instance.notifyRunning(std::chrono::seconds(2), activationToken);
        qInfo("Lumivale is already running.");
        return 0;
    }

#ifdef Q_OS_MACOS
    LumivaleApp app(makePlatformServices(), &QuickViews::make);
#else
    // The views, with Qt Quick and the QML engine, are loaded on the first open of the panel.
    LumivaleApp app(makePlatformServices(), ViewLibrary::maker(ViewLibrary::folders()));
#endif
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, [&app](const QByteArray &token) {
        // Wayland compositors give focus to a window only with a token from the launcher that
        // started the later program; Qt's Wayland client uses this variable once, on activation.
        if (!token.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            qputenv("XDG_ACTIVATION_TOKEN", token);
        app.showPanel();
    });
    app.start();
    return app.exec();
}
