/*
 * Reads attributes in three layers, bytes, trimmed text and number, each passing on the failure of
 * the one below.
 */
#include "platform/linux/Sysfs.h"

#include "calibration/RegularFile.h"

namespace Sysfs {

std::optional<QByteArray> readAll(const QString &path, qint64 limit)
{
    return readRegularFile(path, limit);
}

std::optional<QString> readText(const QString &path)
{
    const std::optional<QByteArray> bytes = readAll(path);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes).trimmed();
}

std::optional<quint64> readNumber(const QString &path)
{
    const std::optional<QString> text = readText(path);
    // Requiring a leading digit refuses "+5" and "-5" whatever the conversion makes of them.
    if (!text || text->isEmpty() || !text->front().isDigit())
        return std::nullopt;
    bool ok = false;
    const quint64 number = text->toULongLong(&ok, 10);
    // Trailing characters or a value beyond 64 bits end here.
    if (!ok)
        return std::nullopt;
    return number;
}

} // namespace Sysfs
