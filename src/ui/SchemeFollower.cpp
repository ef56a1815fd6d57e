#include "ui/SchemeFollower.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

#if !defined(Q_OS_MACOS)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#endif

#include <optional>

namespace {

// The palette this program set last, in any instance: a palette set by anyone else stays.
std::optional<QPalette> &ownPalette()
{
    static std::optional<QPalette> palette;
    return palette;
}

SchemeFollower::Preference qtPreference()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
        return SchemeFollower::Preference::dark;
    case Qt::ColorScheme::Light:
        return SchemeFollower::Preference::light;
    case Qt::ColorScheme::Unknown:
        break;
    }
#endif
    return SchemeFollower::Preference::none;
}

#if !defined(Q_OS_MACOS)
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
// A bound on the first read, made while the first view is about to show: a portal that does not
// answer by then leaves the theme's palette until it announces a change.
constexpr int portalPatience = 1000; // ms

// The portal's values: 1 prefers dark, 2 prefers light, 0 (and anything else) says nothing.
SchemeFollower::Preference fromPortal(QVariant value)
{
    // Read() wraps the value in one more variant than SettingChanged gives.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    bool known = false;
    const uint scheme = value.toUInt(&known);
    if (known && scheme == 1)
        return SchemeFollower::Preference::dark;
    if (known && scheme == 2)
        return SchemeFollower::Preference::light;
    return SchemeFollower::Preference::none;
}
#endif

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

} // namespace

SchemeFollower::SchemeFollower(QObject *parent)
    : QObject(parent)
{
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &SchemeFollower::apply);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, &m_pending, qOverload<>(&QTimer::start));
#endif
    // A theme that changes its palette tells every window so; the application's own palette, once
    // set, would hide the new one.
    QCoreApplication::instance()->installEventFilter(this);
    readPortal();
    apply();
}

SchemeFollower::~SchemeFollower() = default;

SchemeFollower::Preference SchemeFollower::preference() const
{
    const Preference qt = qtPreference();
    return qt != Preference::none ? qt : m_portal;
}

bool SchemeFollower::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::ThemeChange)
        m_pending.start();
    return false;
}

void SchemeFollower::readPortal()
{
#if !defined(Q_OS_MACOS)
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Listening first, so that a change between the read and the connection is not lost. The slot's
    // types are looked up by name, which finds QDBusVariant only once it is registered.
    qRegisterMetaType<QDBusVariant>();
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
        SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read
        = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearance << colorSchemeKey;
    const QDBusMessage reply = bus.call(read, QDBus::Block, portalPatience);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        m_portal = fromPortal(reply.arguments().constFirst());
#endif
}

void SchemeFollower::portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
#if !defined(Q_OS_MACOS)
    if (group != appearance || key != colorSchemeKey)
        return;
    m_portal = fromPortal(value.variant());
    m_pending.start();
#else
    Q_UNUSED(group);
    Q_UNUSED(key);
    Q_UNUSED(value);
#endif
}

void SchemeFollower::apply()
{
    if (QCoreApplication::testAttribute(Qt::AA_SetPalette)
        && (!ownPalette() || QGuiApplication::palette() != *ownPalette()))
        return;
    // The theme's palette, as Qt gives it with nothing set on top.
    QGuiApplication::setPalette(QPalette());
    QPalette palette = QGuiApplication::palette();
    // A theme that has no dark palette of its own (Qt's generic one) under a desktop set to dark.
    if (preference() == Preference::dark && !isDark(palette))
        palette = darkPalette();
    // Qt 6.4's Quick Controls follow the application's palette only where it was set explicitly: one
    // that comes from the desktop's theme (qt6ct, a GTK theme) leaves labels with their style's dark
    // text on the theme's dark window. Every role marked as set makes the controls take it.
    palette.setResolveMask(~QPalette::ResolveMask(0));
    QGuiApplication::setPalette(palette);
    ownPalette() = QGuiApplication::palette();
}

QPalette SchemeFollower::darkPalette()
{
    const QColor text(0xec, 0xec, 0xec);
    const QColor window(0x2d, 0x2d, 0x2d);
    QPalette p(text, window, QColor(0x55, 0x55, 0x55), QColor(0x1c, 0x1c, 0x1c), QColor(0x5e, 0x5e, 0x5e), text,
        QColor(Qt::white), QColor(0x23, 0x23, 0x23), window);
    p.setColor(QPalette::Midlight, QColor(0x47, 0x47, 0x47));
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x10));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x8f, 0xd6));
    p.setColor(QPalette::HighlightedText, QColor(Qt::white));
    p.setColor(QPalette::Link, QColor(0x7a, 0xb8, 0xff));
    p.setColor(QPalette::LinkVisited, QColor(0xc4, 0x9b, 0xff));
    p.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x55, 0x55, 0x55));
    return p;
}
