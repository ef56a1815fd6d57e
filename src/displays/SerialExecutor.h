#pragma once

#include "displays/ThreadHandoff.h"

#include <QException>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

// Runs submitted calls one at a time, in order, on one thread it owns. The destructor waits for
// queued calls, so the last owner must not be one of them.
class SerialExecutor {
public:
    SerialExecutor();
    ~SerialExecutor();

    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    // The call's result, or the exception it threw (a BackendError keeps its type), arrives through
    // the future. The future is fed by a promise rather than by QtConcurrent::run: waiting on a
    // QtConcurrent future takes a queued call off the pool and runs it on the waiting thread, beside
    // the call that is running.
    template <typename Function> auto run(Function &&function)
    {
        using Result = std::invoke_result_t<std::decay_t<Function> &>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        std::function<void()> call = [promise, function = std::forward<Function>(function)]() mutable {
            ThreadHandoff::acquire();
            try {
                if constexpr (std::is_void_v<Result>)
                    function();
                else
                    promise->addResult(function());
            } catch (const QException &error) {
                promise->setException(error);
            } catch (...) {
                promise->setException(std::current_exception());
            }
            ThreadHandoff::release();
            promise->finish();
        };
        // After the call is built, since the pool's thread reads it before anything else.
        ThreadHandoff::release();
        m_pool.start(std::move(call));
        return future;
    }

private:
    QThreadPool m_pool;
};
