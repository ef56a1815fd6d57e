#include "app/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tokens are short printable strings (a UUID, or a startup id with a host name and a time);
// anything else is not passed on.
constexpr qsizetype longestToken = 512;

bool isPlainToken(const QByteArray &token)
{
    return !token.isEmpty() && token.size() <= longestToken
        && std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 127; });
}

// The token in org.freedesktop.Application's platform data: "activation-token" (Wayland), else
// "desktop-startup-id" (X11).
QByteArray tokenIn(const QVariantMap &platformData)
{
    for (const char *key : {"activation-token", "desktop-startup-id"}) {
        const QByteArray token = platformData.value(QString::fromLatin1(key)).toString().toUtf8();
        if (isPlainToken(token))
            return token;
    }
    return {};
}

} // namespace

SingleInstance::SingleInstance(QDBusConnection bus, QString runtimeFolder, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_folder(std::move(runtimeFolder))
{
}

SingleInstance::~SingleInstance()
{
    if (m_ownsName) {
        m_bus.unregisterObject(objectPath);
        m_bus.unregisterService(applicationId);
    }
}

SingleInstance::Claim SingleInstance::claim()
{
    if (m_bus.isConnected()) {
        // The object first, so that whoever sees the name can call it.
        if (m_ownsName)
            return Claim::first;
        if (!m_bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots))
            return Claim::running;
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
            applicationId, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_ownsName = true;
            return Claim::first;
        }
        m_bus.unregisterObject(objectPath);
        return Claim::running;
    }
    if (!privateFolder())
        return Claim::unguarded;
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(QStringLiteral("lumivale.lock")));
    // A lock left by a process that is gone is taken over.
    return m_lock->tryLock() ? Claim::first : Claim::running;
}

bool SingleInstance::privateFolder()
{
    if (m_folder.isEmpty()) {
        m_folderProblem = QStringLiteral("no runtime folder (XDG_RUNTIME_DIR) is set");
        return false;
    }
    // The folder itself, not where a link leads: another user's link could lead to their folder.
    struct stat status = {};
    if (::lstat(QFile::encodeName(m_folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        m_folderProblem = m_folder + QStringLiteral(" is not a folder");
        return false;
    }
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        m_folderProblem = m_folder + QStringLiteral(" is not private to this user (owner and mode 0700)");
        return false;
    }
    return true;
}

QByteArray SingleInstance::activationToken()
{
    for (const char *name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QByteArray token = qgetenv(name);
        if (isPlainToken(token))
            return token;
    }
    return {};
}

bool SingleInstance::notifyRunning(std::chrono::milliseconds timeout, const QByteArray &activationToken) const
{
    if (!m_bus.isConnected())
        return false;
    QVariantMap platformData;
    if (isPlainToken(activationToken)) {
        platformData.insert(QStringLiteral("activation-token"), QString::fromLatin1(activationToken));
        platformData.insert(QStringLiteral("desktop-startup-id"), QString::fromLatin1(activationToken));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        applicationId, objectPath, QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    call << platformData;
    return m_bus.call(call, QDBus::Block, int(timeout.count())).type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Activate(const QVariantMap &platformData)
{
    Q_EMIT activationRequested(tokenIn(platformData));
}

void SingleInstance::Open(const QStringList &, const QVariantMap &platformData)
{
    // Lumivale opens no files; being asked to is being asked to come forward.
    Q_EMIT activationRequested(tokenIn(platformData));
}

void SingleInstance::ActivateAction(const QString &, const QVariantList &, const QVariantMap &platformData)
{
    // The desktop file declares no actions.
    Q_EMIT activationRequested(tokenIn(platformData));
}
