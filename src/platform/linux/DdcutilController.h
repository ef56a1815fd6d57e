#pragma once

#include "displays/DDCControlling.h"
#include "displays/SerialExecutor.h"
#include "displays/ToolProcess.h"
#include "platform/linux/DdcutilOutput.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// External monitors over DDC/CI through the ddcutil command-line tool. The display number names a DRM
// connector (DrmConnector); the connector's I2C bus is passed as --bus N on every call, since ddcutil's
// own detection costs seconds. One child at a time, on this object's own thread, each bounded by
// a time limit (toolTimeout unless told otherwise). ddcutil runs with the application's environment, so the user's
// ddcutilrc applies. The first call asks ddcutil its version, which decides the options of every
// later call (options()).
class DdcutilController final : public DDCControlling {
public:
    // executable: the ddcutil to run, or nothing when it was not found (every call then fails with the
    // install hint). drmRoot: the DRM class folder the connectors are looked up in.
    explicit DdcutilController(std::optional<QString> executable, QString drmRoot = QStringLiteral("/sys/class/drm"),
        std::chrono::milliseconds timeout = toolTimeout);

    // The first of candidates that is an executable file. Called once, at start-up.
    static std::optional<QString> findExecutable(const QStringList &candidates);
    // The N of the display's /dev/i2c-N, from its DRM connector under drmRoot; nothing when it has no bus.
    static std::optional<QString> i2cBusOf(quint32 displayID, const QString &drmRoot);

    QFuture<double> readBrightness(quint32 displayID) override;
    QFuture<void> setBrightness(double value, quint32 displayID) override;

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

    // Executor thread only. Each throws a DDCError on failure.
    QString busFor(quint32 displayID) const;
    // Asks `ddcutil --version` on the first call, then keeps the answer.
    const Options &options();
    ToolRun runOnce(const QString &bus, const QStringList &command);
    // ddcutil --bus <bus> --maxtries ... <options> <command>: its standard output.
    QString run(const QString &bus, const QStringList &command);
    // getvcp 10; unsupported when the monitor offers no brightness or a maximum of 0.
    VcpValue readValue(const QString &bus);
    double read(quint32 displayID);
    void write(double value, quint32 displayID);

    const std::optional<QString> m_executable;
    const QString m_drmRoot;
    const std::chrono::milliseconds m_timeout;
    std::optional<Options> m_options;
    // The last maximum read per display, touched only on the executor thread; dropped on any failure.
    QHash<quint32, quint32> m_maximum;
    SerialExecutor m_executor;
};
