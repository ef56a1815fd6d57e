#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>

#include <memory>
#include <optional>

class QSocketNotifier;

// One device event as the kernel sends it: "change@/devices/...\0ACTION=change\0SUBSYSTEM=drm\0...".
struct Uevent {
    QByteArray action; // add, remove, change, ...
    QByteArray devicePath; // under /sys, as DEVPATH gives it
    QByteArray subsystem;

    // Nothing for a message that is not a kernel uevent (a udev daemon's, or a broken one).
    static std::optional<Uevent> parse(const QByteArray &message);
};

// The kernel's device events of some subsystems, read from its netlink socket as they come: woken by
// the socket, never by a timer, and needing no udev daemon. The kernel sends every subsystem's events
// to every listener, so an unrelated one still wakes the process, but only to be dropped here.
// Main thread only.
class KernelUevents : public QObject {
    Q_OBJECT

public:
    explicit KernelUevents(QByteArrayList subsystems, QObject *parent = nullptr);
    ~KernelUevents() override;

    // False when the socket could not be opened (no netlink, or no events in this network namespace).
    bool isListening() const { return m_socket >= 0; }

Q_SIGNALS:
    // An event of one of the subsystems. After lost events (the socket's buffer ran over) one event
    // per subsystem, with an empty action and path, stands for what may have been lost.
    void received(const Uevent &event);

private:
    void readAll();

    QByteArrayList m_subsystems;
    int m_socket = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
