// A stand-in for a desktop's tray on a private session bus: it offers the tests' StatusNotifier
// watcher, so Qt finds a system tray, and prints "item <service> <ms since the epoch>" when an
// application registers its tray item. bench/app.sh measures start-up by it.
#include "StatusNotifierWatcher.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    StatusNotifierWatcher watcher;
    QObject::connect(&watcher, &StatusNotifierWatcher::itemRegistered, [](const QString &service) {
        std::printf("item %s %lld\n", qPrintable(service), static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stdout);
    });
    if (!watcher.serveOn(QDBusConnection::sessionBus()))
        return 1;
    std::printf("watching\n");
    std::fflush(stdout);
    return app.exec();
}
