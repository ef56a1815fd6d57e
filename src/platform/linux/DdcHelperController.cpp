#include "platform/linux/DdcHelperController.h"

#include "calibration/Percent.h"
#include "displays/ThreadHandoff.h"
#include "displays/ToolProcess.h"
#include "platform/linux/DdcutilController.h"
#include "platform/linux/DdcutilOutput.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPromise>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <variant>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using ReadPromise = std::shared_ptr<QPromise<double>>;
using WritePromise = std::shared_ptr<QPromise<void>>;

// One answer line of the helper: "<id> ok <current> <maximum>" or "<id> fail <kind> <status> <text...>".
struct Answer {
    quint64 id = 0;
    bool ok = false;
    VcpValue value;
    QByteArray kind;
    QString text;
};

std::optional<quint64> decimal(const QByteArray &word)
{
    bool ok = false;
    const quint64 value = word.toULongLong(&ok, 10);
    return ok && !word.isEmpty() && !word.startsWith('+') && !word.startsWith('-') ? std::optional(value)
                                                                                   : std::nullopt;
}

std::optional<Answer> parseAnswer(const QByteArray &line)
{
    const QList<QByteArray> words = line.split(' ');
    if (words.size() < 2)
        return std::nullopt;
    const std::optional<quint64> id = decimal(words[0]);
    if (!id)
        return std::nullopt;
    Answer answer;
    answer.id = *id;
    if (words[1] == "ok" && words.size() == 4) {
        const std::optional<quint64> current = decimal(words[2]);
        const std::optional<quint64> maximum = decimal(words[3]);
        if (!current || !maximum || *current > 0xFFFF || *maximum > 0xFFFF)
            return std::nullopt;
        answer.ok = true;
        answer.value = VcpValue{quint32(*current), quint32(*maximum)};
        return answer;
    }
    if (words[1] == "fail" && words.size() >= 4) {
        answer.kind = words[2];
        answer.text = QString::fromUtf8(words.mid(4).join(' '));
        return answer;
    }
    return std::nullopt;
}

QString device(int bus)
{
    return QStringLiteral("/dev/i2c-%1").arg(bus);
}

QString seconds(std::chrono::milliseconds time)
{
    return QString::number(double(time.count()) / 1000.0);
}

// The helper's failure as the user reads it; the texts the ddcutil command prints where there is one.
DDCError errorOf(const Answer &answer, int bus)
{
    if (answer.kind == "unsupported")
        return DDCError::unsupported();
    if (answer.kind == "denied")
        return DDCError::commandFailed(DdcutilOutput::permissionText);
    if (answer.kind == "noi2c")
        return DDCError::commandFailed(DdcutilOutput::noI2cDevicesText);
    if (answer.kind == "nobus")
        return DDCError::commandFailed(DdcutilOutput::missingBusText(QString::number(bus)));
    if (answer.kind == "nomonitor")
        return DDCError::commandFailed(
            QCoreApplication::translate("DdcHelperController", "No monitor detected on bus %1").arg(device(bus)));
    if (answer.kind == "verify")
        return DDCError::commandFailed(DdcutilOutput::notTakenText);
    if (answer.kind == "noanswer")
        return DDCError::commandFailed(DdcutilOutput::noAnswerText);
    return DDCError::commandFailed(toolMessage(answer.text));
}

DDCError timedOut(int bus, std::chrono::milliseconds timeout)
{
    // One second (the tests' bound) reads in the singular; the calls' own bound is 3 s.
    if (timeout == std::chrono::seconds(1)) {
        const QString text = QCoreApplication::translate("DdcHelperController",
            "The monitor on %1 did not answer within 1 second. Check the monitor's cable and that DDC/CI is "
            "turned on in its on-screen menu.");
        return DDCError::commandFailed(text.arg(device(bus)));
    }
    const QString text = QCoreApplication::translate("DdcHelperController",
        "The monitor on %1 did not answer within %2 seconds. Check the monitor's cable and that DDC/CI is "
        "turned on in its on-screen menu.");
    return DDCError::commandFailed(text.arg(device(bus), seconds(timeout)));
}

// Finishes promise, for ThreadSanitizer after what the call left (ThreadHandoff.h: whoever sees the future
// finish acquires its key).
template <typename T> void finish(const std::shared_ptr<QPromise<T>> &promise)
{
    ThreadHandoff::release(ThreadHandoff::keyOf(promise->future()));
    promise->finish();
}

