#pragma once

#include "platform/Platform.h"
#include "platform/linux/LinuxSystemEvents.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <optional>

// Where the Linux platform finds what it works with. The defaults are the real system's.
struct LinuxPlatformSetup {
    std::optional<QString> settingsFolder; // absent: the user's config folder
    QString drmRoot = QStringLiteral("/sys/class/drm");
    QString backlightRoot = QStringLiteral("/sys/class/backlight");
    QStringList ddcutilLocations{QStringLiteral("/usr/bin/ddcutil"), QStringLiteral("/usr/local/bin/ddcutil")};
    // Where lumivale-ddc is looked for; absent: the libexec folder beside the executable's, then
    // /usr/libexec/lumivale. Not found: the ddcutil command alone.
    std::optional<QStringList> ddcHelperLocations;
    // A command the helper is started through, with the helper's path after its words; empty: none.
    QStringList ddcHelperLauncher;
    std::optional<QDBusConnection> bus; // where logind is asked; absent: the system bus
    std::optional<QString> autostartFolder; // absent: the user's XDG autostart folder
    LinuxSystemEvents::Subsystems eventSubsystems = {}; // the kernel's names unless a test's
};

// Settings in the config folder, the DRM display source, lumivale-ddc (or else the ddcutil command)
// for external monitors and the backlight for the built-in panel. Both tools are looked for once, here.
PlatformServices makeLinuxPlatformServices(const LinuxPlatformSetup &setup);
