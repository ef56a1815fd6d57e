#include "platform/linux/DdcutilOutput.h"

#include "displays/ToolProcess.h"

#include <algorithm>

namespace DdcutilOutput {

namespace {

// The output is read by hand rather than with regular expressions: the first read of a monitor would
// otherwise pull the pattern engine and its JIT (about half a megabyte) into the running application.

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

std::optional<quint32> decimal(QStringView text)
{
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), isDigit))
        return std::nullopt;
    bool ok = false;
    const quint32 value = text.toUInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// The white space of the C locale.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

QList<QStringView> words(QStringView line)
{
    QList<QStringView> words;
    qsizetype start = 0;
    for (qsizetype at = 0; at <= line.size(); ++at) {
        if (at == line.size() || isSpace(line[at])) {
            if (at > start)
                words.append(line.sliced(start, at - start));
            start = at + 1;
        }
    }
    return words;
}

// The bus numbers of the I2C devices ("/dev/i2c-N") that a line of ddcutil's names.
QList<QStringView> i2cBuses(QStringView line)
{
    const QStringView device = u"/dev/i2c-";
    QList<QStringView> buses;
    for (qsizetype at = line.indexOf(device); at >= 0; at = line.indexOf(device, at)) {
        at += device.size();
        qsizetype end = at;
        while (end < line.size() && isDigit(line[end]))
            ++end;
        if (end > at)
            buses.append(line.sliced(at, end - at));
        at = end;
    }
    return buses;
}

// The lines of text that name no I2C device other than /dev/i2c-<bus>, less the summary and link that
// follow ddcutil's permission warnings: once those warnings are about other buses, so is the rest.
QStringList linesAbout(const QString &text, const QString &bus)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        bool ours = false;
        bool other = false;
        for (const QStringView named : i2cBuses(line))
            (named == bus ? ours : other) = true;
        if ((ours || !other) && !line.contains(QLatin1String("ddcutil.com/i2c_permissions"))
            && !line.contains(QLatin1String("communication cannot be opened")))
            lines.append(line);
    }
    return lines;
}

} // namespace

bool reportsUnsupported(const ToolRun &run)
{
    const QList<QStringView> errorLine{u"VCP", u"10", u"ERR"};
    for (const QStringView line : QStringView(run.standardOutput).split(u'\n')) {
        if (words(line) == errorLine)
            return true;
    }
    return run.standardError.contains(QLatin1String("DDCRC_REPORTED_UNSUPPORTED"))
        || run.standardError.contains(QLatin1String("DDCRC_DETERMINED_UNSUPPORTED"));
}

std::optional<VcpValue> parseBriefGetVcp(const QString &standardOutput)
{
    for (const QStringView line : QStringView(standardOutput).split(u'\n')) {
        const QList<QStringView> parts = words(line);
        if (parts.size() != 5 || parts[0] != u"VCP" || parts[1] != u"10" || parts[2] != u"C")
            continue;
        const std::optional<quint32> current = decimal(parts[3]);
        const std::optional<quint32> maximum = decimal(parts[4]);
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
    for (const QString &line : (error + QLatin1Char('\n') + output).split(QLatin1Char('\n'))) {
        const bool denied = line.contains(QLatin1String("EACCES")) || line.contains(QLatin1String("Permission denied"));
        if (denied && !i2cBuses(line).isEmpty())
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
