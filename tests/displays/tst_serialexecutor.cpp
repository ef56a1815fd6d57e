/*
 * Checks that SerialExecutor runs queued calls one at a time, in order and on one thread other
 * than the waiting one, and that exceptions pass through the QFuture. The queued lambdas refer to
 * locals of the test, so their futures are waited for before those locals go.
 */
#include "displays/SerialExecutor.h"

#include "displays/DDCControlling.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

class tst_SerialExecutor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Waiting on a queued call's future must not run that call on the waiting thread while an earlier
    // one is still running.
    void waitingDoesNotRunACallBesideAnother()
    {
        SerialExecutor executor;
        QSemaphore gate;
        std::atomic<bool> firstDone = false;
        QFuture<void> first = executor.run([&] {
            gate.acquire();
            firstDone = true;
        });
        QFuture<std::pair<QThread *, bool>> second
            = executor.run([&] { return std::pair(QThread::currentThread(), firstDone.load()); });

        // The test's thread is blocked in second.result(), so another thread has to open the gate.
        std::thread opener([&] {
            QThread::msleep(100);
            gate.release();
        });
        const auto [thread, afterFirst] = second.result();
        // Joined before the checks, as a failed check returns and destroying a joinable
        // std::thread terminates the program.
        opener.join();
        first.waitForFinished();

        QVERIFY(thread != QThread::currentThread());
        QVERIFY(afterFirst);
    }

    void callsRunInOrderOnOneThread()
    {
        SerialExecutor executor;
        QList<QFuture<QThread *>> futures;
        QList<int> order;
        for (int i = 0; i < 5; ++i)
            futures.append(executor.run([&order, i] {
                order.append(i);
                return QThread::currentThread();
            }));
        QThread *const first = futures.front().result();
        for (auto &future : futures)
            QCOMPARE(future.result(), first);
        // Read without a lock, which is sound only after all five futures have finished.
        QCOMPARE(order, QList<int>({0, 1, 2, 3, 4}));
    }

    void errorsKeepTheirType()
    {
        SerialExecutor executor;
        QFuture<int> future = executor.run([]() -> int { throw DDCError::unsupported(); });
        try {
            future.waitForFinished();
            QFAIL("no error");
        } catch (const DDCError &error) {
            QCOMPARE(error.kind(), DDCError::Kind::unsupported);
        }
    }
};

QTEST_GUILESS_MAIN(tst_SerialExecutor)
#include "tst_serialexecutor.moc"
