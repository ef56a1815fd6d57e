#include "ui/LaunchAtLogin.h"

LaunchAtLogin::LaunchAtLogin(LoginItem &item, QObject *parent)
    : QObject(parent)
    , m_item(item)
    , m_status(item.status())
    , m_caution(item.caution())
{
}

void LaunchAtLogin::refresh()
{
    const LoginItem::Status status = m_item.status();
    QString caution = m_item.caution();
    if (status == m_status && caution == m_caution)
        return;
    m_status = status;
    m_caution = std::move(caution);
    Q_EMIT statusChanged();
}

void LaunchAtLogin::setLaunchAtLogin(bool on)
{
    std::optional<QString> error = on ? m_item.registerItem() : m_item.unregisterItem();
    if (error != m_error) {
        m_error = std::move(error);
        Q_EMIT errorChanged();
    }
    refresh();
    // The toggle may show the requested state by now; tell it the real one even if nothing changed.
    Q_EMIT statusChanged();
}
