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
    // to take the request; false when it did not.
    bool notifyRunning(std::chrono::milliseconds timeout) const;

    QString socketPath() const;

Q_SIGNALS:
    // A later start asked this instance to show itself.
    void activationRequested();

private:
    void answer();

    QString m_folder;
    QLockFile m_lock;
    QLocalServer m_server;
};
