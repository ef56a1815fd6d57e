#include "platform/linux/DdcutilController.h"

#include "calibration/Percent.h"
#include "displays/ToolProcess.h"
#include "platform/linux/DdcutilOutput.h"
#include "platform/linux/DrmConnector.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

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

std::optional<QString> DdcutilController::i2cBusOf(quint32 displayID, const QString &drmRoot)
{
    const std::optional<DrmConnector> connector = DrmConnector::fromDisplayNumber(displayID);
    return connector ? i2cBus(connector->path(drmRoot)) : std::nullopt;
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

const DdcutilController::Options &DdcutilController::options()
{
    // The first call of every bus waits here for the one that asks.
    const QMutexLocker locker(&m_optionsLock);
    if (m_options)
        return *m_options;
    Options options;
    const ToolRun run = runTool(*m_executable, {QStringLiteral("--version")}, m_timeout, std::nullopt, &m_stopping);
    const std::optional<QVersionNumber> version = run.outcome == ToolRun::Outcome::finished && run.exitCode == 0
        ? DdcutilOutput::parseVersion(run.standardOutput)
        : std::nullopt;
    // A version that cannot be told gets only what 1.4 understands, and ddcutil's own verification.
    if (version && version->majorVersion() >= 2) {
        // The checks that 2.x runs before every command (Get VCP of 0x10, 0xDD and 0xDF) cost 300 ms and
        // make an unsupported feature read as "DDC communication failed"; without them getvcp and setvcp
        // reach the monitor at once and getvcp says what the monitor answered. Dynamic sleep learns
        // across runs from a shared cache and then reads too early from a slow monitor; syslog would get
        // lines for every change of brightness.
        options.arguments = {QStringLiteral("--skip-ddc-checks"), QStringLiteral("--disable-dynamic-sleep"),
            QStringLiteral("--syslog"), QStringLiteral("NEVER")};
        options.retriesExchangeErrors = true;
        // Workaround for ddcutil 2.2.0 to 2.2.1 (Debian 13 ships 2.2.0): setvcp never reads the value
        // back, even with --verify (fixed in 2.2.2), so the write reads it back itself. Whether it is
        // still needed shows in tst_realddcutil's writes() row "the monitor does not take it" without it.
        options.readsBack = *version < QVersionNumber(2, 2, 2);
    }
    m_options = options;
    return *m_options;
}

ToolRun DdcutilController::runOnce(const QString &bus, const QStringList &command)
{
    const Options &options = this->options();
    // At most 3 tries of each exchange: a monitor that does not answer costs about 330 ms per call
    // (1.4.1 through the emulator, against 1 s with ddcutil's own 4,10,8), while one that misses a
    // reply or two still gets through.
    const QStringList arguments = QStringList{QStringLiteral("--bus"), bus, QStringLiteral("--maxtries"), maxTries}
        + options.arguments + command;
    if (m_stopping)
        throw DDCError::commandFailed(stoppedText);
    ToolRun run = runTool(*m_executable, arguments, m_timeout, std::nullopt, &m_stopping);
    if (m_stopping)
        throw DDCError::commandFailed(stoppedText);
    return run;
}

QString DdcutilController::run(const QString &bus, const QStringList &command)
{
    ToolRun run = runOnce(bus, command);
    // 2.x gives up on the first I/O error of an exchange (1.4 tries again itself): so many runs, so
    // that a monitor that drops a reply or two still answers as it does through 1.4.
    const auto exchangeFailed = [](const ToolRun &r) {
        return r.outcome == ToolRun::Outcome::finished && r.exitCode != 0 && DdcutilOutput::reportsExchangeError(r);
    };
    for (int runs = 1; runs < exchangeRuns && options().retriesExchangeErrors && exchangeFailed(run); ++runs)
        run = runOnce(bus, command);
    if (run.outcome == ToolRun::Outcome::finished && run.exitCode != 0 && DdcutilOutput::reportsUnsupported(run))
        throw DDCError::unsupported();
    if (run.outcome != ToolRun::Outcome::finished || run.exitCode != 0)
        throw DDCError::commandFailed(DdcutilOutput::failureText(run, m_timeout, bus));
    return run.standardOutput;
}

VcpValue DdcutilController::readValue(const QString &bus)
{
    const std::optional<VcpValue> value
        = DdcutilOutput::parseGetVcp(run(bus, {QStringLiteral("getvcp"), brightnessCode}));
    if (!value || value->maximum == 0)
        throw DDCError::unsupported();
    return *value;
}

double DdcutilController::read(quint32 displayID, const std::optional<QString> &bus)
{
    takeMaximum(displayID);
    if (!m_executable)
        throw DDCError::commandFailed(DdcutilOutput::missingText);
    if (!bus)
        throw DDCError::commandFailed(DdcutilOutput::noBusText);
    const VcpValue value = readValue(*bus);
    keepMaximum(displayID, value.maximum);
    return *DdcutilOutput::percent(value);
}

void DdcutilController::write(double value, quint32 displayID, const std::optional<QString> &bus)
{
    // Dropped now and put back only when the write succeeds, so any failure forgets it.
    const std::optional<quint32> cached = takeMaximum(displayID);
    if (!m_executable)
        throw DDCError::commandFailed(DdcutilOutput::missingText);
    if (!bus)
        throw DDCError::commandFailed(DdcutilOutput::noBusText);
    const quint32 maximum = cached ? *cached : readValue(*bus).maximum;

    const long long raw = std::llround(double(maximum) * limitedToPercent(value) / 100.0);
    // ddcutil reads the value back after setting it and fails when the monitor did not take it,
    // except where options() says it does not.
    run(*bus, {QStringLiteral("setvcp"), brightnessCode, QString::number(raw)});
    if (options().readsBack && readValue(*bus).current != quint32(raw))
        throw DDCError::commandFailed(DdcutilOutput::notTakenText);
    keepMaximum(displayID, maximum);
}
