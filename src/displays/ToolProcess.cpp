#include "displays/ToolProcess.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

namespace {

QString strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

} // namespace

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
    const std::optional<QProcessEnvironment> &environment)
{
    // Created here so it belongs to the calling (executor) thread.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    if (environment)
        process.setProcessEnvironment(*environment);

    ToolRun run;
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted()) {
        run.outcome = ToolRun::Outcome::failedToStart;
        run.errorString = process.errorString();
        return run;
    }
    // waitForFinished drains both pipes into QProcess's buffers, so a chatty tool cannot wedge on a
    // full pipe.
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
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
