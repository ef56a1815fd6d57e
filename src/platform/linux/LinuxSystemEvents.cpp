/*
 * Merges three sources into the signals of SystemEvents: kernel uevents, logind's sleep signal and
 * a sysfs notification on the panel's backlight. Uevents and the notification both end in
 * readBacklight(), which compares the level with m_lastLevel so that one change is reported once.
 * The watch state (ID, device, descriptor, notifier, last level) is set by watchBuiltIn() and
 * cleared as a whole by stopWatching().
 */
#include "platform/linux/LinuxSystemEvents.h"

#include "platform/linux/BacklightController.h"
#include "platform/linux/KernelUevents.h"
#include "platform/linux/Sysfs.h"

#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");

} // namespace

LinuxSystemEvents::LinuxSystemEvents(std::shared_ptr<const BacklightController> backlight, QDBusConnection bus)
    : LinuxSystemEvents(std::move(backlight), std::move(bus), Subsystems{})
{
}

// m_subsystems must stay declared before m_uevents, whose filter list is built from it.
LinuxSystemEvents::LinuxSystemEvents(
    std::shared_ptr<const BacklightController> backlight, QDBusConnection bus, const Subsystems &subsystems)
    : m_backlight(std::move(backlight))
    , m_bus(std::move(bus))
    , m_subsystems(subsystems)
    , m_uevents(std::make_unique<KernelUevents>(QByteArrayList{m_subsystems.displays, m_subsystems.backlight}))
{
    connect(m_uevents.get(), &KernelUevents::received, this, &LinuxSystemEvents::uevent);
    m_bus.connect(login1, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

LinuxSystemEvents::~LinuxSystemEvents()
{
    stopWatching();
}

bool LinuxSystemEvents::hearsTheKernel() const
{
    return m_uevents->isListening();
}

void LinuxSystemEvents::prepareForSleep(bool starting)
{
    // logind sends true before sleep and false after it; only the second is a wake.
    if (!starting)
        Q_EMIT woke();
}

// The slash before the device name makes it match a whole path component: "panel0" matches
// ".../panel0" but not ".../xpanel0".
void LinuxSystemEvents::uevent(const Uevent &event)
{
    // Neither action nor path is looked at, so the event that stands for lost ones counts as a
    // change of displays too.
    if (event.subsystem == m_subsystems.displays) {
        Q_EMIT displaysChanged();
        return;
    }
    // An empty path stands for events lost to a full buffer, which may have been the panel's.
    if (event.subsystem == m_subsystems.backlight && !m_device.isEmpty()
        && (event.devicePath.isEmpty() || event.devicePath.endsWith('/' + QFile::encodeName(m_device))))
        readBacklight();
}

void LinuxSystemEvents::stopWatching()
{
    // The notifier goes before the descriptor it watches is closed.
    m_notifier.reset();
    if (m_notified >= 0)
        ::close(m_notified);
    m_notified = -1;
    m_device.clear();
    m_watchedID.reset();
    m_lastLevel.reset();
}

void LinuxSystemEvents::watchBuiltIn(std::optional<quint32> displayID)
{
    // Asking again for the display already watched keeps the watch and its last level. A failed
    // search leaves no ID behind, so the same request searches again.
    if (displayID == m_watchedID && (!displayID || !m_device.isEmpty()))
        return;
    stopWatching();
    if (!displayID || !m_backlight)
        return;
    const std::optional<QString> device = m_backlight->deviceOf(*displayID);
    if (!device)
        return;
    m_watchedID = displayID;
    m_device = *device;
    const QString folder = m_backlight->backlightRoot() + QLatin1Char('/') + m_device;
    // The starting level is only a baseline and is not reported. If it cannot be read, the first
    // valid level later counts as new.
    m_lastLevel = Sysfs::readNumber(folder + QStringLiteral("/brightness"));

    // The kernel notifies actual_brightness, never brightness. A sysfs file signals a change once
    // until it is read again, so each wake-up reads it (readBacklight).
    m_notified = ::open(QFile::encodeName(folder + QStringLiteral("/actual_brightness")).constData(),
        O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // Without the descriptor, uevents alone still lead to readBacklight(), as the ID and device
    // are already set.
    if (m_notified < 0)
        return;
    char discard[64];
    // Reading to the end before the notifier exists keeps it from firing for the state already
    // there.
    while (::read(m_notified, discard, sizeof discard) > 0) {}
    // Qt reports POLLPRI, which sysfs raises, as an Exception and not as a Read.
    m_notifier = std::make_unique<QSocketNotifier>(m_notified, QSocketNotifier::Exception);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &LinuxSystemEvents::readBacklight);
}

void LinuxSystemEvents::readBacklight()
{
    // Done on a uevent as well. The descriptor stands at the end of the file, so it must be
    // rewound for the read to clear the notification; left pending, it would wake the process
    // again and again.
    if (m_notified >= 0) {
        char discard[64];
        ::lseek(m_notified, 0, SEEK_SET);
        while (::read(m_notified, discard, sizeof discard) > 0) {}
    }
    if (m_device.isEmpty() || !m_watchedID)
        return;
    const QString folder = m_backlight->backlightRoot() + QLatin1Char('/') + m_device;
    const std::optional<quint64> maximum = Sysfs::readNumber(folder + QStringLiteral("/max_brightness"));
    const std::optional<quint64> level = Sysfs::readNumber(folder + QStringLiteral("/brightness"));
    // An unusable reading leaves m_lastLevel as it was, so the next good one is compared with the
    // last valid level.
    if (!maximum || *maximum == 0 || !level || *level > *maximum || level == m_lastLevel)
        return;
    m_lastLevel = level;
    // Level 300 of 1200 gives 25 percent, and one step of the device is 100 / 1200, about 0.083
    // percent.
    Q_EMIT builtInBrightnessChanged(*m_watchedID, double(*level) * 100.0 / double(*maximum), 100.0 / double(*maximum));
}