// Gives to what from gives, once it has finished; watched from context's thread, where the answer is
// handed on (a continuation would run on the thread that finishes from, unseen by ThreadSanitizer).
template <typename T>
void forward(QObject *context, QFuture<T> from, std::shared_ptr<QPromise<T>> to, std::function<void()> then = {})
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, to, then] {
        QFuture<T> done = watcher->future();
        ThreadHandoff::received(done);
        try {
            if constexpr (std::is_void_v<T>)
                done.waitForFinished();
            else
                to->addResult(done.result());
        } catch (const QException &error) {
            to->setException(error);
        } catch (...) {
            to->setException(std::current_exception());
        }
        finish(to);
        watcher->deleteLater();
        if (then)
            then();
    });
    watcher->setFuture(from);
}

template <typename T> void fail(const std::shared_ptr<QPromise<T>> &promise, const DDCError &error)
{
    promise->setException(error);
    finish(promise);
}

} // namespace

// Everything here runs on the channel's own thread.
class DdcHelperController::Channel : public QObject {
public:
    Channel(Command helper, std::shared_ptr<DDCControlling> fallback, QString drmRoot,
        std::chrono::milliseconds requestTimeout, std::chrono::milliseconds startTimeout, std::shared_ptr<State> state)
        : m_helper(std::move(helper))
        , m_fallback(std::move(fallback))
        , m_drmRoot(std::move(drmRoot))
        , m_requestTimeout(requestTimeout)
        , m_startTimeout(startTimeout)
        , m_state(std::move(state))
    {
        m_timer->setInterval(std::chrono::milliseconds(50));
        connect(m_timer, &QTimer::timeout, this, [this] { checkDeadlines(); });
    }

    ~Channel() override
    {
        for (const Bus &bus : std::as_const(m_buses)) {
            if (bus.lockFile >= 0)
                ::close(bus.lockFile);
        }
    }

    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    // Runs task on the channel's thread. The tasks wait in a list of their own, under a lock the thread
    // sanitizer sees (it cannot see those inside Qt), and an event wakes the thread for them.
    void post(std::function<void()> task)
    {
        {
            const std::lock_guard lock(m_inboxLock);
            m_inbox.push_back(std::move(task));
        }
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }

    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        std::vector<std::function<void()>> tasks;
        {
            const std::lock_guard lock(m_inboxLock);
            tasks.swap(m_inbox);
        }
        for (const std::function<void()> &task : tasks)
            task();
        return true;
    }

    void read(quint32 displayID, ReadPromise promise)
    {
        submit(Call{displayID, std::nullopt, std::move(promise), std::nullopt, 0});
    }

    void write(double value, quint32 displayID, WritePromise promise)
    {
        submit(Call{displayID, value, std::move(promise), std::nullopt, 0});
    }

    // Sends what is waiting as the answers come, within shutdownBudget; then the end of its input makes
    // the helper finish and exit. What is still unanswered fails.
    void shutDown()
    {
        // The helper's answers, the command's results and the timer that retries a bus's lock arrive as
        // events of this thread.
        m_draining = true;
        m_timer->start();
        const QDeadlineTimer budget(shutdownBudget);
        while ((hasCalls() || hasCommandRunning()) && !budget.hasExpired())
            thread()->eventDispatcher()->processEvents(QEventLoop::WaitForMoreEvents);
        m_timer->stop();
        m_closing = true;
        if (QProcess *process = m_process) {
            process->closeWriteChannel();
            if (!process->waitForFinished(int(std::clamp<qint64>(budget.remainingTime(), 1, 500)))) {
                process->kill();
                process->waitForFinished(1000);
            }
        }
        failAll(QCoreApplication::translate("DdcHelperController", "Lumivale quit before the monitor answered."));
        m_state->processId.store(0);
    }

