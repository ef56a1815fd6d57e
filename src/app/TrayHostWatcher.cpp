/*
 * Finds out whether the desktop has a tray, and announces one that appears later. Two kinds count:
 * a StatusNotifier host, asked for over D-Bus, and an X11 tray, seen as the owner of a selection.
 * watch() subscribes to the news of both and then checks once itself; each piece of news only
 * leads to check(), which asks for the present state again and emits trayAppeared() at most once.
 */
#include "app/TrayHostWatcher.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMetaObject>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

} // namespace

TrayHostWatcher::TrayHostWatcher(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_watcher(watcherService, m_bus, QDBusServiceWatcher::WatchForRegistration)
{
}

bool TrayHostWatcher::trayPresent() const
{
    return statusNotifierHost() || x11Tray();
}

bool TrayHostWatcher::statusNotifierHost() const
{
    // With no owner for the name there is nobody to ask, so the blocking call below is skipped.
    if (!m_bus.isConnected() || !m_bus.interface()->isServiceRegistered(watcherService))
        return false;
    // What Qt 6.4 asks before it makes a StatusNotifier icon; Qt 6.8 asks only for the watcher.
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    // Blocks the calling thread for up to two seconds if the watcher does not answer; that counts
    // as no host.
    const QDBusMessage reply = m_bus.call(get, QDBus::Block, 2'000);
    // Properties.Get wraps its result in a D-Bus variant, so the bool is unwrapped in two steps.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

bool TrayHostWatcher::x11Tray()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t *connection = x11->connection();
    const char name[] = "_NET_SYSTEM_TRAY_S0";
    // With true the atom is only looked up, not created: XCB_ATOM_NONE means that no client has
    // used the name yet, so no tray can own it. The length leaves out the terminating null.
    xcb_intern_atom_reply_t *atom
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, true, sizeof name - 1, name), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t *owner
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    // Asking for the owner of XCB_ATOM_NONE gives an error and a null reply, so both are tested
    // before the owner is read.
    const bool owned = atom->atom != XCB_ATOM_NONE && owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    std::free(atom);
    return owned;
}

TrayHostWatcher::~TrayHostWatcher()
{
    if (m_manager)
        qGuiApp->removeNativeEventFilter(this);
}

void TrayHostWatcher::watch()
{
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->connection()) {
        xcb_connection_t *connection = x11->connection();
        const char name[] = "MANAGER";
        // Here false creates the atom if need be, so that its number is known before the first
        // tray manager starts.
        xcb_intern_atom_reply_t *atom
            = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, sizeof name - 1, name), nullptr);
        // Zero stands for no filter installed: the destructor removes the filter only when this is
        // set.
        m_manager = atom ? atom->atom : 0;
        std::free(atom);
        // The announcement goes to the root window's structure listeners; Qt listens there already,
        // this only makes sure of it.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_get_window_attributes_reply_t *attributes
            = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr);
        if (attributes && !(attributes->your_event_mask & XCB_EVENT_MASK_STRUCTURE_NOTIFY)) {
            // Setting the mask replaces this client's whole event selection on the root window, so
            // the events already selected are kept in it.
            const quint32 mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(connection);
        }
        std::free(attributes);
        if (m_manager)
            qGuiApp->installNativeEventFilter(this);
    }
    if (!m_bus.isConnected()) {
        check();
        return;
    }
    // Connected before the check below, so that a host appearing in between is not missed.
    connect(&m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayHostWatcher::check);
    // A watcher whose host registers after it.
    m_bus.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered"), this,
        SLOT(check()));
    check();
}

bool TrayHostWatcher::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent with SendEvent, as a client message is: 161 & 0x7f gives 33,
    // XCB_CLIENT_MESSAGE.
    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE
        && reinterpret_cast<const xcb_client_message_event_t *>(event)->type == m_manager) {
        // Not from inside the event dispatch: the icon is made there.
        QMetaObject::invokeMethod(this, &TrayHostWatcher::check, Qt::QueuedConnection);
    }
    // Even a matching event is passed on, so that Qt handles it too.
    return false;
}

void TrayHostWatcher::check()
{
    // The flag is tested first, so later news costs no further D-Bus or X11 round trips.
    if (!m_announced && (statusNotifierHost() || x11Tray())) {
        // Set before the signal, so that a check() run from a connected slot cannot announce
        // again.
        m_announced = true;
        Q_EMIT trayAppeared();
    }
}
