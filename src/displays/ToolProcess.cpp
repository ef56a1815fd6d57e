#include "displays/ToolProcess.h"

#include "displays/ThreadHandoff.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <algorithm>

#include <signal.h>
#include <unistd.h>

namespace {

QString strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

} // namespace

QString toolMessage(const QString &text)
{
    const QString ellipsis = QStringLiteral("…");
    QStringView kept(text);
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    bool cut = false;
    int breaks = 0;
    for (qsizetype i = kept.size() - 1; i >= 0; --i) {
        if (kept[i] == QLatin1Char('\n') && ++breaks == toolMessageLines) {
            kept = kept.sliced(i + 1);
            cut = true;
            break;
        }
    }
    if (kept.size() > toolMessageLength - (cut ? ellipsis.size() : 0)) {
        kept = kept.last(toolMessageLength - ellipsis.size());
        // Never half of a surrogate pair.
        if (kept.front().isLowSurrogate())
            kept = kept.sliced(1);
        cut = true;
    }
    if (cut)
        return ellipsis + kept.toString();
    return text.size() <= toolMessageLength ? text : kept.toString();
}

std::optional<QString> firstExecutable(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return std::nullopt;
}

ToolRun runTool(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeout,
    const std::optional<QProcessEnvironment> &environment, const std::atomic<bool> *stop)
{
    // Created here so it belongs to the calling (executor) thread.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    if (environment)
        process.setProcessEnvironment(*environment);
    // A group of its own, so that a wrapper's children end with it at the time limit.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    ToolRun run;
    ThreadHandoff::beforeChildProcess();
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted()) {
        run.outcome = ToolRun::Outcome::failedToStart;
        run.errorString = process.errorString();
        return run;
    }
    // waitForFinished drains both pipes into QProcess's buffers, so a chatty tool cannot wedge on a
    // full pipe. With a stop flag it waits in slices, to look at the flag between them.
    const QDeadlineTimer deadline(timeout);
    bool finished = false;
    do {
        const auto slice = stop ? std::min(deadline.remainingTimeAsDuration(), std::chrono::nanoseconds(toolStopPoll))
                                : deadline.remainingTimeAsDuration();
        finished = process.waitForFinished(int(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
    } while (!finished && !deadline.hasExpired() && !(stop && stop->load()));
    if (!finished) {
        // The tool still runs, so its id still names its group.
        ::kill(-static_cast<pid_t>(process.processId()), SIGKILL);
        process.kill();
        process.waitForFinished(-1);
        run.outcome = ToolRun::Outcome::timedOut;
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.standardOutput = strictUtf8(process.readAllStandardOutput());
    run.standardError = strictUtf8(process.readAllStandardError());
    return run;
}
