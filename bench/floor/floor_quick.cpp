// The floor for the open panel: a Qt Quick window with the panel's kinds of controls (three labels,
// three sliders, a switch, three buttons) in the same style, drawn the same way.
#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickView>

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QQuickView view;
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setSource(QUrl(QStringLiteral("qrc:/floor/Floor.qml")));
    if (view.status() != QQuickView::Ready)
        return 1;
    view.show();
    return QGuiApplication::exec();
}
