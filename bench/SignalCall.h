#pragma once

#include <QObject>

#include <functional>

// Calls a function at each emission of a signal named as SIGNAL() names it: for the signals of the
// Qt Quick windows, which the probes reach without linking Qt Quick. Owned by the sender.
class SignalCall : public QObject {
    Q_OBJECT
public:
    SignalCall(
        QObject *sender, const char *signal, std::function<void()> call, Qt::ConnectionType type = Qt::AutoConnection)
        : QObject(sender)
        , m_call(std::move(call))
    {
        connect(sender, signal, this, SLOT(fire()), type);
    }

private Q_SLOTS:
    void fire() { m_call(); }

private:
    std::function<void()> m_call;
};
