#include "app/TrayClickPoint.h"

#include <QString>

#include <algorithm>

namespace {

// A whole number in ASCII digits with an optional minus sign, as Qt's debug stream writes an int.
std::optional<int> coordinate(QStringView text)
{
    const QStringView digits = text.startsWith(u'-') ? text.mid(1) : text;
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// "x y", exactly: parsed by hand, as a regular expression would cost the pattern engine's memory.
std::optional<QPoint> point(QStringView message)
{
    const qsizetype space = message.indexOf(u' ');
    if (space < 0)
        return std::nullopt;
    const std::optional<int> x = coordinate(message.first(space));
    const std::optional<int> y = coordinate(message.sliced(space + 1));
    if (!x || !y)
        return std::nullopt;
    return QPoint(*x, *y);
}

} // namespace

TrayClickPoint::TrayClickPoint()
    : m_log([this](QStringView message) {
        // Activate(x, y) logs "x y"; the other tray messages (menus, icons, Scroll) say nothing we need.
        if (const std::optional<QPoint> at = point(message)) {
            const QMutexLocker locked(&m_lock);
            m_latest = at->isNull() ? std::nullopt : at;
        }
    })
{
}

std::optional<QPoint> TrayClickPoint::take()
{
    const QMutexLocker locked(&m_lock);
    return std::exchange(m_latest, std::nullopt);
}
