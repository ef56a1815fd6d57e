#include "platform/linux/BacklightController.h"

#include "calibration/Percent.h"
#include "displays/ToolProcess.h"
#include "platform/linux/DrmConnector.h"
#include "platform/linux/Sysfs.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Said for either way of setting the level that fails.
const char *const notSet
    = QT_TRANSLATE_NOOP("BacklightController", "The brightness of the built-in display could not be set: %1");

const QString noBacklightText = QStringLiteral(
    "No backlight device was found for the built-in display. Check that its graphics driver is loaded.");

// The order the kernel's backlight documentation asks for when several devices drive one panel.
int preference(const QString &type)
{
    if (type == QLatin1String("firmware"))
        return 0;
    if (type == QLatin1String("platform"))
        return 1;
    if (type == QLatin1String("raw"))
        return 2;
    return 3;
}

// A device folder that has DRM cards of its own. The names are checked by hand: a name filter would
// make QDir compile a regular expression, which costs the pattern engine's memory.
bool isGpu(const QString &path)
{
    const QStringList entries = QDir(path + QStringLiteral("/drm")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return std::any_of(entries.begin(), entries.end(),
        [](const QString &name) { return name.startsWith(QLatin1String("card"), Qt::CaseInsensitive); });
}

// Whether a GPU holds the device at path (a real path under the devices tree).
bool underAnyGpu(const QString &path)
{
    for (QFileInfo folder(path); !folder.isRoot() && folder.exists(); folder.setFile(folder.path())) {
        if (isGpu(folder.filePath()))
            return true;
    }
    return false;
}

} // namespace

BacklightController::BacklightController(QString backlightRoot, QString drmRoot, QDBusConnection bus)
    : m_backlightRoot(std::move(backlightRoot))
    , m_drmRoot(std::move(drmRoot))
    , m_bus(std::move(bus))
{
}

QFuture<double> BacklightController::readBrightness(quint32 displayID)
{
    return m_executor.run([this, displayID] { return read(displayID); });
}

QFuture<void> BacklightController::setBrightness(double value, quint32 displayID)
{
    return m_executor.run([this, value, displayID] { write(value, displayID); });
}

std::optional<QString> BacklightController::deviceOf(quint32 displayID) const
{
    try {
        return deviceFor(displayID);
    } catch (const DDCError &) {
        return std::nullopt;
    }
}

