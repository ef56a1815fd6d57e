#include "ui/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>

#include <algorithm>

namespace {

// One line: "activate", then a space and the activation token when there is one.
const QByteArray request = QByteArrayLiteral("activate");
// Tokens are short printable strings (a UUID, or a startup id with a host name and a time);
// anything else is not passed on.
constexpr qsizetype longestToken = 512;

bool isPlainToken(const QByteArray &token)
{
    return !token.isEmpty() && token.size() <= longestToken
        && std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 127; });
}

} // namespace

SingleInstance::SingleInstance(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
    , m_lock(QDir(folder).filePath(QStringLiteral("lumivale.lock")))
{
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::answer);
}

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("lumivale.socket"));
}

bool SingleInstance::claim()
{
    if (!m_lock.tryLock())
        return false;
    // Whoever made a socket here held the lock we now hold, so it is gone.
    QLocalServer::removeServer(socketPath());
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    // Without the socket the application still runs; a later start then only leaves.
    m_server.listen(socketPath());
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
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(int(timeout.count())))
        return false;
    socket.write(isPlainToken(activationToken) ? request + ' ' + activationToken + '\n' : request + '\n');
    if (!socket.waitForBytesWritten(int(timeout.count())))
        return false;
    // The running instance hangs up once it has read the request.
    return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(int(timeout.count()));
}

void SingleInstance::answer()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only the one short request is understood; anything longer is not from us.
            if (socket->bytesAvailable() > request.size() + longestToken + 2) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine().chopped(1);
            if (line == request)
                Q_EMIT activationRequested({});
            else if (line.startsWith(request + ' ') && isPlainToken(line.mid(request.size() + 1)))
                Q_EMIT activationRequested(line.mid(request.size() + 1));
            socket->disconnectFromServer();
        });
    }
}
