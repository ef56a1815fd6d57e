/*
 * Checks the file type on the open descriptor, then reads until the end shows, so the result rests
 * on the bytes received.
 */
#include "calibration/RegularFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit)
{
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so that opening a FIFO returns at once; fstat then turns it away.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> content;
    struct stat status = {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        QByteArray bytes;
        // The byte beyond limit tells a file of exactly limit bytes from a longer one: with limit
        // 10000 and a reported size of 0, the buffer grows from 4096 to 8192 to 10001.
        bytes.resize(qsizetype(std::min<qint64>(limit + 1, std::max<qint64>(status.st_size, 4096))));
        qint64 filled = 0;
        for (;;) {
            if (filled == bytes.size()) {
                if (filled > limit)
                    break;
                bytes.resize(qsizetype(std::min<qint64>(limit + 1, 2 * filled)));
            }
            const ssize_t count = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                break;
            // Only reaching the end sets content, so an empty file gives an empty array, while an
            // error or excess length gives nothing.
            if (count == 0) {
                bytes.truncate(qsizetype(filled));
                content = std::move(bytes);
                break;
            }
            filled += count;
        }
    }
    ::close(fd);
    return content;
}
