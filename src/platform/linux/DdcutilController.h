#pragma once

#include "displays/DDCControlling.h"
#include "displays/SerialExecutor.h"
#include "displays/ToolProcess.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// External monitors over DDC/CI through the ddcutil command-line tool. The display number names a DRM
// connector (DrmConnector); the connector's I2C bus is passed as --bus N on every call, since ddcutil's
// own detection costs seconds. One child at a time, on this object's own thread, each bounded by
// a time limit (toolTimeout unless told otherwise). ddcutil runs with the application's environment, so the user's
// ddcutilrc applies.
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

private:
    // Executor thread only. Each throws a DDCError on failure.
    QString busFor(quint32 displayID) const;
    // ddcutil --bus <bus> <arguments>: its standard output.
    QString run(const QString &bus, const QStringList &arguments) const;
    double read(quint32 displayID);
    void write(double value, quint32 displayID);

    const std::optional<QString> m_executable;
    const QString m_drmRoot;
    const std::chrono::milliseconds m_timeout;
    // The last maximum read per display, touched only on the executor thread; dropped on any failure.
    QHash<quint32, quint32> m_maximum;
    SerialExecutor m_executor;
};