private:
    struct Call {
        quint32 displayID = 0;
        std::optional<double> percent; // a write; a read without
        std::variant<ReadPromise, WritePromise> promise;
        std::optional<quint32> raw; // a write once its maximum is known
        int sends = 0; // helpers it was sent to that died before answering
        bool askedAfresh = false; // sent again to a new helper, which found the displays anew
    };

    struct Bus {
        std::deque<Call> calls; // the first is the one sent to the helper, while running
        bool running = false;
        bool viaCommand = false; // what runs is the command's, and no longer in calls
        quint64 id = 0;
        QDeadlineTimer deadline;
        int lockFile = -1; // shared with the helper, held while the command runs
        QDeadlineTimer lockDeadline = QDeadlineTimer(QDeadlineTimer::Forever); // of the first call, waiting
    };

    void finishWith(Call &call, const DDCError &error)
    {
        m_maximum.remove(call.displayID);
        std::visit([&](auto &promise) { fail(promise, error); }, call.promise);
    }

    void toFallback(Call &call)
    {
        if (call.percent)
            forward(
                this, m_fallback->setBrightness(*call.percent, call.displayID), std::get<WritePromise>(call.promise));
        else
            forward(this, m_fallback->readBrightness(call.displayID), std::get<ReadPromise>(call.promise));
    }

public:
    // The end of the process: nothing more is sent, nothing more is waited for.
    void stopNow()
    {
        m_closing = true;
        m_timer->stop();
        m_fallback->stop();
        if (QProcess *process = m_process) {
            process->kill();
            process->waitForFinished(1000);
        }
        failAll(QCoreApplication::translate("DdcHelperController", "Lumivale quit before the monitor answered."));
    }

