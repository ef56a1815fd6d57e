// The floor for the open panel beside the application's own needs: floor_quick's Qt Quick window in a
// QApplication (Qt Widgets) that also shows floor_tray's tray icon, as the application does.
#include <QApplication>
#include <QIcon>
#include <QQuickStyle>
#include <QQuickView>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QIcon icon(QStringLiteral(":/floor/sun.svg"));
    icon.setIsMask(true);
    QSystemTrayIcon tray(icon);
    tray.show();
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QQuickView view;
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setSource(QUrl(QStringLiteral("qrc:/floor/Floor.qml")));
    if (view.status() != QQuickView::Ready)
        return 1;
    view.show();
    return QApplication::exec();
}
