#include "platform/linux/DdcutilOutput.h"

#include "displays/ToolProcess.h"

#include <QCoreApplication>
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

std::optional<QVersionNumber> parseVersion(const QString &standardOutput)
{
    for (const QStringView line : QStringView(standardOutput).split(u'\n')) {
        const QList<QStringView> parts = words(line);
        if (parts.size() < 2 || parts[0] != u"ddcutil")
            continue;
        const QVersionNumber version = QVersionNumber::fromString(parts[1]);
        if (version.segmentCount() >= 2)
            return version;
    }
    return std::nullopt;
}

namespace {

// What follows "VCP code 0x10 (<name>): " on a line of getvcp's, or nothing for any other line. The
// name is the feature's in the monitor's MCCS version, so it is passed over whatever it says.
std::optional<QStringView> brightnessDetail(QStringView line)
{
    const QStringView prefix = u"VCP code 0x10 (";
    while (!line.isEmpty() && isSpace(line.front()))
        line = line.sliced(1);
    if (!line.startsWith(prefix))
        return std::nullopt;
    const qsizetype end = line.indexOf(u"): ", prefix.size());
    if (end < 0)
        return std::nullopt;
    return line.sliced(end + 3).trimmed();
}

QList<QStringView> brightnessDetails(const QString &standardOutput)
{
    QList<QStringView> details;
    for (const QStringView line : QStringView(standardOutput).split(u'\n')) {
        if (const std::optional<QStringView> detail = brightnessDetail(line))
            details.append(*detail);
    }
    return details;
}

const QStringView unsupportedDetail = u"Unsupported feature code";

// Whether a line of a failed run says that the monitor did not answer: ddcutil's first exchanges with it
// failed ("DDC communication failed for monitor on bus ..."), getvcp got no valid reply (any detail but
// a value or "Unsupported feature code": retries exhausted, null, bad or wrong replies, I/O errors), or
// setvcp or its read failed for such a reason.
bool saysNoAnswer(QStringView line, const QString &bus)
{
    if (line.contains(u"DDC communication failed for monitor on bus")) {
        const QList<QStringView> named = i2cBuses(line);
        return named.size() == 1 && named[0] == bus;
    }
    if (const std::optional<QStringView> detail = brightnessDetail(line))
        return *detail != unsupportedDetail && !detail->startsWith(u"current value");
    return line.contains(u"Setting value failed for feature") || line.contains(u"Getting value failed for feature");
}

// Whether a line says that /dev/i2c-<bus> itself is not there: 1.4's "Bus /dev/i2c-N not found", 2.x's
// "Bus /dev/i2c-N does not exist.".
bool saysNoSuchBus(QStringView line, const QString &bus)
{
    const QString device = QStringLiteral("Bus /dev/i2c-") + bus;
    const QStringView trimmed = line.trimmed();
    return trimmed == QString(device + QStringLiteral(" not found"))
        || trimmed == QString(device + QStringLiteral(" does not exist."));
}

} // namespace

std::optional<VcpValue> parseGetVcp(const QString &standardOutput)
{
    for (const QStringView detail : brightnessDetails(standardOutput)) {
        // "current value = <n>, max value = <m>"
        const QList<QStringView> parts = words(detail);
        if (parts.size() != 8 || parts[0] != u"current" || parts[1] != u"value" || parts[2] != u"="
            || !parts[3].endsWith(u',') || parts[4] != u"max" || parts[5] != u"value" || parts[6] != u"=")
            continue;
        const std::optional<quint32> current = decimal(parts[3].chopped(1));
        const std::optional<quint32> maximum = decimal(parts[7]);
        if (current && maximum)
            return VcpValue{*current, *maximum};
    }
    return std::nullopt;
}

std::optional<double> percent(const VcpValue &value)
{
    if (value.maximum == 0)
        return std::nullopt;
    return double(std::min(value.current, value.maximum)) * 100.0 / double(value.maximum);
}

bool reportsUnsupported(const ToolRun &run)
{
    const QList<QStringView> details = brightnessDetails(run.standardOutput);
    return details.contains(unsupportedDetail)
        || run.standardError.contains(QLatin1String("DDCRC_REPORTED_UNSUPPORTED"))
        || run.standardError.contains(QLatin1String("DDCRC_DETERMINED_UNSUPPORTED"));
}

bool reportsExchangeError(const ToolRun &run)
{
    const QList<QStringView> details = brightnessDetails(run.standardOutput);
    return std::any_of(details.begin(), details.end(), [](QStringView detail) {
        return detail.startsWith(u"Invalid response.")
            && (detail.contains(u"status code=EIO(") || detail.contains(u"status code=ENXIO("));
    });
}

QString missingBusText(const QString &bus)
{
    return QStringLiteral(
        "The monitor's I2C bus /dev/i2c-%1 no longer exists. Connect the monitor again, then choose Refresh.")
        .arg(bus);
}

QString failureText(const ToolRun &run, std::chrono::milliseconds timeout, const QString &bus)
{
    switch (run.outcome) {
    case ToolRun::Outcome::failedToStart:
        return QCoreApplication::translate("DdcutilOutput", "ddcutil could not be started: %1").arg(run.errorString);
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

    const QStringList kept = (error + QLatin1Char('\n') + output).split(QLatin1Char('\n'));
    if (std::any_of(kept.begin(), kept.end(), [&](const QString &line) { return saysNoSuchBus(line, bus); }))
        return missingBusText(bus);
    if (std::any_of(kept.begin(), kept.end(),
            [](const QString &line) { return line.contains(QLatin1String("Verification failed for feature")); }))
        return notTakenText;
    if (std::any_of(kept.begin(), kept.end(), [&](const QString &line) { return saysNoAnswer(line, bus); }))
        return noAnswerText;

    // Only words about other buses are still better than none.
    for (const QString &text : {error, output, run.standardError.trimmed(), run.standardOutput.trimmed()}) {
        if (!text.isEmpty())
            return toolMessage(text);
    }
    return QCoreApplication::translate("DdcutilOutput", "ddcutil failed with exit status %1 and printed nothing.")
        .arg(run.exitCode);
}

} // namespace DdcutilOutput
