#pragma once

#include <QAbstractNativeEventFilter>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>

// Whether the desktop has a tray for the icon yet, and the moment one appears: a StatusNotifier
// host (org.kde.StatusNotifierWatcher on the session bus, with a host registered) or, under X11,
// an XEmbed tray (the _NET_SYSTEM_TRAY_S0 selection has an owner). Asked before anything touches
// QSystemTrayIcon: Qt 6.4 and 6.8 look for the StatusNotifier host once per process and keep the
// answer, so an application that asks Qt before the host runs never gets a StatusNotifier icon.
// Linux only; main thread only.
class TrayHostWatcher : public QObject, private QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit TrayHostWatcher(QDBusConnection bus, QObject *parent = nullptr);

    bool trayPresent() const;
    // Emits trayAppeared once a StatusNotifier host is registered or, under X11, once a tray takes
    // the selection (it announces itself with a MANAGER message to the root window).
    void watch();
    ~TrayHostWatcher() override;

Q_SIGNALS:
    void trayAppeared();

private Q_SLOTS:
    void check();

private:
    bool statusNotifierHost() const;
    static bool x11Tray();
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    QDBusConnection m_bus;
    QDBusServiceWatcher m_watcher;
    bool m_announced = false;
    quint32 m_manager = 0; // the MANAGER atom, once X11 is watched
};
