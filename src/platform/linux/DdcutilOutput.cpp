#include "platform/linux/DdcutilOutput.h"

#include "displays/ToolProcess.h"

#include <QRegularExpression>

#include <algorithm>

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

// An I2C device's name in ddcutil's messages; the bus number is captured.
const QRegularExpression &i2cDevice()
{
    static const QRegularExpression device(QStringLiteral("/dev/i2c-([0-9]+)"));
    return device;
}

// The lines of text that name no I2C device other than /dev/i2c-<bus>, less the summary and link that
// follow ddcutil's permission warnings: once those warnings are about other buses, so is the rest.
QStringList linesAbout(const QString &text, const QString &bus)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        bool ours = false;
        bool other = false;
        for (const QRegularExpressionMatch &match : i2cDevice().globalMatch(line))
            (match.captured(1) == bus ? ours : other) = true;
        if ((ours || !other) && !line.contains(QLatin1String("ddcutil.com/i2c_permissions"))
            && !line.contains(QLatin1String("communication cannot be opened")))
            lines.append(line);
    }
    return lines;
}

} // namespace

bool reportsUnsupported(const ToolRun &run)
{
    static const QRegularExpression errorLine(
        QStringLiteral("^\\s*VCP\\s+10\\s+ERR\\s*$"), QRegularExpression::MultilineOption);
    static const QRegularExpression unsupportedCode(QStringLiteral("DDCRC_(REPORTED|DETERMINED)_UNSUPPORTED"));
    return errorLine.match(run.standardOutput).hasMatch() || unsupportedCode.match(run.standardError).hasMatch();
}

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

QString failureText(const ToolRun &run, std::chrono::milliseconds timeout, const QString &bus)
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

    const QString error = linesAbout(run.standardError, bus).join(QLatin1Char('\n')).trimmed();
    const QString output = linesAbout(run.standardOutput, bus).join(QLatin1Char('\n')).trimmed();
    // A kept line that names a device names this bus.
    static const QRegularExpression denied(QStringLiteral("EACCES|Permission denied"));
    for (const QString &line : (error + QLatin1Char('\n') + output).split(QLatin1Char('\n'))) {
        if (line.contains(denied) && line.contains(i2cDevice()))
            return permissionText;
    }

    // Only words about other buses are still better than none.
    for (const QString &text : {error, output, run.standardError.trimmed(), run.standardOutput.trimmed()}) {
        if (!text.isEmpty())
            return toolMessage(text);
    }
    return QStringLiteral("ddcutil failed with exit status %1 and printed nothing.").arg(run.exitCode);
}

} // namespace DdcutilOutput
