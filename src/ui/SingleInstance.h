#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>

// One running instance per user. A lock in the runtime folder says whether one runs (a lock left by
// a process that is gone is taken over); a local socket beside it carries a later start's request
// to come to the front. Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // folder: the user's runtime folder ($XDG_RUNTIME_DIR), private to the user.
    explicit SingleInstance(const QString &folder, QObject *parent = nullptr);

    // Takes the lock and listens for later starts; false when another instance holds the lock.
    // A socket file left by an instance that was killed is replaced.
    bool claim();
    // Asks the instance that holds the lock to come to the front, waiting at most timeout for it
    // to take the request; false when it did not. activationToken: the one the desktop gave this
    // start (see activationToken()), passed on so that the compositor lets that window take focus.
    bool notifyRunning(std::chrono::milliseconds timeout, const QByteArray &activationToken = {}) const;

    // The token a desktop launcher gives a program it starts, from this process's environment:
    // XDG_ACTIVATION_TOKEN, or DESKTOP_STARTUP_ID, which carries it on GNOME with older GLib.
    // Empty when there is none or it is not a plain token. Read it before QGuiApplication exists,
    // which takes DESKTOP_STARTUP_ID out of the environment under X11.
    static QByteArray activationToken();

    QString socketPath() const;

Q_SIGNALS:
    // A later start asked this instance to show itself; activationToken is the one it passed on,
    // or empty.
    void activationRequested(const QByteArray &activationToken);

private:
    void answer();

    QString m_folder;
    QLockFile m_lock;
    QLocalServer m_server;
};
