#pragma once

#include "displays/DDCControlling.h"
#include "displays/ThreadHandoff.h"

#include <QFuture>
#include <QString>
#include <QTest>

#include <optional>

// How a back-end call ended: its value, or the text of the error it failed with. Waits while running
// the event loop, so that services living on the test's thread can answer.
struct Outcome {
    std::optional<double> value; // reads only
    bool succeeded = false;
    QString error;
    std::optional<DDCError::Kind> kind; // when it failed with a DDCError rather than another BackendError
};

template <typename T> Outcome outcomeOf(QFuture<T> future)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 60'000))
        qFatal("a back-end call did not finish within a minute");
    ThreadHandoff::received(future);
    Outcome outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            future.waitForFinished();
        } else {
            outcome.value = future.result();
        }
        outcome.succeeded = true;
    } catch (const DDCError &error) {
        outcome.error = error.description();
        outcome.kind = error.kind();
    } catch (const BackendError &error) {
        outcome.error = error.description();
    }
    return outcome;
}
