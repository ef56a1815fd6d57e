#pragma once

#include "displays/ThreadHandoff.h"

#include <QException>
#include <QFuture>
#include <QPromise>
#include <QRunnable>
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
        auto *call = new Call<std::decay_t<Function>, Result>(this, std::forward<Function>(function));
        QFuture<Result> future = call->promise.future();
        call->promise.start();
        call->futureKey = ThreadHandoff::keyOf(future);
        // A runnable of our own rather than a callable: the pool then reads nothing of ours before
        // run() has taken the hand-off (Qt 6.8 wraps a callable in code of its headers, so its
        // storage is read first).
        ThreadHandoff::release(call);
        m_pool.start(call);
        return future;
    }

private:
    template <typename Function, typename Result> class Call final : public QRunnable {
    public:
        Call(SerialExecutor *executor, Function function)
            : executor(executor)
            , function(std::move(function))
        {
        }

        void run() override
        {
            ThreadHandoff::acquire(this);
            ThreadHandoff::enterCall(futureKey, executor);
            try {
                if constexpr (std::is_void_v<Result>)
                    function();
                else
                    promise.addResult(function());
            } catch (const QException &error) {
                promise.setException(error);
            } catch (...) {
                promise.setException(std::current_exception());
            }
            // For whoever sees the future finish, and for the executor's end.
            ThreadHandoff::release(futureKey);
            ThreadHandoff::release(executor);
            ThreadHandoff::enterCall(nullptr, nullptr);
            promise.finish();
        }

        SerialExecutor *const executor;
        Function function;
        QPromise<Result> promise;
        const void *futureKey = nullptr;
    };

    QThreadPool m_pool;
};
