#include "app/TrayClickPoint.h"

#include <QLoggingCategory>
#include <QMutex>

#include <algorithm>

namespace {

constexpr char trayCategory[] = "qt.qpa.tray";

// The message handler and the category filter are process-wide in Qt, so their state is too.
QMutex lock;
std::optional<QPoint> latest;
QtMessageHandler previousHandler = nullptr;
QLoggingCategory::CategoryFilter previousFilter = nullptr;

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

void filter(QLoggingCategory *category)
{
    if (previousFilter)
        previousFilter(category);
    if (qstrcmp(category->categoryName(), trayCategory) == 0)
        category->setEnabled(QtDebugMsg, true);
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && context.category && qstrcmp(context.category, trayCategory) == 0) {
        // Activate(x, y) logs "x y"; the other tray messages (menus, icons) say nothing we need.
        if (const std::optional<QPoint> at = point(message)) {
            const QMutexLocker locked(&lock);
            latest = at->isNull() ? std::nullopt : at;
        }
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

TrayClickPoint::TrayClickPoint()
{
    previousHandler = qInstallMessageHandler(handler);
    previousFilter = QLoggingCategory::installFilter(filter);
}

TrayClickPoint::~TrayClickPoint()
{
    QLoggingCategory::installFilter(previousFilter);
    qInstallMessageHandler(previousHandler);
    const QMutexLocker locked(&lock);
    latest.reset();
}

std::optional<QPoint> TrayClickPoint::take()
{
    const QMutexLocker locked(&lock);
    return std::exchange(latest, std::nullopt);
}
