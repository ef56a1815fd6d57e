#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reading sysfs attributes. Their files report a size of 0 (or a page), so everything is read to end
// of file. Nothing when the file cannot be opened or read, is not a regular file (a FIFO or a device
// put in a fixture's or a hostile tree's place never blocks or floods the reader), or holds more than
// the limit.
namespace Sysfs {

// A text attribute is at most a page.
inline constexpr qint64 attributeLimit = 4096;
// An EDID with all 255 extension blocks is 32 KiB.
inline constexpr qint64 edidLimit = 32 * 1024;

std::optional<QByteArray> readAll(const QString &path, qint64 limit = attributeLimit);
// The text with white space trimmed from both ends ("connected\n" gives "connected").
std::optional<QString> readText(const QString &path);
// A decimal number without sign, as brightness attributes hold it.
std::optional<quint64> readNumber(const QString &path);

} // namespace Sysfs