private:
    void failAll(const QString &why)
    {
        for (Bus &bus : m_buses) {
            for (Call &call : bus.calls)
                finishWith(call, DDCError::commandFailed(why));
            bus.calls.clear();
            if (!bus.viaCommand)
                bus.running = false; // the command's call ends by itself
        }
    }

    void submit(Call call)
    {
        if (m_state->stopped.load()) {
            finishWith(call,
                DDCError::commandFailed(QCoreApplication::translate("DdcHelperController", "Lumivale is quitting.")));
            return;
        }
        if (m_state->fallback.load()) {
            toFallback(call);
            return;
        }
        const std::optional<QString> name = DdcutilController::i2cBusOf(call.displayID, m_drmRoot);
        bool ok = false;
        const int bus = name ? name->toInt(&ok) : 0;
        if (!ok) {
            finishWith(call, DDCError::commandFailed(DdcutilOutput::noBusText));
            return;
        }
        if (call.percent) {
            if (const auto maximum = m_maximum.constFind(call.displayID); maximum != m_maximum.cend())
                call.raw = rawOf(*call.percent, *maximum);
        }
        m_buses[bus].calls.push_back(std::move(call));
        pump(bus);
    }

    static quint32 rawOf(double percent, quint32 maximum)
    {
        return quint32(std::llround(double(maximum) * limitedToPercent(percent) / 100.0));
    }

    bool hasCalls() const
    {
        return std::any_of(m_buses.cbegin(), m_buses.cend(), [](const Bus &bus) { return !bus.calls.empty(); });
    }

    void start()
    {
        m_process = new QProcess(this);
        m_ready = false;
        m_buffer.clear();
        // The helper's standard output is the protocol; what libddcutil says on standard error is its own.
        m_process->setStandardErrorFile(QProcess::nullDevice());
        if (m_locks.isValid()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("LUMIVALE_DDC_LOCKS"), m_locks.path());
            m_process->setProcessEnvironment(environment);
        }
        QProcess *process = m_process;
        connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
            if (process == m_process)
                readAnswers();
        });
        connect(process, &QProcess::finished, this, [this, process] {
            if (process == m_process)
                ended();
        });
        connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
            if (process == m_process && error == QProcess::FailedToStart)
                ended();
        });
        m_startDeadline = QDeadlineTimer(m_startTimeout);
        m_startTimedOut = false;
        m_state->starts.fetch_add(1);
        m_process->start(m_helper.program, m_helper.arguments);
        m_state->processId.store(m_process->processId());
        m_timer->start();
    }

    // The helper is gone, by itself or killed: what it was sent goes to the next one, once.
    void ended()
    {
        QProcess *process = m_process;
        m_process = nullptr;
        m_state->processId.store(0);
        process->disconnect(this);
        process->deleteLater();
        const bool wasReady = m_ready;
        m_ready = false;
        m_state->ready.store(false);
        m_killing = false;
        m_restartWanted = false; // the next helper finds the displays anew
        if (m_closing)
            return;
        // One that took too long to find the displays was held by a monitor, and can run here.
        if (!wasReady && !m_startTimedOut && ++m_startFailures >= maxStartFailures) {
            // It cannot run here (no libddcutil, say): the ddcutil command does the work.
            m_state->fallback.store(true);
            m_timer->stop();
            for (Bus &bus : m_buses) {
                for (Call &call : bus.calls)
                    toFallback(call);
                bus.calls.clear();
                bus.running = false;
            }
            return;
        }
        for (auto bus = m_buses.begin(); bus != m_buses.end(); ++bus) {
            if (!bus->running || bus->viaCommand)
                continue;
            bus->running = false;
            if (++bus->calls.front().sends >= 2) {
                finishWith(bus->calls.front(),
                    DDCError::commandFailed(
                        QStringLiteral("lumivale-ddc, which talks to the monitors, stopped unexpectedly twice.")));
                bus->calls.pop_front();
            }
        }
        // One that ended before it was ready is tried again at once, until it is clear that it cannot run.
        if (hasCalls() || (!wasReady && !m_startTimedOut)) {
            start();
            pumpAll(); // to the command until the new helper is ready
        }
    }

    void pumpAll()
    {
        for (auto bus = m_buses.begin(); bus != m_buses.end(); ++bus)
            pump(bus.key());
    }

    void pump(int number)
    {
        if (m_restartWanted) {
            restartWhenIdle();
            return;
        }
        Bus &bus = m_buses[number];
        if (bus.running || bus.calls.empty())
            return;
        if (!m_process && !m_draining)
            start();
        if (!m_ready || m_killing) {
            // Until the helper has found the displays (1.4 takes 250 ms a monitor; one that hangs holds
            // it), the command does the calls, each bus's in turn with the helper's use of it. A call
            // that asked for a new look at the displays waits for the helper that takes it.
            if (!bus.calls.front().askedAfresh)
                toCommand(number);
            return;
        }
        bus.lockDeadline = QDeadlineTimer(QDeadlineTimer::Forever); // it waits for the bus no longer
        const Call &call = bus.calls.front();
        bus.id = m_nextId++;
        const QByteArray line = call.raw
            ? QByteArray::number(bus.id) + " set " + QByteArray::number(number) + ' ' + QByteArray::number(*call.raw)
            : QByteArray::number(bus.id) + " get " + QByteArray::number(number);
        m_process->write(line + '\n');
        bus.running = true;
        bus.deadline = QDeadlineTimer(m_requestTimeout);
    }

    enum class Lock { held, helpers, none };

    // The bus's lock, shared with the helper, whose library holds it while it uses the bus. Without a
    // lock file the two cannot share the bus, and the call waits for the helper.
    Lock lockBus(int number)
    {
        Bus &bus = m_buses[number];
        if (bus.lockFile < 0 && m_locks.isValid())
            bus.lockFile = ::open(QFile::encodeName(m_locks.filePath(QStringLiteral("i2c-%1").arg(number))).constData(),
                O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (bus.lockFile < 0)
            return Lock::none;
        return ::flock(bus.lockFile, LOCK_EX | LOCK_NB) == 0 ? Lock::held : Lock::helpers;
    }

    void unlockBus(int number)
    {
        const Bus &bus = m_buses[number];
        if (bus.lockFile >= 0)
            ::flock(bus.lockFile, LOCK_UN);
    }

    void toCommand(int number)
    {
        const Lock lock = lockBus(number);
        Bus &waiting = m_buses[number];
        if (lock == Lock::none)
            return;
        if (lock == Lock::helpers) {
            // Tried again at each tick of the timer, within the time a call may take.
            if (waiting.lockDeadline.isForever())
                waiting.lockDeadline = QDeadlineTimer(m_requestTimeout);
            return;
        }
        waiting.lockDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
        m_throughCommand.insert(waiting.calls.front().displayID);
        Call call = std::move(waiting.calls.front());
        waiting.calls.pop_front();
        waiting.running = true;
        waiting.viaCommand = true;
        const auto done = [this, number] {
            unlockBus(number);
            Bus &bus = m_buses[number];
            bus.running = false;
            bus.viaCommand = false;
            pump(number);
        };
        if (call.percent) {
            forward(this, m_fallback->setBrightness(*call.percent, call.displayID),
                std::get<WritePromise>(call.promise), done);
        } else {
            forward(this, m_fallback->readBrightness(call.displayID), std::get<ReadPromise>(call.promise), done);
        }
    }

    void readAnswers()
    {
        m_buffer += m_process->readAllStandardOutput();
        for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            if (!m_ready) {
                // Anything before this line is the library's own, printed before the helper could stop it.
                if (line.startsWith("ready")) {
                    m_ready = true;
                    m_state->ready.store(true);
                    m_startFailures = 0;
                    readMaximums();
                    pumpAll();
                }
                continue;
            }
            if (const std::optional<Answer> answer = parseAnswer(line))
                answered(*answer);
        }
    }

    void answered(const Answer &answer)
    {
        for (auto bus = m_buses.begin(); bus != m_buses.end(); ++bus) {
            if (!bus->running || bus->viaCommand || bus->id != answer.id)
                continue;
            bus->running = false;
            Call &call = bus->calls.front();
            if (!answer.ok && displayMissing(answer) && !call.askedAfresh && freshDetectionDue()) {
                // libddcutil finds the displays once, at its start: a monitor plugged in since is
                // found by the next helper. The call waits for it.
                call.askedAfresh = true;
                m_restartWanted = true;
                restartWhenIdle();
                return;
            }
            if (!answer.ok) {
                finishWith(call, errorOf(answer, bus.key()));
            } else if (!call.percent) {
                const std::optional<double> percent = DdcutilOutput::percent(answer.value);
                if (!percent) {
                    finishWith(call, DDCError::unsupported());
                } else {
                    m_maximum.insert(call.displayID, answer.value.maximum);
                    auto &promise = std::get<ReadPromise>(call.promise);
                    promise->addResult(*percent);
                    finish(promise);
                }
            } else if (!call.raw) {
                // The maximum, read first for a write.
                if (answer.value.maximum == 0) {
                    finishWith(call, DDCError::unsupported());
                } else {
                    m_maximum.insert(call.displayID, answer.value.maximum);
                    call.raw = rawOf(*call.percent, answer.value.maximum);
                    pump(bus.key());
                    return;
                }
            } else {
                m_maximum.insert(call.displayID, answer.value.maximum);
                finish(std::get<WritePromise>(call.promise));
            }
            bus->calls.pop_front();
            pump(bus.key());
            return;
        }
    }

    static bool displayMissing(const Answer &answer)
    {
        return answer.kind == "nomonitor" || answer.kind == "nobus" || answer.kind == "noi2c"
            || answer.kind == "denied";
    }

    // At most one new detection per freshDetectionInterval, so that a bus without a monitor does not
    // restart the helper at every call.
    bool freshDetectionDue()
    {
        if (m_lastFreshDetection.isValid() && !m_lastFreshDetection.hasExpired(freshDetectionInterval.count()))
            return false;
        m_lastFreshDetection.start();
        return true;
    }

    // Once the calls on the other buses have their answers, the helper goes, and the next one starts.
    void restartWhenIdle()
    {
        if (!m_process) {
            m_restartWanted = false;
            if (hasCalls())
                start();
            return;
        }
        if (hasRunning() || m_killing)
            return;
        m_restartWanted = false;
        m_killing = true;
        m_process->kill(); // ended() starts the next one
    }

    bool hasCommandRunning() const
    {
        return std::any_of(
            m_buses.cbegin(), m_buses.cend(), [](const Bus &bus) { return bus.running && bus.viaCommand; });
    }

    bool hasRunning() const
    {
        return std::any_of(
            m_buses.cbegin(), m_buses.cend(), [](const Bus &bus) { return bus.running && !bus.viaCommand; });
    }

    void checkDeadlines()
    {
        if (!m_process) {
            if (!m_draining)
                m_timer->stop();
            return;
        }
        if (!m_ready)
            retryLocks();
        bool hung = !m_ready && m_startDeadline.hasExpired();
        if (hung)
            m_startTimedOut = true;
        for (auto bus = m_buses.begin(); bus != m_buses.end(); ++bus) {
            if (!bus->running || bus->viaCommand || !bus->deadline.hasExpired())
                continue;
            // The monitor holds the helper's thread for this bus: this call fails, and the helper goes.
            bus->running = false;
            finishWith(bus->calls.front(), timedOut(bus.key(), m_requestTimeout));
            bus->calls.pop_front();
            hung = true;
        }
        if (hung && !m_killing) {
            m_killing = true;
            m_process->kill(); // ended() follows, and starts the next helper
        }
    }

    // A write through the helper needs the monitor's maximum, which the command's reads do not give: read
    // now for the displays the command drove, rather than before their next write (100 ms each).
    void readMaximums()
    {
        for (const quint32 displayID : std::as_const(m_throughCommand)) {
            if (m_maximum.contains(displayID))
                continue;
            auto unseen = std::make_shared<QPromise<double>>();
            unseen->start();
            submit(Call{displayID, std::nullopt, std::move(unseen), std::nullopt, 0});
        }
        m_throughCommand.clear();
    }

    // Calls that wait for a bus the helper's library is using: sent when it lets go, failed when that
    // takes longer than a call may.
    void retryLocks()
    {
        QList<int> waiting;
        for (auto bus = m_buses.cbegin(); bus != m_buses.cend(); ++bus) {
            if (!bus->running && !bus->calls.empty() && !bus->lockDeadline.isForever())
                waiting.append(bus.key());
        }
        for (const int number : waiting) {
            Bus &bus = m_buses[number];
            if (bus.lockDeadline.hasExpired()) {
                bus.lockDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
                finishWith(bus.calls.front(), timedOut(number, m_requestTimeout));
                bus.calls.pop_front();
            }
            pump(number);
        }
    }

    static constexpr int maxStartFailures = 3;

    const Command m_helper;
    const std::shared_ptr<DDCControlling> m_fallback;
    const QString m_drmRoot;
    const std::chrono::milliseconds m_requestTimeout;
    const std::chrono::milliseconds m_startTimeout;
    const std::shared_ptr<State> m_state;

    QProcess *m_process = nullptr;
    bool m_ready = false;
    bool m_closing = false;
    bool m_draining = false; // at the end: no new helper
    bool m_killing = false; // killed, its end not yet seen
    bool m_restartWanted = false; // for a new detection of the displays
    QElapsedTimer m_lastFreshDetection;
    static constexpr std::chrono::milliseconds freshDetectionInterval{5'000};
    int m_startFailures = 0;
    bool m_startTimedOut = false;
    // The buses' lock files (see lumivale-ddc.c), in the user's runtime folder.
    QTemporaryDir m_locks{lockFolderTemplate()};
    QByteArray m_buffer;
    quint64 m_nextId = 1;
    QDeadlineTimer m_startDeadline;
    QTimer *m_timer = new QTimer(this); // a child, so that it moves to the thread with this
    QHash<int, Bus> m_buses;

    static QString lockFolderTemplate()
    {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const QString base = !runtime.isEmpty() && QDir(runtime).exists() ? runtime : QDir::tempPath();
        return base + QStringLiteral("/lumivale-locks-XXXXXX");
    }
    // The last maximum read per display; dropped on any failure.
    QHash<quint32, quint32> m_maximum;
    QSet<quint32> m_throughCommand; // displays the command drove while no helper was ready
    std::mutex m_inboxLock;
    std::vector<std::function<void()>> m_inbox;
};

