/*
 * Runs the back-end calls of one display in turn. A target passes from setTarget through the
 * timer, or sendNow, to send; the watcher brings the outcome to finished, which sends a waiting
 * target before it reports. Timer, sendNow and finished then call settleIfIdle, which may schedule
 * the deletion.
 */
#include "model/WriteChannel.h"

#include "displays/DDCControlling.h"
#include "displays/ThreadHandoff.h"

#include <QFutureWatcher>

#include <exception>

WriteChannel::WriteChannel(std::shared_ptr<DDCControlling> backend, quint32 displayID, std::optional<double> confirmed,
    std::chrono::milliseconds rest)
    : m_backend(std::move(backend))
    , m_displayID(displayID)
    , m_confirmed(confirmed)
{
    m_rest.setSingleShot(true);
    m_rest.setTimerType(Qt::PreciseTimer);
    m_rest.setInterval(rest);
    connect(&m_rest, &QTimer::timeout, this, [this] {
        if (m_next)
            send(*std::exchange(m_next, std::nullopt));
        settleIfIdle();
    });
}

void WriteChannel::setTarget(double value)
{
    m_next = value;
    // A new target restarts a running rest, so targets in quick succession go out only once they
    // pause.
    if (!m_running)
        m_rest.start();
}

void WriteChannel::sendNow()
{
    if (m_rest.isActive()) {
        m_rest.stop();
        if (m_next)
            send(*std::exchange(m_next, std::nullopt));
        settleIfIdle();
    }
}

void WriteChannel::send(double value)
{
    if (m_confirmed == value)
        return;
    // Set before the signal, so that a receiver calling setTarget leaves a waiting target instead
    // of starting the timer.
    m_running = true;
    Q_EMIT sending(value);
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, value] {
        watcher->deleteLater();
        std::optional<QString> error;
        // After the calling thread's writes, for ThreadSanitizer (Qt's own hand-off is unseen by it).
        ThreadHandoff::received(watcher->future());
        try {
            // Rethrows the error the call finished with.
            watcher->future().waitForFinished();
            if (watcher->future().isCanceled())
                error = QString();
        } catch (const BackendError &failure) {
            error = failure.description();
        } catch (const std::exception &failure) {
            error = QString::fromUtf8(failure.what());
        } catch (...) {
            error = QString();
        }
        finished(value, error);
    });
    // Handed over after the connection is made, so that a call already finished still reaches the
    // handler.
    watcher->setFuture(m_backend->setBrightness(value, m_displayID));
}

void WriteChannel::finished(double value, const std::optional<QString> &error)
{
    m_running = false;
    // After a failure the monitor's value is unknown: with 40 confirmed and 60 failed, a new
    // target of 40 is sent, not skipped.
    if (error)
        m_confirmed.reset();
    else
        m_confirmed = value;
    // What came while the call ran goes out now; a receiver below may add a target of its own.
    if (m_next && !m_rest.isActive())
        send(*std::exchange(m_next, std::nullopt));
    if (error)
        Q_EMIT failed(value, *error);
    else
        Q_EMIT written(value);
    // Comes after the signals because a target set by a receiver must keep the channel alive.
    settleIfIdle();
}

void WriteChannel::settleIfIdle()
{
    if (m_settled || m_running || m_rest.isActive() || m_next)
        return;
    m_settled = true;
    Q_EMIT settled();
    deleteLater();
}
