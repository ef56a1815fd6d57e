#include "ui/LoginItem.h"
#include "ui/LumivaleApp.h"

#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(LumivalePlugin)

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumivale"));
    // A tray application: its panel and settings window come and go, only "Quit" ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    LumivaleApp app(makePlatformServices(), makeLoginItem());
    app.start();
    return QApplication::exec();
}
