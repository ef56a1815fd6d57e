/*
 * Listens on a non-blocking netlink socket and passes on the events of the chosen subsystems. A
 * socket notifier wakes readAll(), which empties the queue, has Uevent::parse() split each message
 * and emits what passes the filter. If the socket cannot be opened or bound, m_socket stays -1 and
 * no notifier exists, so the object lives on but emits nothing.
 */
#include "platform/linux/KernelUevents.h"

#include <QSocketNotifier>

#include <cerrno>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The multicast group the kernel itself sends to (a udev daemon resends on group 2).
constexpr unsigned kernelGroup = 1;
// A uevent is at most a few kilobytes (UEVENT_BUFFER_SIZE is 2048 plus the header).
constexpr size_t messageLimit = 8192;

} // namespace

std::optional<Uevent> Uevent::parse(const QByteArray &message)
{
    // The NUL after the last field yields an empty field at the end, which the loop skips because
    // it has no "=".
    const QByteArrayList fields = message.split('\0');
    // The header "action@devpath" is the kernel's; a udev daemon's messages start "libudev".
    if (fields.isEmpty() || !fields.first().contains('@'))
        return std::nullopt;
    Uevent event;
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const QByteArray &field = fields.at(i);
        const qsizetype equals = field.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = field.left(equals);
        const QByteArray value = field.mid(equals + 1);
        if (key == "ACTION")
            event.action = value;
        else if (key == "DEVPATH")
            event.devicePath = value;
        else if (key == "SUBSYSTEM")
            event.subsystem = value;
    }
    // A parsed event thus has an action and a path, which keeps it distinct from the empty ones
    // readAll() emits for lost events.
    if (event.action.isEmpty() || event.devicePath.isEmpty())
        return std::nullopt;
    return event;
}

KernelUevents::KernelUevents(QByteArrayList subsystems, QObject *parent)
    : QObject(parent)
    , m_subsystems(std::move(subsystems))
{
    // Without SOCK_NONBLOCK the loop in readAll() would block the thread once the queue is empty.
    m_socket = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (m_socket < 0)
        return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kernelGroup;
    if (::bind(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(m_socket);
        m_socket = -1;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &KernelUevents::readAll);
}

KernelUevents::~KernelUevents()
{
    // Members are destroyed only after this body, so without the reset the notifier would still
    // watch a closed descriptor.
    m_notifier.reset();
    if (m_socket >= 0)
        ::close(m_socket);
}

void KernelUevents::readAll()
{
    QByteArray buffer(messageLimit, Qt::Uninitialized);
    for (;;) {
        // Set up anew for each message, because recvmsg overwrites the name length and the flags.
        sockaddr_nl sender{};
        iovec part{buffer.data(), size_t(buffer.size())};
        msghdr header{};
        header.msg_name = &sender;
        header.msg_namelen = sizeof sender;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        const ssize_t size = ::recvmsg(m_socket, &header, 0);
        if (size < 0 && errno == EINTR)
            continue;
        // The kernel reports an overrun as an error of its own; messages still queued behind it
        // are read afterwards.
        if (size < 0 && errno == ENOBUFS) {
            for (const QByteArray &subsystem : std::as_const(m_subsystems))
                Q_EMIT received(Uevent{{}, {}, subsystem});
            continue;
        }
        if (size < 0)
            return; // EAGAIN: all read
        // Only the kernel (port 0) speaks for the devices; anything else, or a cut message, is dropped.
        if (sender.nl_pid != 0 || (header.msg_flags & MSG_TRUNC))
            continue;
        // Copies just the received bytes, since the next message overwrites the buffer. An empty
        // message has no "@" and is dropped by parse().
        const std::optional<Uevent> event = Uevent::parse(QByteArray(buffer.constData(), size));
        if (event && m_subsystems.contains(event->subsystem))
            Q_EMIT received(*event);
    }
}
