/*
 * Builds the set of Linux services from one setup, where an absent option falls back to the real
 * system's place. The backlight controller and the bus connection are shared between services, and
 * the external monitor controller is chosen by whether a helper executable is found.
 */
#include "platform/linux/LinuxPlatform.h"

#include "calibration/SettingsStore.h"
#include "platform/linux/BacklightController.h"
#include "platform/linux/DdcHelperController.h"
#include "platform/linux/DdcutilController.h"
#include "platform/linux/DrmDisplaySource.h"
#include "platform/linux/LinuxSystemEvents.h"
#include "platform/linux/XdgAutostartLoginItem.h"

#include <QCoreApplication>

namespace {

// lumivale-ddc when it is there, in front of the ddcutil command, which takes over when the helper cannot
// run (no libddcutil); the command alone otherwise.
std::shared_ptr<DDCControlling> externalMonitors(const LinuxPlatformSetup &setup)
{
    // Needed on both paths: returned alone without a helper, otherwise handed to the helper's
    // controller to fall back on.
    auto command
        = std::make_shared<DdcutilController>(DdcutilController::findExecutable(setup.ddcutilLocations), setup.drmRoot);
    // A given list replaces both defaults. For a program in /opt/x/bin the first default leads to
    // /opt/x/libexec/lumivale/lumivale-ddc.
    const QStringList locations = setup.ddcHelperLocations.value_or(QStringList{
        QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/lumivale/lumivale-ddc"),
        QStringLiteral("/usr/libexec/lumivale/lumivale-ddc"),
    });
    const std::optional<QString> helper = DdcHelperController::findExecutable(locations);
    if (!helper)
        return command;
    DdcHelperController::Command run{*helper, {}};
    // With the launcher words "wrap" and "-v", the command is "wrap" and its arguments are "-v"
    // and the helper's path.
    if (!setup.ddcHelperLauncher.isEmpty())
        run = DdcHelperController::Command{setup.ddcHelperLauncher.first(), setup.ddcHelperLauncher.mid(1) << *helper};
    return std::make_shared<DdcHelperController>(run, command, setup.drmRoot);
}

} // namespace

PlatformServices makeLinuxPlatformServices(const LinuxPlatformSetup &setup)
{
    const QDBusConnection bus = setup.bus ? *setup.bus : QDBusConnection::systemBus();
    // The event source below gets this same object, so it watches the very device that the
    // controller finds for the panel.
    auto backlight = std::make_shared<BacklightController>(setup.backlightRoot, setup.drmRoot, bus);
    // The values go in by position, so their order must follow that of PlatformServices.
    return PlatformServices{
        setup.settingsFolder ? std::make_shared<SettingsStore>(*setup.settingsFolder)
                             : std::make_shared<SettingsStore>(),
        externalMonitors(setup),
        backlight,
        std::make_shared<DrmDisplaySource>(setup.drmRoot),
        std::make_shared<XdgAutostartLoginItem>(setup.autostartFolder.value_or(XdgAutostartLoginItem::defaultFolder()),
            QCoreApplication::applicationFilePath()),
        std::make_shared<LinuxSystemEvents>(backlight, bus, setup.eventSubsystems),
    };
}

PlatformServices makePlatformServices()
{
    return makeLinuxPlatformServices(LinuxPlatformSetup{});
}
