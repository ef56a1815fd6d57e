#pragma once

#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

// The desktop's side of a StatusNotifier tray (org.kde.StatusNotifierWatcher): with it on the session
// bus, Qt finds a system tray and registers its icon there. It may serve on a thread of its own while
// a test reads its items on another (an application in the test's own process asks it blocking).
class StatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    // Offers the watcher on bus under its well-known name; false when the bus refuses.
    bool serveOn(QDBusConnection bus)
    {
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
            && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }

    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        const QMutexLocker locker(&m_lock);
        return m_items;
    }

Q_SIGNALS:
    void itemRegistered(const QString &service);

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service)
    {
        {
            const QMutexLocker locker(&m_lock);
            m_items.append(service);
        }
        Q_EMIT itemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString &) {}

private:
    mutable QMutex m_lock;
    QStringList m_items;
};
