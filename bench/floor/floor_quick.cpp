// The floor for the open panel: a Qt Quick window with the panel's kinds of controls (three labels,
// three sliders, a switch, three buttons) in the same style, drawn the same way. It prints how long
// its view took from being made to its first frame ("first-frame <ms>"), the floor for the panel's
// first open, which makes the QML engine and the panel in the same way.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickView>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QElapsedTimer sinceView;
    sinceView.start();
    QQuickView view;
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [&sinceView] {
            std::printf("first-frame %.2f\n", double(sinceView.nsecsElapsed()) / 1e6);
            std::fflush(stdout);
        },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setSource(QUrl(QStringLiteral("qrc:/floor/Floor.qml")));
    if (view.status() != QQuickView::Ready)
        return 1;
    view.show();
    return QGuiApplication::exec();
}
