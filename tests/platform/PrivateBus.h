#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>
#include <utility>

// A dbus-daemon of the test's own, listening in a temporary folder, killed with this object. With a
// services folder it starts the services described there when they are called, in environment.
class PrivateBus {
public:
    explicit PrivateBus(const QString &servicesFolder = {},
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        const QByteArray services
            = servicesFolder.isEmpty() ? QByteArray() : "<servicedir>" + servicesFolder.toUtf8() + "</servicedir>";
        const QByteArray config = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:dir="
            + m_dir.path().toUtf8() + "</listen>" + services
            + "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/><allow "
              "receive_sender=\"*\"/>"
              "<allow own=\"*\"/></policy></busconfig>\n";
        const QString configPath = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(configPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
            qFatal("cannot write the bus configuration");
        file.close();

        m_daemon.setProcessEnvironment(environment);
        m_daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                QStringLiteral("--print-address")});
        while (!m_daemon.canReadLine()) {
            if (!m_daemon.waitForReadyRead(30'000))
                qFatal("dbus-daemon gave no address: %s", qPrintable(m_daemon.errorString()));
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }

    ~PrivateBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    QString address() const { return m_address; }

    // A new connection to this bus under name (unique within the process).
    QDBusConnection connect(const QString &name) const { return QDBusConnection::connectToBus(m_address, name); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

// Answers every call on its path and keeps it: with an empty reply, or with the error it is told to
// give, as logind's Session object would. Called on the bus's own thread, hence the lock.
class RecordingObject : public QDBusVirtualObject {
public:
    void refuseWith(const QString &name, const QString &text)
    {
        QMutexLocker lock(&m_mutex);
        m_refusal = std::pair(name, text);
    }

    QList<QDBusMessage> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(message);
        connection.send(
            m_refusal ? message.createErrorReply(m_refusal->first, m_refusal->second) : message.createReply());
        return true;
    }

    QString introspect(const QString &) const override { return {}; }

private:
    mutable QMutex m_mutex;
    QList<QDBusMessage> m_calls;
    std::optional<std::pair<QString, QString>> m_refusal;
};
