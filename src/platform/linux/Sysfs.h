#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reading sysfs attributes. Their files report a size of 0 (or a page), so everything is read to end
// of file. Nothing when the file cannot be opened or read.
namespace Sysfs {

std::optional<QByteArray> readAll(const QString &path);
// The text with white space trimmed from both ends ("connected\n" gives "connected").
std::optional<QString> readText(const QString &path);
// A decimal number without sign, as brightness attributes hold it.
std::optional<quint64> readNumber(const QString &path);

} // namespace Sysfs