QString BacklightController::deviceFor(quint32 displayID) const
{
    const std::optional<DrmConnector> connector = DrmConnector::fromDisplayNumber(displayID);
    if (!connector)
        throw DDCError::commandFailed(noBacklightText);
    // Class folders hold links into /sys/devices; where a device really sits says what it belongs to.
    const QString connectorPath = QFileInfo(connector->path(m_drmRoot)).canonicalFilePath();
    const QString gpuPath
        = QFileInfo(m_drmRoot + QStringLiteral("/card%1/device").arg(connector->card)).canonicalFilePath();
    if (connectorPath.isEmpty())
        throw DDCError::commandFailed(noBacklightText);

    // Under the connector wins; then under the connector's GPU; then, for the built-in panel, a firmware
    // or platform device that no GPU holds (vendor drivers: thinkpad_screen has no parent,
    // dell_backlight sits under a platform device, gmux_backlight under a PNP device). A raw device
    // drives only its own GPU's panel. Within a tier the kernel's order by type applies.
    QString best;
    std::pair<int, int> bestRank; // (tier, type preference)
    for (const QString &name : QDir(m_backlightRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString devicePath = QFileInfo(m_backlightRoot + QLatin1Char('/') + name).canonicalFilePath();
        if (devicePath.isEmpty())
            continue;
        if (QFileInfo(devicePath).path() == connectorPath)
            return name;
        const int type = preference(Sysfs::readText(devicePath + QStringLiteral("/type")).value_or(QString()));
        const bool ourGpu = !gpuPath.isEmpty() && devicePath.startsWith(gpuPath + QLatin1Char('/'));
        const bool vendor = !ourGpu && connector->isBuiltIn() && type <= preference(QStringLiteral("platform"))
            && !underAnyGpu(devicePath);
        if (!ourGpu && !vendor)
            continue;
        const std::pair<int, int> rank{ourGpu ? 0 : 1, type};
        if (best.isEmpty() || rank < bestRank) {
            best = name;
            bestRank = rank;
        }
    }
    if (best.isEmpty())
        throw DDCError::commandFailed(noBacklightText);
    return best;
}

quint64 BacklightController::maximumOf(const QString &device) const
{
    const std::optional<quint64> maximum
        = Sysfs::readNumber(m_backlightRoot + QLatin1Char('/') + device + QStringLiteral("/max_brightness"));
    if (!maximum) {
        const QString text = QCoreApplication::translate(
            "BacklightController", "The maximum brightness of the backlight %1 could not be read.");
        throw DDCError::commandFailed(text.arg(device));
    }
    if (*maximum == 0) {
        const QString text = QCoreApplication::translate(
            "BacklightController", "The backlight %1 reports a maximum brightness of 0, so it cannot be controlled.");
        throw DDCError::commandFailed(text.arg(device));
    }
    // Levels go to logind as 32 bits and to the kernel as an int; a larger maximum would wrap.
    if (*maximum > quint64(std::numeric_limits<int>::max())) {
        const QString message = QCoreApplication::translate("BacklightController",
            "The backlight %1 reports a maximum brightness of %2, more than can be set, so it cannot be controlled.")
                                    .arg(device)
                                    .arg(*maximum);
        throw DDCError::commandFailed(message);
    }
    return *maximum;
}

double BacklightController::read(quint32 displayID) const
{
    const QString device = deviceFor(displayID);
    const quint64 maximum = maximumOf(device);
    const std::optional<quint64> level
        = Sysfs::readNumber(m_backlightRoot + QLatin1Char('/') + device + QStringLiteral("/brightness"));
    if (!level)
        throw DDCError::commandFailed(
            QCoreApplication::translate("BacklightController", "The brightness of the backlight %1 could not be read.")
                .arg(device));
    if (*level > maximum)
        throw DDCError::unsupported();
    return double(*level) * 100.0 / double(maximum);
}

void BacklightController::write(double value, quint32 displayID) const
{
    const QString device = deviceFor(displayID);
    const quint64 maximum = maximumOf(device);
    // Never 0: many panels go black there, backlight off. 0 % is the dimmest level still lit, taken
    // as 1 % of the maximum (rounded up, so at least 1).
    const quint64 lowest = (maximum + 99) / 100;
    const auto level
        = std::max(lowest, static_cast<quint64>(std::llround(double(maximum) * limitedToPercent(value) / 100.0)));

    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1/session/auto"), QStringLiteral("org.freedesktop.login1.Session"),
        QStringLiteral("SetBrightness"));
    // quint32 so that the signature is "ssu"; logind rejects a signed "i".
    call << QStringLiteral("backlight") << device << static_cast<quint32>(level);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, static_cast<int>(logindTimeout.count()));
    if (reply.type() == QDBusMessage::ReplyMessage)
        return;
    const QString reason = toolMessage(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());

    const QString path = m_backlightRoot + QLatin1Char('/') + device + QStringLiteral("/brightness");
    if (!QFileInfo(path).isWritable())
        throw DDCError::commandFailed(QCoreApplication::translate("BacklightController", notSet).arg(reason));
    // One write(2), so that the kernel's refusal of the value shows up as its failure; non-blocking, so
    // that a FIFO in the attribute's place cannot hold the back-end.
    const QByteArray text = QByteArray::number(level);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    const bool written = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!written)
        throw DDCError::commandFailed(
            QCoreApplication::translate("BacklightController", notSet).arg(qt_error_string(error)));
}
