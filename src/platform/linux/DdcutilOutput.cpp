#include "platform/linux/DdcutilOutput.h"

#include "displays/ToolProcess.h"

#include <QRegularExpression>

namespace DdcutilOutput {

namespace {

std::optional<quint32> decimal(const QString &text)
{
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const quint32 value = text.toUInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<VcpValue> parseBriefGetVcp(const QString &standardOutput)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    for (const QString &line : standardOutput.split(QLatin1Char('\n'))) {
        const QStringList words = line.split(whiteSpace, Qt::SkipEmptyParts);
        if (words.size() != 5 || words[0] != QLatin1String("VCP") || words[1] != QLatin1String("10")
            || words[2] != QLatin1String("C"))
            continue;
        const std::optional<quint32> current = decimal(words[3]);
        const std::optional<quint32> maximum = decimal(words[4]);
        if (current && maximum)
            return VcpValue{*current, *maximum};
    }
    return std::nullopt;
}

std::optional<double> percent(const VcpValue &value)
{
    if (value.maximum == 0 || value.current > value.maximum)
        return std::nullopt;
    return double(value.current) * 100.0 / double(value.maximum);
}

QString failureText(const ToolRun &run, std::chrono::milliseconds timeout)
{
    switch (run.outcome) {
    case ToolRun::Outcome::failedToStart:
        return QStringLiteral("ddcutil could not be started: %1").arg(run.errorString);
    case ToolRun::Outcome::timedOut:
        return QStringLiteral("ddcutil did not finish within %1 seconds. Check the monitor's cable and that DDC/CI is "
                              "turned on in its on-screen menu.")
            .arg(QString::number(double(timeout.count()) / 1000.0));
    case ToolRun::Outcome::finished:
        break;
    }

    const QString both = run.standardError + QLatin1Char('\n') + run.standardOutput;
    if (both.contains(QLatin1String("No /dev/i2c devices exist"))
        || both.contains(QLatin1String("requires module i2c-dev")))
        return noI2cDevicesText;
    if (both.contains(QLatin1String("EACCES")) || both.contains(QLatin1String("Permission denied")))
        return permissionText;

    const QString own
        = !run.standardError.trimmed().isEmpty() ? run.standardError.trimmed() : run.standardOutput.trimmed();
    if (!own.isEmpty())
        return own;
    return QStringLiteral("ddcutil failed with exit status %1 and printed nothing.").arg(run.exitCode);
}

} // namespace DdcutilOutput
