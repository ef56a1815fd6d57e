#include "displays/DDCControlling.h"

#include <QCoreApplication>

// what() returns a pointer into m_what, so the bytes must live as long as the error. They come
// from m_description because the parameter has already been moved from.
BackendError::BackendError(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toUtf8())
{
}

DDCError::DDCError(Kind kind, QString description)
    : BackendError(std::move(description))
    , m_kind(kind)
{
}

DDCError DDCError::commandFailed(QString text)
{
    return DDCError(Kind::commandFailed, std::move(text));
}

DDCError DDCError::unavailable()
{
    return DDCError(
        Kind::unavailable, QStringLiteral("找不到 m1ddc。请运行 brew install m1ddc，然后重新启动 Lumivale。"));
}

DDCError DDCError::unsupported()
{
    return DDCError(Kind::unsupported,
        QCoreApplication::translate("DDCError", "This display did not accept DDC/CI brightness commands."));
}

DDCError DDCError::described(Kind kind, QString description)
{
    return DDCError(kind, std::move(description));
}
