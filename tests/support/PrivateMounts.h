#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// For the tests that mount file systems of their own (a tmpfs, loop images): a mount namespace of this
// process alone, so that nothing they mount is seen by the rest of the system.
namespace PrivateMounts {

enum class Privilege {
    root, // the namespace only as root
    rootOrUser, // else in a user namespace of its own, where the test is root of its mounts
};

inline bool writeProcFile(const char *path, const QByteArray &content)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return ok;
}

// Must run before any thread starts: unshare refuses a new mount namespace to a threaded process.
// Gives why it could not, or nothing.
inline std::optional<QString> enter(Privilege privilege)
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNS) != 0) {
        const int asRoot = errno;
        if (privilege == Privilege::root)
            return QStringLiteral("no private mount namespace: %1").arg(QString::fromLocal8Bit(std::strerror(asRoot)));
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return QStringLiteral("no private mount namespace: %1 (as root: %2)")
                .arg(QString::fromLocal8Bit(std::strerror(errno)), QString::fromLocal8Bit(std::strerror(asRoot)));
        // The same ids inside, so that files keep their owner.
        if (!writeProcFile("/proc/self/setgroups", "deny")
            || !writeProcFile("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1")
            || !writeProcFile("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1"))
            return QStringLiteral("the user namespace's ids could not be mapped");
    }
    // Mounts made here must not propagate to the rest of the system. In a chroot "/" is no mount point
    // (EINVAL): then the one holding the temporary folder, where the file systems go, is made private.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        return std::nullopt;
    for (QString path = QDir::tempPath(); errno == EINVAL && !path.isEmpty(); path = QFileInfo(path).path()) {
        if (::mount(nullptr, QFile::encodeName(path).constData(), nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
            return std::nullopt;
        if (path == QLatin1String("/"))
            break;
    }
    return QStringLiteral("mounts could not be made private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
}

// The file's bytes, or none when it cannot be read.
inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace PrivateMounts
