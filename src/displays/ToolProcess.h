#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The outcome of running one outside command-line tool to its end.
struct ToolRun {
    enum class Outcome { finished, failedToStart, timedOut };

    Outcome outcome = Outcome::finished;
    QString errorString; // the platform's text when the tool could not be started
    int exitCode = 0; // the termination status; -1 when the tool died from a signal
    QString standardOutput; // each stream in full, strict UTF-8; invalid bytes give the empty text
    QString standardError;
};

// Runs program with arguments passed as they are (never through a shell), reads both streams in full
// while it runs, and kills it once timeout has passed. Blocks the calling thread, so call it on a
// back-end's executor, never on the main thread. environment, when given, replaces the inherited one.
ToolRun runTool(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeout,
    const std::optional<QProcessEnvironment> &environment = std::nullopt);

// The first candidate that is an executable file, or nothing.
std::optional<QString> firstExecutable(const QStringList &candidates);

// The time limit every back-end gives one child process.
inline constexpr std::chrono::milliseconds toolTimeout{10'000};
