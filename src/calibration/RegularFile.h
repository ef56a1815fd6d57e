#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The whole content of path when it is a regular file (or a link to one) of at most limit bytes;
// nothing otherwise. Never blocks on a FIFO or a device, and never reads more than limit + 1 bytes,
// so a link to /dev/zero or a file that grows cannot exhaust the caller. The size the file reports
// is not trusted: sysfs attributes report a page whatever they hold.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit);
