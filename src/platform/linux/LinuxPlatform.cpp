/*
 * Assembles the Linux services from one setup, giving the display source and both brightness
 * controllers the same drmRoot so that a display number means the same connector to each.
 */
#include "platform/linux/LinuxPlatform.h"

#include "calibration/SettingsStore.h"
#include "platform/linux/BacklightController.h"
#include "platform/linux/DdcutilController.h"
#include "platform/linux/DrmDisplaySource.h"
#include "platform/linux/XdgAutostartLoginItem.h"

#include <QCoreApplication>

PlatformServices makeLinuxPlatformServices(const LinuxPlatformSetup &setup)
{
    // The system bus is asked for only when setup.bus is absent. applicationFilePath needs the
    // QCoreApplication object to exist already, so this must run after it is constructed.
    return PlatformServices{
        setup.settingsFolder ? std::make_shared<SettingsStore>(*setup.settingsFolder)
                             : std::make_shared<SettingsStore>(),
        std::make_shared<DdcutilController>(DdcutilController::findExecutable(setup.ddcutilLocations), setup.drmRoot),
        std::make_shared<BacklightController>(
            setup.backlightRoot, setup.drmRoot, setup.bus ? *setup.bus : QDBusConnection::systemBus()),
        std::make_shared<DrmDisplaySource>(setup.drmRoot),
        std::make_shared<XdgAutostartLoginItem>(setup.autostartFolder.value_or(XdgAutostartLoginItem::defaultFolder()),
            QCoreApplication::applicationFilePath()),
    };
}

PlatformServices makePlatformServices()
{
    return makeLinuxPlatformServices(LinuxPlatformSetup{});
}
