#pragma once

#include "platform/LoginItem.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The settings window's launch-at-login state: the status last read from the login item and the
// last failure. One per open settings window; main thread only.
class LaunchAtLogin : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(bool enabled READ enabled NOTIFY statusChanged)
    Q_PROPERTY(bool requiresApproval READ requiresApproval NOTIFY statusChanged)
    // What the user should know about the registration (LoginItem::caution()), or empty.
    Q_PROPERTY(QString caution READ caution NOTIFY statusChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)

public:
    // item must outlive this object. Reads the status at once.
    explicit LaunchAtLogin(LoginItem &item, QObject *parent = nullptr);

    bool enabled() const { return m_status == LoginItem::Status::enabled; }
    bool requiresApproval() const { return m_status == LoginItem::Status::requiresApproval; }
    QString caution() const { return m_caution; }
    QString error() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }

    // Reads the status again.
    Q_INVOKABLE void refresh();
    // Registers (on) or unregisters (off), keeps the failure's description or clears it, then reads
    // the status again: what shows is what the system reports, never the requested state.
    Q_INVOKABLE void setLaunchAtLogin(bool on);

Q_SIGNALS:
    void statusChanged();
    void errorChanged();

private:
    LoginItem &m_item;
    LoginItem::Status m_status;
    QString m_caution;
    std::optional<QString> m_error;
};
