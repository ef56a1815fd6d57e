#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>

class AppModel;
class SystemEvents;

// Keeps the model in step with what changes outside it: a display plugged or unplugged refreshes the
// list, a wake reads the monitors again once they have woken too, and, while "Follow changes made outside Lumivale" is
// on, a change of the built-in panel's brightness is taken as a move of its slider. The model's own writes, which the
// panel reports like any other change, are told apart by value and time and dropped. Main thread only.
class OutsideChangeFollower : public QObject {
    Q_OBJECT

public:
    OutsideChangeFollower(AppModel &model, SystemEvents &events, QObject *parent = nullptr);

    // The displays may have changed (a plug event, a screen added or removed): the list is compared
    // with the online displays at once and once more a little later, when a desktop that lights a new
    // output up only after the plug event has done so.
    void displaysMayHaveChanged();

    // How long after sending a value the panel's report of it counts as our own write.
    static constexpr std::chrono::milliseconds echoWindow{2000};
    // When the list is compared after a plug event: once the kernel has told, and once the desktop
    // has had time to turn the new output on (the connector is "enabled" only then).
    static constexpr std::chrono::milliseconds firstLook{100};
    static constexpr std::chrono::milliseconds secondLook{1500};
    // Monitors answer DDC/CI a moment after the machine wakes; read at once, they would show as failed.
    static constexpr std::chrono::milliseconds wakeSettle{3000};

private:
    struct Written {
        double value;
        QDeadlineTimer until;
    };

    void updateWatch();
    void noteWrite(const QString &id, double value);
    void builtInChanged(quint32 displayID, double percent, double step);

    AppModel &m_model;
    SystemEvents &m_events;
    // Recent writes per display id, the oldest first; those past their window are dropped as met.
    QHash<QString, QList<Written>> m_written;
    QTimer m_firstLook;
    QTimer m_secondLook;
    QTimer m_afterWake;
};
