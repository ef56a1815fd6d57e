#include "app/LumivaleApp.h"
#include "app/SingleInstance.h"
#include "app/Translations.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

#ifdef Q_OS_MACOS
// The views are linked in: the bundle carries them and the QML modules they import as one.
#include "ui/QuickViews.h"
#include <QtQml/qqmlextensionplugin.h>
Q_IMPORT_QML_PLUGIN(LumivalePlugin)
#else
#include "app/ViewLibrary.h"
#endif

int main(int argc, char *argv[])
{
#ifndef Q_OS_MACOS
    // Without a display server Qt aborts with a page about platform plugins; one line says it better.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("Lumivale: no display server to show it on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                   "start it from a desktop session.\n",
            stderr);
        return 1;
    }
#endif
    const QByteArray activationToken = SingleInstance::activationToken();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumivale"));
    // Wayland compositors match the window to its desktop entry (its icon and name) by this: the
    // entry is named after the application id.
    QGuiApplication::setDesktopFileName(SingleInstance::applicationId);
    // A tray application: its panel and settings window come and go, only "Quit" ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Before anything shows a text: the tray menu's are set once, as it is made.
    const Translations translations;

    // One instance per user: a second one (autostart plus a start by hand) would add a second tray
    // icon and drive the same monitors and settings file at the same time. A later start brings the
    // running instance's panel to the front instead, which matters most without a tray, where the
    // panel may be minimized out of sight.
    SingleInstance instance(
        QDBusConnection::sessionBus(), QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
    switch (instance.claim()) {
    case SingleInstance::Claim::first:
        break;
    case SingleInstance::Claim::running:
        instance.notifyRunning(std::chrono::seconds(2), activationToken);
        qInfo("Lumivale is already running.");
        return 0;
    case SingleInstance::Claim::unguarded:
        qWarning("Lumivale cannot tell whether it runs already: there is no session bus, and %s.",
            qPrintable(instance.folderProblem()));
        break;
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
    // Window state is no setting: it lives where the platform keeps such state, not in settings.json.
#ifdef Q_OS_MACOS
    app.setWindowStateFile(QDir::homePath() + QStringLiteral("/Library/Preferences/org.lumivale.Lumivale.plist"));
#else
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    app.setWindowStateFile((state.startsWith(u'/') ? state : QDir::homePath() + QStringLiteral("/.local/state"))
        + QStringLiteral("/lumivale/window-state.ini"));
#endif
    app.start();
    return app.exec();
}
