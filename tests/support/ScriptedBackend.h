#pragma once

#include "displays/DDCControlling.h"
#include "displays/SerialExecutor.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPromise>
#include <QtCore/qtestsupport_core.h>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

// How a scripted call ends: with a value (reads), with a DDCError::commandFailed of a text (or a
// std::runtime_error, which is no BackendError), or only when the test releases it.
struct Answer {
    double value = 0;
    std::optional<QString> failure;
    bool held = false;
    bool foreign = false;

    static Answer succeed(double value = 0) { return {value, std::nullopt, false, false}; }
    static Answer fail(QString description) { return {0, std::move(description), false, false}; }
    static Answer failForeign(QString what) { return {0, std::move(what), false, true}; }
    static Answer hold() { return {0, std::nullopt, true, false}; }

    [[noreturn]] void raise() const
    {
        if (foreign)
            throw std::runtime_error(failure->toStdString());
        throw DDCError::commandFailed(*failure);
    }
};

// What raise() throws, for a promise to carry.
inline std::exception_ptr exceptionOf(const Answer &answer)
{
    try {
        answer.raise();
    } catch (...) {
        return std::current_exception();
    }
}

// A back-end that answers as the caller scripted it, per display, and records every call. Answers that
// are not held come from a real serial executor thread, as a real back-end's do, or with
// Pace::atOnce already finished when the call returns, as from a back-end that costs nothing (for
// benchmarks and pictures, where the thread's hand-off would only add its own time).
class ScriptedBackend final : public DDCControlling {
public:
    enum class Pace { onItsThread, atOnce };

    struct Call {
        bool isWrite = false;
        quint32 displayID = 0;
        double value = 0; // writes only
        qint64 atNanoseconds = 0; // on the clock given at construction, else from the construction
    };

    explicit ScriptedBackend(const QElapsedTimer &clock, Pace pace = Pace::onItsThread)
        : m_clock(clock)
        , m_pace(pace)
    {
    }
    // Calls timed from the back-end's construction.
    explicit ScriptedBackend(Pace pace = Pace::onItsThread)
        : ScriptedBackend(m_ownClock, pace)
    {
        m_ownClock.start();
    }

    // Answers for the display's later reads or writes. Unscripted reads give 50, writes succeed.
    void answerReads(quint32 displayID, Answer answer) { m_reads.insert(displayID, answer); }
    void answerWrites(quint32 displayID, Answer answer) { m_writes.insert(displayID, answer); }

    QList<Call> calls() const { return m_calls; }
    QList<Call> reads() const { return only(false); }
    QList<Call> writes() const { return only(true); }

    int heldReads() const { return int(m_heldReads.size()); }
    int heldWrites() const { return int(m_heldWrites.size()); }

    // Ends the oldest held read or write as the answer says.
    void releaseRead(Answer answer)
    {
        std::shared_ptr<QPromise<double>> promise = m_heldReads.takeFirst();
        if (answer.failure)
            promise->setException(exceptionOf(answer));
        else
            promise->addResult(answer.value);
        promise->finish();
    }
    void releaseWrite(Answer answer)
    {
        std::shared_ptr<QPromise<void>> promise = m_heldWrites.takeFirst();
        if (answer.failure)
            promise->setException(exceptionOf(answer));
        promise->finish();
    }

    // Forgets the calls recorded so far.
    void clearCalls() { m_calls.clear(); }

    // Ends every held call without an answer, as a cancelled call ends.
    void releaseAllHeld()
    {
        for (auto &promise : std::exchange(m_heldReads, {}))
            promise->finish();
        for (auto &promise : std::exchange(m_heldWrites, {}))
            promise->finish();
    }

    QFuture<double> readBrightness(quint32 displayID) override
    {
        m_calls.append({false, displayID, 0, m_clock.nsecsElapsed()});
        const Answer answer = m_reads.value(displayID, Answer::succeed(50));
        if (answer.held)
            return hold(m_heldReads);
        if (m_pace == Pace::atOnce)
            return finished<double>(answer);
        return m_executor.run([answer] {
            if (answer.failure)
                answer.raise();
            return answer.value;
        });
    }

    QFuture<void> setBrightness(double value, quint32 displayID) override
    {
        m_calls.append({true, displayID, value, m_clock.nsecsElapsed()});
        const Answer answer = m_writes.value(displayID, Answer::succeed());
        if (answer.held)
            return hold(m_heldWrites);
        if (m_pace == Pace::atOnce)
            return finished<void>(answer);
        return m_executor.run([answer] {
            if (answer.failure)
                answer.raise();
        });
    }

    // For a rig's end, after the model is gone: ends what is held and lets the calls and writes
    // still under way finish, so that nothing they hold is left behind when the test ends.
    static void letEverythingEnd(std::initializer_list<std::shared_ptr<ScriptedBackend> *> backends)
    {
        for (std::shared_ptr<ScriptedBackend> *backend : backends)
            (*backend)->releaseAllHeld();
        const bool ended = QTest::qWaitFor(
            [&] {
                return std::all_of(
                    backends.begin(), backends.end(), [](auto *backend) { return backend->use_count() == 1; });
            },
            30'000);
        if (!ended)
            qWarning("back-end calls were still under way when the test ended");
    }

private:
    template <typename T> static QFuture<T> finished(const Answer &answer)
    {
        QPromise<T> promise;
        promise.start();
        if (answer.failure)
            promise.setException(exceptionOf(answer));
        else if constexpr (!std::is_void_v<T>)
            promise.addResult(answer.value);
        promise.finish();
        return promise.future();
    }

    template <typename T> static QFuture<T> hold(QList<std::shared_ptr<QPromise<T>>> &held)
    {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        held.append(promise);
        return promise->future();
    }

    QList<Call> only(bool writes) const
    {
        QList<Call> result;
        for (const Call &call : m_calls) {
            if (call.isWrite == writes)
                result.append(call);
        }
        return result;
    }

    QElapsedTimer m_ownClock; // before m_clock, which may refer to it
    const QElapsedTimer &m_clock;
    Pace m_pace;
    QHash<quint32, Answer> m_reads;
    QHash<quint32, Answer> m_writes;
    QList<Call> m_calls;
    QList<std::shared_ptr<QPromise<double>>> m_heldReads;
    QList<std::shared_ptr<QPromise<void>>> m_heldWrites;
    // Last, so that it waits for its calls before the scripts they read are gone.
    SerialExecutor m_executor;
};
