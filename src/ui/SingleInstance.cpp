#include "ui/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>

namespace {

const QByteArray request = QByteArrayLiteral("activate\n");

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

bool SingleInstance::notifyRunning(std::chrono::milliseconds timeout) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(int(timeout.count())))
        return false;
    socket.write(request);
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
            if (socket->bytesAvailable() > request.size() * 4) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            if (socket->readLine() == request)
                Q_EMIT activationRequested();
            socket->disconnectFromServer();
        });
    }
}
