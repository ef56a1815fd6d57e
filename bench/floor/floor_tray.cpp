// The floor for the application with its panel closed: a Qt Widgets program with only a tray icon
// (the same icon), nothing else.
#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QIcon icon(QStringLiteral(":/floor/sun.svg"));
    icon.setIsMask(true);
    QSystemTrayIcon tray(icon);
    tray.show();
    return QApplication::exec();
}
