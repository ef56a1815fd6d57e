#pragma once

#include "displays/DDCControlling.h"
#include "displays/SerialExecutor.h"
#include "displays/ToolProcess.h"
#include "platform/linux/DdcutilOutput.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <QMutex>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

// External monitors over DDC/CI through the ddcutil command-line tool. The display number names a DRM
// connector (DrmConnector); the connector's I2C bus is passed as --bus N on every call, since ddcutil's
// own detection costs seconds. Each bus (each /dev/i2c-N) has a serial queue and a thread of its own:
// calls for one monitor run one after another, monitors on other buses at the same time, so a monitor
// that does not answer holds only its own bus. Every child is bounded by a time limit (toolTimeout
// unless told otherwise). ddcutil runs with the application's environment, so the user's ddcutilrc
// applies. The first call asks ddcutil its version, which decides the options of every later call
// (options()). The public operations are called on one thread.
class DdcutilController final : public DDCControlling {
public:
    // executable: the ddcutil to run, or nothing when it was not found (every call then fails with the
    // install hint). drmRoot: the DRM class folder the connectors are looked up in.
    explicit DdcutilController(std::optional<QString> executable, QString drmRoot = QStringLiteral("/sys/class/drm"),
        std::chrono::milliseconds timeout = toolTimeout);
    ~DdcutilController() override;

    // The first of candidates that is an executable file. Called once, at start-up.
    static std::optional<QString> findExecutable(const QStringList &candidates);
    // The N of the display's /dev/i2c-N, from its DRM connector under drmRoot; nothing when it has no bus.
    static std::optional<QString> i2cBusOf(quint32 displayID, const QString &drmRoot);

    QFuture<double> readBrightness(quint32 displayID) override;
    QFuture<void> setBrightness(double value, quint32 displayID) override;
    void stop() override;

    // The --maxtries of every call: tries of a write, of a write and its reply, of a multi-part exchange.
    static inline const QString maxTries = QStringLiteral("3,3,3");
    // Runs of one call in all when ddcutil 2.x gave up on an I/O error of the exchange.
    static constexpr int exchangeRuns = 3;

private:
    // What the installed ddcutil is given and left to do, from its version.
    struct Options {
        QStringList arguments; // after --bus and --maxtries, before the command
        bool retriesExchangeErrors = false; // runs a getvcp again after an I/O error (exchangeRuns in all)
        bool readsBack = false; // setvcp does not verify: the write reads the value back itself
    };

    // The display's bus, looked up in sysfs on the caller's thread and kept once found (a connector's
    // bus is its hardware's); nothing when there is none.
    std::optional<QString> busOf(quint32 displayID);
    // The queue of the display's bus; displays without a bus share one, whose calls fail at once.
    SerialExecutor &queueOf(const std::optional<QString> &bus);

    // Queue threads only. Each throws a DDCError on failure.
    // Asks `ddcutil --version` on the first call, then keeps the answer.
    const Options &options();
    ToolRun runOnce(const QString &bus, const QStringList &command);
    // ddcutil --bus <bus> --maxtries ... <options> <command>: its standard output.
    QString run(const QString &bus, const QStringList &command);
    // getvcp 10; unsupported when the monitor offers no brightness or a maximum of 0.
    VcpValue readValue(const QString &bus);
    double read(quint32 displayID, const std::optional<QString> &bus);
    void write(double value, quint32 displayID, const std::optional<QString> &bus);
    std::optional<quint32> takeMaximum(quint32 displayID);
    void keepMaximum(quint32 displayID, quint32 maximum);

    const std::optional<QString> m_executable;
    const QString m_drmRoot;
    const std::chrono::milliseconds m_timeout;
    std::atomic<bool> m_stopping{false};
    QMutex m_optionsLock;
    std::optional<Options> m_options;
    // The last maximum read per display, dropped on any failure; the queues share it.
    QMutex m_maximumLock;
    QHash<quint32, quint32> m_maximum;
    QHash<quint32, QString> m_busOf; // caller's thread
    // Last, so that they are destroyed first: each waits for its queued calls, which use the fields.
    std::map<QString, std::unique_ptr<SerialExecutor>> m_queues;
};
