#pragma once

#include "displays/DDCControlling.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class QThread;

// External monitors over DDC/CI through lumivale-ddc (helpers/lumivale-ddc), a child process that keeps
// each monitor open through libddcutil and drives every I2C bus on a thread of its own. It is started at
// the first call and kept; one call per bus is sent to it at a time, the buses side by side. A call that
// has no answer within the time limit fails, and the helper, which may be stuck in a hung monitor, is
// killed and started again for the calls of the other buses. When the helper cannot be started at all
// (no libddcutil, say), every call goes to the fallback back-end, the ddcutil command, which is then
// called on the channel's thread alone.
//
// Until a helper has found the displays (libddcutil checks every monitor first, and one that hangs holds
// it), the fallback takes the calls. A bus is then used by one of the two at a time: the helper's library
// holds a lock file per bus from its open of the bus to its close, and a call goes to the command only
// while this side holds that bus's lock; it waits for it at most the time a call may take.
//
// The helper's results become the same outcomes as the command's: unsupported when the monitor says so,
// otherwise a DDCError whose text says what happened and what to do.
class DdcHelperController final : public DDCControlling {
public:
    // How the helper is run: program with arguments, the helper's path being among them when program is
    // a launcher.
    struct Command {
        QString program;
        QStringList arguments;
    };

    // requestTimeout: how long one call may wait for its answer; startTimeout: how long the helper may
    // take to find the displays before it says it is ready.
    DdcHelperController(Command helper, std::shared_ptr<DDCControlling> fallback,
        QString drmRoot = QStringLiteral("/sys/class/drm"),
        std::chrono::milliseconds requestTimeout = defaultRequestTimeout,
        std::chrono::milliseconds startTimeout = defaultStartTimeout);
    // Lets the helper finish what it was sent (within shutdownBudget), then stops it.
    ~DdcHelperController() override;

    DdcHelperController(const DdcHelperController &) = delete;
    DdcHelperController &operator=(const DdcHelperController &) = delete;

    QFuture<double> readBrightness(quint32 displayID) override;
    QFuture<void> setBrightness(double value, quint32 displayID) override;
    // The helper is killed, what it was sent fails, and so does every later call; the fallback stops too.
    void stop() override;

    // The first of candidates that is an executable file.
    static std::optional<QString> findExecutable(const QStringList &candidates);

    // The running helper's process id, 0 when none runs; how many times it was started.
    qint64 helperProcessId() const { return m_state->processId.load(); }
    int helperStarts() const { return m_state->starts.load(); }
    // Whether calls go to the fallback because the helper could not be started.
    bool usesFallback() const { return m_state->fallback.load(); }
    // Whether a helper has found the displays and takes the calls.
    bool helperReady() const { return m_state->ready.load(); }

    // A set takes about 150 ms on the wire, three tries of an exchange about 300 ms; a monitor needing
    // more than this for one call is taken as hung.
    static constexpr std::chrono::milliseconds defaultRequestTimeout{3'000};
    // libddcutil finds every display before the helper is ready, checking them side by side (about
    // 250 ms each); a helper not ready after this is stopped and started again. The command answers
    // meanwhile.
    static constexpr std::chrono::milliseconds defaultStartTimeout{30'000};
    static constexpr std::chrono::milliseconds shutdownBudget{2'000};

    // What the channel thread shares with callers.
    struct State {
        std::atomic<qint64> processId{0};
        std::atomic<int> starts{0};
        std::atomic<bool> fallback{false};
        std::atomic<bool> ready{false};
        std::atomic<bool> stopped{false};
    };

private:
    class Channel;

    const std::shared_ptr<DDCControlling> m_fallback;
    const std::shared_ptr<State> m_state;
    std::unique_ptr<QThread> m_thread;
    Channel *m_channel = nullptr; // lives on m_thread
};
