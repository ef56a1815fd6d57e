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
        std::function<void()> call = Call<std::decay_t<Function>, Result>{
            {}, this, ThreadHandoff::keyOf(future), std::move(promise), std::forward<Function>(function)};
        // The pool's thread reads the call before anything else; the address of its mark it knows
        // without reading anything this thread wrote. The call is on the heap, so moves keep it there.
        ThreadHandoff::release(&call.target<Call<std::decay_t<Function>, Result>>()->mark);
        m_pool.start(std::move(call));
        return future;
    }

private:
    template <typename Function, typename Result> struct Call {
        char mark;
        SerialExecutor *executor;
        const void *futureKey;
        std::shared_ptr<QPromise<Result>> promise;
        Function function;

        void operator()()
        {
            ThreadHandoff::acquire(&mark);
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
            // For whoever sees the future finish, and for the executor's end.
            ThreadHandoff::release(futureKey);
            ThreadHandoff::release(executor);
            promise->finish();
        }
    };

    QThreadPool m_pool;
};
