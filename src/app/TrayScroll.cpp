#include "app/TrayScroll.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSystemTrayIcon>
#include <QWheelEvent>

#include <algorithm>

TrayScroll::Units TrayScroll::unitsOf(QStringView currentDesktop)
{
    for (const QStringView desktop : currentDesktop.split(u':')) {
        if (desktop.compare(u"XFCE", Qt::CaseInsensitive) == 0)
            return Units::steps;
    }
    return Units::wheelAngle;
}

TrayScroll::TrayScroll(QSystemTrayIcon &icon, Units units, std::function<void(int eighths)> turned)
    : m_icon(icon)
    , m_units(units)
    , m_turned(std::move(turned))
    , m_log([this, units](QStringView message) {
        if (const int eighths = turnIn(message, units); eighths != 0) {
            // Out of the log call before the brightness moves; gone with this object.
            const auto turn = [this, eighths] { m_turned(eighths); };
            QMetaObject::invokeMethod(this, turn, Qt::QueuedConnection);
        }
    })
{
    m_icon.installEventFilter(this);
}

TrayScroll::~TrayScroll()
{
    m_icon.removeEventFilter(this);
}

int TrayScroll::turnIn(QStringView message, Units units)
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
    return turnOf(number.toInt(), units);
}

int TrayScroll::turnOf(int delta, Units units)
{
    if (units == Units::wheelAngle)
        return delta;
    // Ten notches already move a display across its whole range.
    constexpr int mostSteps = 100;
    return -120 * std::clamp(delta, -mostSteps, mostSteps);
}

void TrayScroll::hearThemeItem()
{
    // Its items' connections are "org.freedesktop.StatusNotifierItem-<pid>-<n>", n counting from 1 over
    // the process's icons; a tray that comes again makes another.
    constexpr int mostItems = 8;
    for (int n = 1; n <= mostItems; ++n) {
        const QDBusConnection connection(
            QStringLiteral("org.freedesktop.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(n));
        if (!connection.isConnected())
            continue;
        QObject *item = connection.objectRegisteredAt(QStringLiteral("/StatusNotifierItem"));
        if (!item || item->metaObject()->indexOfSignal("scrollRequested(int,Qt::Orientation)") < 0)
            continue;
        connect(item, SIGNAL(scrollRequested(int, Qt::Orientation)), this,
            SLOT(themeItemScrolled(int, Qt::Orientation)), Qt::UniqueConnection);
    }
}

void TrayScroll::themeItemScrolled(int delta, Qt::Orientation orientation)
{
    if (orientation != Qt::Vertical)
        return;
    if (const int eighths = turnOf(delta, m_units); eighths != 0) {
        // Out of the bus call before the brightness moves; gone with this object.
        const auto turn = [this, eighths] { m_turned(eighths); };
        QMetaObject::invokeMethod(this, turn, Qt::QueuedConnection);
    }
}

bool TrayScroll::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_icon && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const int eighths = wheel->inverted() ? -wheel->angleDelta().y() : wheel->angleDelta().y();
        if (eighths != 0)
            m_turned(eighths);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
