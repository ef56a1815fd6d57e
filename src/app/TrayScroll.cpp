#include "app/TrayScroll.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr char trayCategory[] = "qt.qpa.tray";

// The message handler and the category filter are process-wide in Qt, so their state is too; only
// the main thread touches it (the item's D-Bus calls run there, on the tray icon's thread).
QPointer<TrayScroll> current;
std::function<void(int)> turned;
bool passTray = false;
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
        if (const int eighths = TrayScroll::turnIn(message); eighths != 0) {
            // Out of the log call before the brightness moves.
            QMetaObject::invokeMethod(
                current.data(),
                [eighths] {
                    if (turned)
                        turned(eighths);
                },
                Qt::QueuedConnection);
            return;
        }
        if (!passTray)
            return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

TrayScroll::TrayScroll(QSystemTrayIcon &icon, std::function<void(int eighths)> turnedBy, bool passTrayMessages)
    : m_icon(icon)
{
    current = this;
    turned = std::move(turnedBy);
    passTray = passTrayMessages;
    previousHandler = qInstallMessageHandler(handler);
    previousFilter = QLoggingCategory::installFilter(filter);
    m_icon.installEventFilter(this);
}

TrayScroll::~TrayScroll()
{
    m_icon.removeEventFilter(this);
    QLoggingCategory::installFilter(previousFilter);
    qInstallMessageHandler(previousHandler);
    turned = nullptr;
}

int TrayScroll::turnIn(QStringView message)
{
    // Qt's debug stream writes the int, a space, and the orientation quoted.
    constexpr QStringView vertical = u" \"vertical\"";
    if (!message.endsWith(vertical))
        return 0;
    const QStringView number = message.chopped(vertical.size());
    const QStringView digits = number.startsWith(u'-') ? number.mid(1) : number;
    if (digits.isEmpty() || digits.size() > 9
        || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    return number.toInt();
}

bool TrayScroll::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_icon && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const int eighths = wheel->inverted() ? -wheel->angleDelta().y() : wheel->angleDelta().y();
        if (eighths != 0 && turned)
            turned(eighths);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
