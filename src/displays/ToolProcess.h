#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <atomic>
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
// stop, when given, is looked at while the tool runs: once it is set the tool is killed as at the time
// limit (within toolStopPoll), which lets a back-end give up at the end of the process.
ToolRun runTool(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeout,
    const std::optional<QProcessEnvironment> &environment = std::nullopt, const std::atomic<bool> *stop = nullptr);
inline constexpr std::chrono::milliseconds toolStopPoll{20};

// What of a tool's message is shown to the user: the text as it is when it fits, else its last
// toolMessageLines lines, at most toolMessageLength characters with "…" where they were cut. A
// tool may print megabytes; the panel shows the text whole.
QString toolMessage(const QString &text);
inline constexpr int toolMessageLines = 4;
inline constexpr qsizetype toolMessageLength = 500;

// The first candidate that is an executable file, or nothing.
std::optional<QString> firstExecutable(const QStringList &candidates);

// What a call fails with once its back-end has been stopped.
inline const QString stoppedText = QStringLiteral("Lumivale stopped before the display answered.");

// The time limit every back-end gives one child process.
inline constexpr std::chrono::milliseconds toolTimeout{10'000};
