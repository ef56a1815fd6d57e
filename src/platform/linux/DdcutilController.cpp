#include "platform/linux/DdcutilController.h"

#include "calibration/Percent.h"
#include "displays/ToolProcess.h"
#include "platform/linux/DdcutilOutput.h"
#include "platform/linux/DrmConnector.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

const QString brightnessCode = QStringLiteral("10");

// The N of "i2c-N", checked by hand: a regular expression would cost the pattern engine's memory.
std::optional<QString> adapterNumber(const QString &name)
{
    const QStringView prefix = u"i2c-";
    if (name.size() <= prefix.size() || !name.startsWith(prefix)
        || !std::all_of(name.begin() + prefix.size(), name.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return name.sliced(prefix.size());
}

// The I2C adapter of a connector: "i2c-N" directly under it (the DisplayPort AUX channel), else the
// adapter its "ddc" link leads to. That link points at the adapter's own folder, named i2c-N; its
// i2c-dev child exists only while the i2c-dev module is loaded, so it cannot be relied on.
std::optional<QString> i2cBus(const QString &connectorPath)
{
    for (const QString &entry : QDir(connectorPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (const std::optional<QString> bus = adapterNumber(entry))
            return bus;
    }
    const QString ddc = QFileInfo(connectorPath + QStringLiteral("/ddc")).canonicalFilePath();
    if (ddc.isEmpty())
        return std::nullopt;
    return adapterNumber(QFileInfo(ddc).fileName());
}

} // namespace

DdcutilController::DdcutilController(
    std::optional<QString> executable, QString drmRoot, std::chrono::milliseconds timeout)
    : m_executable(std::move(executable))
    , m_drmRoot(std::move(drmRoot))
    , m_timeout(timeout)
{
}

std::optional<QString> DdcutilController::findExecutable(const QStringList &candidates)
{
    return firstExecutable(candidates);
}

QFuture<double> DdcutilController::readBrightness(quint32 displayID)
{
    return m_executor.run([this, displayID] { return read(displayID); });
}

QFuture<void> DdcutilController::setBrightness(double value, quint32 displayID)
{
    return m_executor.run([this, value, displayID] { write(value, displayID); });
}

std::optional<QString> DdcutilController::i2cBusOf(quint32 displayID, const QString &drmRoot)
{
    const std::optional<DrmConnector> connector = DrmConnector::fromDisplayNumber(displayID);
    return connector ? i2cBus(connector->path(drmRoot)) : std::nullopt;
}

QString DdcutilController::busFor(quint32 displayID) const
{
    const std::optional<QString> bus = i2cBusOf(displayID, m_drmRoot);
    if (!bus)
        throw DDCError::commandFailed(DdcutilOutput::noBusText);
    return *bus;
}

QString DdcutilController::run(const QString &bus, const QStringList &arguments) const
{
    if (!m_executable)
        throw DDCError::commandFailed(DdcutilOutput::missingText);
    const ToolRun run = runTool(*m_executable, QStringList{QStringLiteral("--bus"), bus} + arguments, m_timeout);
    if (run.outcome == ToolRun::Outcome::finished && run.exitCode != 0 && DdcutilOutput::reportsUnsupported(run))
        throw DDCError::unsupported();
    if (run.outcome != ToolRun::Outcome::finished || run.exitCode != 0)
        throw DDCError::commandFailed(DdcutilOutput::failureText(run, m_timeout, bus));
    return run.standardOutput;
}

double DdcutilController::read(quint32 displayID)
{
    m_maximum.remove(displayID);
    if (!m_executable)
        throw DDCError::commandFailed(DdcutilOutput::missingText);
    const QString bus = busFor(displayID);
    const std::optional<VcpValue> value = DdcutilOutput::parseBriefGetVcp(
        run(bus, {QStringLiteral("--brief"), QStringLiteral("getvcp"), brightnessCode}));
    const std::optional<double> percent = value ? DdcutilOutput::percent(*value) : std::nullopt;
    if (!percent)
        throw DDCError::unsupported();
    m_maximum.insert(displayID, value->maximum);
    return *percent;
}

void DdcutilController::write(double value, quint32 displayID)
{
    // Dropped now and put back only when the write succeeds, so any failure forgets it.
    const std::optional<quint32> cached
        = m_maximum.contains(displayID) ? std::optional(m_maximum.take(displayID)) : std::nullopt;
    if (!m_executable)
        throw DDCError::commandFailed(DdcutilOutput::missingText);
    const QString bus = busFor(displayID);

    quint32 maximum = 0;
    if (cached) {
        maximum = *cached;
    } else {
        const std::optional<VcpValue> current = DdcutilOutput::parseBriefGetVcp(
            run(bus, {QStringLiteral("--brief"), QStringLiteral("getvcp"), brightnessCode}));
        if (!current || current->maximum == 0)
            throw DDCError::unsupported();
        maximum = current->maximum;
    }

    const long long raw = std::llround(double(maximum) * limitedToPercent(value) / 100.0);
    // ddcutil reads the value back after setting it and fails when the monitor did not take it.
    run(bus, {QStringLiteral("setvcp"), brightnessCode, QString::number(raw)});
    m_maximum.insert(displayID, maximum);
}
