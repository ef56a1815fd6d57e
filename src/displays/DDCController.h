#pragma once

#include "displays/DDCControlling.h"
#include "displays/SerialExecutor.h"
#include "displays/ToolProcess.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <optional>

// The back-end of external monitors: DDC/CI through the command-line tool m1ddc. Every read runs the
// tool twice (current, then maximum luminance), every write twice (maximum, then set); one call at a
// time, so the tool never runs twice at once. Nothing is cached between calls.
class DDCController final : public DDCControlling {
public:
    // executable: where m1ddc is, or nothing, which makes every call fail with unavailable.
    explicit DDCController(std::optional<QString> executable);
    // timeout: how long one run of the tool may take before it is killed.
    DDCController(std::optional<QString> executable, std::chrono::milliseconds timeout);
    ~DDCController() override;

    QFuture<double> readBrightness(quint32 displayID) override;
    QFuture<void> setBrightness(double value, quint32 displayID) override;
    void stop() override;

    // The first of the tool bundled in bundle ("…/Lumivale.app", when the application runs from one),
    // "/opt/homebrew/bin/m1ddc" and "/usr/local/bin/m1ddc" that is an executable file. Called once, at
    // start-up, on the caller's thread.
    static std::optional<QString> findExecutable(const std::optional<QString> &bundle);
    // The first of candidates that is an executable file.
    static std::optional<QString> findExecutable(const QStringList &candidates);

private:
    // Runs the tool once on the executor thread and gives its standard output, untrimmed. Throws
    // DDCError, or BackendError with the platform's text when the tool cannot be started.
    QString run(const QStringList &arguments) const;

    const std::optional<QString> m_executable;
    const std::chrono::milliseconds m_timeout;
    std::atomic<bool> m_stopping{false};
    // Last, so that it is destroyed first: its destructor waits for queued calls that use the fields.
    SerialExecutor m_executor;
};
