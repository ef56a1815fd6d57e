#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class DDCControlling;

// The hardware writes of one display: at most one call running and one target waiting, the latest
// target replacing the one that waits. A target rests `rest` before it is sent while nothing runs; one
// that comes while a call runs is sent as soon as that call ends, so a key press or a wheel step goes
// out after the write under way rather than after every value before it. A target equal to the value
// the monitor last confirmed is not sent. A failed call is not repeated: the next target tries again.
// Main thread only. Owns itself: it deletes itself once nothing rests, runs or waits, and it holds its
// back-end until then, so that it outlives whoever made it.
class WriteChannel : public QObject {
    Q_OBJECT

public:
    // confirmed: what the monitor is known to show, if anything.
    WriteChannel(std::shared_ptr<DDCControlling> backend, quint32 displayID, std::optional<double> confirmed,
        std::chrono::milliseconds rest);

    // The display's new target.
    void setTarget(double value);
    // Ends the rest of a resting target at once: for the end of the process.
    void sendNow();

Q_SIGNALS:
    // value goes to the back-end now.
    void sending(double value);
    void written(double value);
    void failed(double value, const QString &description);
    // Nothing rests, runs or waits any more; the channel is deleted after this.
    void settled();

private:
    void send(double value);
    void finished(double value, const std::optional<QString> &error);
    void settleIfIdle();

    std::shared_ptr<DDCControlling> m_backend;
    const quint32 m_displayID;
    std::optional<double> m_confirmed;
    std::optional<double> m_next; // resting (the timer runs) or waiting for the running call
    bool m_running = false;
    bool m_settled = false;
    QTimer m_rest;
};
