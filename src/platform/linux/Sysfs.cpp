#include "platform/linux/Sysfs.h"

#include <QFile>

namespace Sysfs {

std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    QByteArray bytes;
    char chunk[4096];
    for (;;) {
        const qint64 count = file.read(chunk, sizeof chunk);
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return bytes;
        bytes.append(chunk, count);
    }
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
    if (!text || text->isEmpty() || !text->front().isDigit())
        return std::nullopt;
    bool ok = false;
    const quint64 number = text->toULongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return number;
}

} // namespace Sysfs
