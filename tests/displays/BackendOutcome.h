#pragma once

#include "displays/DDCControlling.h"

#include <QFuture>
#include <QString>

#include <optional>

// How one back-end call ended, waited for on the calling thread.
struct BackendOutcome {
    std::optional<double> value; // a read's result
    bool succeeded = false;
    bool isDDCError = false; // a DDCError rather than a plain BackendError
    DDCError::Kind kind = DDCError::Kind::commandFailed; // when isDDCError
    QString description;
};

template <typename T> BackendOutcome outcomeOf(QFuture<T> future)
{
    BackendOutcome outcome;
    try {
        if constexpr (std::is_void_v<T>)
            future.waitForFinished();
        else
            outcome.value = future.result();
        outcome.succeeded = true;
    } catch (const DDCError &error) {
        outcome.isDDCError = true;
        outcome.kind = error.kind();
        outcome.description = error.description();
    } catch (const BackendError &error) {
        outcome.description = error.description();
    }
    return outcome;
}
