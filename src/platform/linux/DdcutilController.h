#pragma once

#include "displays/DDCControlling.h"
#include "displays/SerialExecutor.h"
#include "displays/ToolProcess.h"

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
// applies. The public operations are called on one thread.
class DdcutilController final : public DDCControlling {
public:
    // executable: the ddcutil to run, or nothing when it was not found (every call then fails with the
    // install hint). drmRoot: the DRM class folder the connectors are looked up in.
    explicit DdcutilController(std::optional<QString> executable, QString drmRoot = QStringLiteral("/sys/class/drm"),
        std::chrono::milliseconds timeout = toolTimeout);
    ~DdcutilController() override;

    // The first of candidates that is an executable file. Called once, at start-up.
    static std::optional<QString> findExecutable(const QStringList &candidates);

    QFuture<double> readBrightness(quint32 displayID) override;
    QFuture<void> setBrightness(double value, quint32 displayID) override;
    void stop() override;

private:
    // The display's bus, looked up in sysfs on the caller's thread and kept once found (a connector's
    // bus is its hardware's); nothing when there is none.
    std::optional<QString> busOf(quint32 displayID);
    // The queue of the display's bus; displays without a bus share one, whose calls fail at once.
    SerialExecutor &queueOf(const std::optional<QString> &bus);

    // Queue threads only. Each throws a DDCError on failure.
    // ddcutil --bus <bus> <arguments>: its standard output.
    QString run(const QString &bus, const QStringList &arguments) const;
    double read(quint32 displayID, const std::optional<QString> &bus);
    void write(double value, quint32 displayID, const std::optional<QString> &bus);
    std::optional<quint32> takeMaximum(quint32 displayID);
    void keepMaximum(quint32 displayID, quint32 maximum);

    const std::optional<QString> m_executable;
    const QString m_drmRoot;
    const std::chrono::milliseconds m_timeout;
    std::atomic<bool> m_stopping{false};
    // The last maximum read per display, dropped on any failure; the queues share it.
    QMutex m_maximumLock;
    QHash<quint32, quint32> m_maximum;
    QHash<quint32, QString> m_busOf; // caller's thread
    // Last, so that they are destroyed first: each waits for its queued calls, which use the fields.
    std::map<QString, std::unique_ptr<SerialExecutor>> m_queues;
};
