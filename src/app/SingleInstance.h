#pragma once

#include <QDBusConnection>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <memory>

// One running instance per user, in the desktop's way: the instance owns the application id as a
// name on the session bus and serves org.freedesktop.Application there, so a later start (or the
// desktop's launcher) calls Activate on it, passing its activation token. Without a session bus, a
// lock in the runtime folder says whether one runs, taken only where that folder is the user's own
// and private to them (never a shared fallback such as /tmp); without either the application runs
// unguarded. Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    // The application id (the desktop entry's name and the AppStream id) and the object path it gives.
    static inline const QString applicationId = QStringLiteral("org.lumivale.Lumivale");
    static inline const QString objectPath = QStringLiteral("/org/lumivale/Lumivale");

    // bus: the session bus (may be disconnected); runtimeFolder: $XDG_RUNTIME_DIR, may be empty.
    SingleInstance(QDBusConnection bus, QString runtimeFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        first, // this is the one instance; later starts reach it
        running, // another instance runs
        unguarded, // neither a session bus nor a private runtime folder: nothing can tell
    };
    Claim claim();
    // Asks the running instance to come to the front, waiting at most timeout for its answer; false
    // when it did not answer (or there is no bus to ask it on). activationToken: the one the desktop
    // gave this start (see activationToken()), passed on so that the window may take the focus.
    bool notifyRunning(std::chrono::milliseconds timeout, const QByteArray &activationToken = {}) const;

    // The token a desktop launcher gives a program it starts, from this process's environment:
    // XDG_ACTIVATION_TOKEN, or DESKTOP_STARTUP_ID, which carries it on GNOME with older GLib.
    // Empty when there is none or it is not a plain token. Read it before QGuiApplication exists,
    // which takes DESKTOP_STARTUP_ID out of the environment under X11.
    static QByteArray activationToken();

    // Why claim() could not use the runtime folder, for the log; empty when it could or did not try.
    QString folderProblem() const { return m_folderProblem; }

public Q_SLOTS:
    // org.freedesktop.Application, as the desktop and a later start call it.
    void Activate(const QVariantMap &platformData);
    void Open(const QStringList &uris, const QVariantMap &platformData);
    void ActivateAction(const QString &action, const QVariantList &parameter, const QVariantMap &platformData);

Q_SIGNALS:
    // A later start or the desktop asked this instance to show itself; activationToken is the one
    // it passed on, or empty.
    void activationRequested(const QByteArray &activationToken);

private:
    bool privateFolder();

    QDBusConnection m_bus;
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QString m_folderProblem;
    bool m_ownsName = false;
};
