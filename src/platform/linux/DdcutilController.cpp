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

DdcutilController::~DdcutilController()
{
    // Nobody is left to take the answers of calls still queued.
    stop();
}

void DdcutilController::stop()
{
    m_stopping = true;
}

std::optional<QString> DdcutilController::findExecutable(const QStringList &candidates)
{
    return firstExecutable(candidates);
}

std::optional<QString> DdcutilController::busOf(quint32 displayID)
{
    if (const auto known = m_busOf.constFind(displayID); known != m_busOf.cend())
        return *known;
    const std::optional<DrmConnector> connector = DrmConnector::fromDisplayNumber(displayID);
    const std::optional<QString> bus = connector ? i2cBus(connector->path(m_drmRoot)) : std::nullopt;
    if (bus)
        m_busOf.insert(displayID, *bus);
    return bus;
}

SerialExecutor &DdcutilController::queueOf(const std::optional<QString> &bus)
{
    std::unique_ptr<SerialExecutor> &queue = m_queues[bus.value_or(QString())];
    if (!queue)
        queue = std::make_unique<SerialExecutor>();
    return *queue;
}

QFuture<double> DdcutilController::readBrightness(quint32 displayID)
{
    const std::optional<QString> bus = busOf(displayID);
    return queueOf(bus).run([this, displayID, bus] { return read(displayID, bus); });
}

QFuture<void> DdcutilController::setBrightness(double value, quint32 displayID)
{
    const std::optional<QString> bus = busOf(displayID);
    return queueOf(bus).run([this, value, displayID, bus] { write(value, displayID, bus); });
}

std::optional<quint32> DdcutilController::takeMaximum(quint32 displayID)
{
    const QMutexLocker locker(&m_maximumLock);
    return m_maximum.contains(displayID) ? std::optional(m_maximum.take(displayID)) : std::nullopt;
}

void DdcutilController::keepMaximum(quint32 displayID, quint32 maximum)
{
    const QMutexLocker locker(&m_maximumLock);
    m_maximum.insert(displayID, maximum);
}

QString DdcutilController::run(const QString &bus, const QStringList &arguments) const
{
    if (!m_executable)
        throw DDCError::commandFailed(DdcutilOutput::missingText);
    if (m_stopping)
        throw DDCError::commandFailed(stoppedText);
    const ToolRun run = runTool(
        *m_executable, QStringList{QStringLiteral("--bus"), bus} + arguments, m_timeout, std::nullopt, &m_stopping);
    if (m_stopping)
        throw DDCError::commandFailed(stoppedText);
    if (run.outcome == ToolRun::Outcome::finished && run.exitCode != 0 && DdcutilOutput::reportsUnsupported(run))
        throw DDCError::unsupported();
    if (run.outcome != ToolRun::Outcome::finished || run.exitCode != 0)
        throw DDCError::commandFailed(DdcutilOutput::failureText(run, m_timeout, bus));
    return run.standardOutput;
}

double DdcutilController::read(quint32 displayID, const std::optional<QString> &bus)
{
    takeMaximum(displayID);
    if (!m_executable)
        throw DDCError::commandFailed(DdcutilOutput::missingText);
    if (!bus)
        throw DDCError::commandFailed(DdcutilOutput::noBusText);
    const std::optional<VcpValue> value = DdcutilOutput::parseBriefGetVcp(
        run(*bus, {QStringLiteral("--brief"), QStringLiteral("getvcp"), brightnessCode}));
    const std::optional<double> percent = value ? DdcutilOutput::percent(*value) : std::nullopt;
    if (!percent)
        throw DDCError::unsupported();
    keepMaximum(displayID, value->maximum);
    return *percent;
}

void DdcutilController::write(double value, quint32 displayID, const std::optional<QString> &bus)
{
    // Dropped now and put back only when the write succeeds, so any failure forgets it.
    const std::optional<quint32> cached = takeMaximum(displayID);
    if (!m_executable)
        throw DDCError::commandFailed(DdcutilOutput::missingText);
    if (!bus)
        throw DDCError::commandFailed(DdcutilOutput::noBusText);

    quint32 maximum = 0;
    if (cached) {
        maximum = *cached;
    } else {
        const std::optional<VcpValue> current = DdcutilOutput::parseBriefGetVcp(
            run(*bus, {QStringLiteral("--brief"), QStringLiteral("getvcp"), brightnessCode}));
        if (!current || current->maximum == 0)
            throw DDCError::unsupported();
        maximum = current->maximum;
    }

    const long long raw = std::llround(double(maximum) * limitedToPercent(value) / 100.0);
    // ddcutil reads the value back after setting it and fails when the monitor did not take it.
    run(*bus, {QStringLiteral("setvcp"), brightnessCode, QString::number(raw)});
    keepMaximum(displayID, maximum);
}
