#include "displays/DDCController.h"

#include "displays/M1ddcOutput.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString displayArgument(quint32 displayID)
{
    return QStringLiteral("id=") + QString::number(displayID);
}

QStringList luminanceCommand(quint32 displayID, const QString &verb)
{
    return {QStringLiteral("display"), displayArgument(displayID), verb, QStringLiteral("luminance")};
}

} // namespace

DDCController::DDCController(std::optional<QString> executable)
    : DDCController(std::move(executable), toolTimeout)
{
}

DDCController::DDCController(std::optional<QString> executable, std::chrono::milliseconds timeout)
    : m_executable(std::move(executable))
    , m_timeout(timeout)
{
}

DDCController::~DDCController()
{
    // Nobody is left to take the answers of calls still queued.
    stop();
}

void DDCController::stop()
{
    m_stopping = true;
}

std::optional<QString> DDCController::findExecutable(const std::optional<QString> &bundle)
{
    QStringList candidates;
    if (bundle)
        candidates.append(QDir(*bundle).filePath(QStringLiteral("Contents/Helpers/m1ddc")));
    candidates.append(QStringLiteral("/opt/homebrew/bin/m1ddc"));
    candidates.append(QStringLiteral("/usr/local/bin/m1ddc"));
    return findExecutable(candidates);
}

std::optional<QString> DDCController::findExecutable(const QStringList &candidates)
{
    return firstExecutable(candidates);
}

QString DDCController::run(const QStringList &arguments) const
{
    if (!m_executable)
        throw DDCError::unavailable();
    if (m_stopping)
        throw DDCError::commandFailed(stoppedText);
    const ToolRun result = runTool(*m_executable, arguments, m_timeout, std::nullopt, &m_stopping);
    if (m_stopping)
        throw DDCError::commandFailed(stoppedText);
    switch (result.outcome) {
    case ToolRun::Outcome::failedToStart:
        throw BackendError(result.errorString);
    case ToolRun::Outcome::timedOut: {
        const QString seconds = QString::number(double(m_timeout.count()) / 1000);
        throw DDCError::commandFailed(
            QCoreApplication::translate("DDCController", "m1ddc did not answer within %1 seconds.").arg(seconds));
    }
    case ToolRun::Outcome::finished:
        break;
    }
    if (result.exitCode != 0)
        throw DDCError::commandFailed(
            toolMessage(result.standardError.isEmpty() ? result.standardOutput : result.standardError));
    return result.standardOutput;
}

QFuture<double> DDCController::readBrightness(quint32 displayID)
{
    return m_executor.run([this, displayID] {
        const QString current = run(luminanceCommand(displayID, QStringLiteral("get")));
        const QString maximum = run(luminanceCommand(displayID, QStringLiteral("max")));
        // Outputs of 64 and 128 give 50.
        const auto percent = M1ddcOutput::percentage(current, maximum);
        if (!percent)
            throw DDCError::unsupported();
        return *percent;
    });
}

QFuture<void> DDCController::setBrightness(double value, quint32 displayID)
{
    return m_executor.run([this, value, displayID] {
        const auto maximum = M1ddcOutput::parseNumber(run(luminanceCommand(displayID, QStringLiteral("max"))));
        // The negated comparison also turns away a maximum that is not a number. Throwing here
        // means the set command never runs.
        if (!maximum || !(*maximum > 0) || !M1ddcOutput::rawTargetFits(*maximum, value))
            throw DDCError::unsupported();
        // A maximum of 128 and a value of 33 give 42.24, so 42 is sent.
        const qint64 raw = M1ddcOutput::rawTarget(*maximum, value);
        QStringList command = luminanceCommand(displayID, QStringLiteral("set"));
        command.append(QString::number(raw));
        // Exit code 0 alone does not count as success; the output must name the value sent.
        if (!M1ddcOutput::confirmsWrite(run(command), raw))
            throw DDCError::unsupported();
    });
}
