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
// while it runs, and once timeout has passed kills it with every process it started: each run has a
// process group of its own. Blocks the calling thread, so call it on a
// back-end's executor, never on the main thread. environment, when given, replaces the inherited one.
ToolRun runTool(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeout,
    const std::optional<QProcessEnvironment> &environment = std::nullopt);

// What of a tool's message is shown to the user: the text as it is when it fits, else its last
// toolMessageLines lines, at most toolMessageLength characters with "…" where they were cut. A
// tool may print megabytes; the panel shows the text whole.
QString toolMessage(const QString &text);
inline constexpr int toolMessageLines = 4;
inline constexpr qsizetype toolMessageLength = 500;

// The first candidate that is an executable file, or nothing.
std::optional<QString> firstExecutable(const QStringList &candidates);

// The time limit every back-end gives one child process.
inline constexpr std::chrono::milliseconds toolTimeout{10'000};
