/*
 * Learns where the tray icon was activated from Qt's own debug log. While a TrayClickPoint lives,
 * a category filter switches on the tray's debug messages and a message handler picks the
 * coordinates out of them. The last point waits under a mutex, since messages can come from any
 * thread, until take() collects it.
 */
#include "ui/TrayClickPoint.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>

namespace {

constexpr char trayCategory[] = "qt.qpa.tray";

// The message handler and the category filter are process-wide in Qt, so their state is too.
QMutex lock;
std::optional<QPoint> latest;
QtMessageHandler previousHandler = nullptr;
QLoggingCategory::CategoryFilter previousFilter = nullptr;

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
        static const QRegularExpression point(QStringLiteral(R"(^(-?\d+) (-?\d+)$)"));
        if (const QRegularExpressionMatch match = point.match(message); match.hasMatch()) {
            const QPoint at(match.captured(1).toInt(), match.captured(2).toInt());
            const QMutexLocker locked(&lock);
            // "0 0" counts as no position and also clears an earlier point; "-5 20" is kept.
            latest = at.isNull() ? std::nullopt : std::optional(at);
        }
        // Matched or not, tray debug messages stop here, so the output filter() enables stays out
        // of the log.
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

TrayClickPoint::TrayClickPoint()
{
    // The handler goes in before the filter enables the messages it must catch; the destructor
    // undoes this in reverse.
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
    // Taking empties the store, so a second call without a new activation returns nothing.
    return std::exchange(latest, std::nullopt);
}