DdcHelperController::DdcHelperController(Command helper, std::shared_ptr<DDCControlling> fallback, QString drmRoot,
    std::chrono::milliseconds requestTimeout, std::chrono::milliseconds startTimeout)
    : m_fallback(std::move(fallback))
    , m_state(std::make_shared<State>())
    , m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("lumivale-ddc channel"));
    m_channel = new Channel(std::move(helper), m_fallback, std::move(drmRoot), requestTimeout, startTimeout, m_state);
    m_channel->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_channel, &QObject::deleteLater);
    m_thread->start();
}

DdcHelperController::~DdcHelperController()
{
    std::promise<void> done;
    m_channel->post([channel = m_channel, &done] {
        channel->shutDown();
        done.set_value();
    });
    done.get_future().wait();
    m_thread->quit();
    m_thread->wait();
}

void DdcHelperController::stop()
{
    m_state->stopped.store(true);
    m_channel->post([channel = m_channel] { channel->stopNow(); });
}

std::optional<QString> DdcHelperController::findExecutable(const QStringList &candidates)
{
    return firstExecutable(candidates);
}

QFuture<double> DdcHelperController::readBrightness(quint32 displayID)
{
    auto promise = std::make_shared<QPromise<double>>();
    QFuture<double> future = promise->future();
    promise->start();
    m_channel->post([channel = m_channel, displayID, promise] { channel->read(displayID, promise); });
    return future;
}

QFuture<void> DdcHelperController::setBrightness(double value, quint32 displayID)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    m_channel->post([channel = m_channel, value, displayID, promise] { channel->write(value, displayID, promise); });
    return future;
}
