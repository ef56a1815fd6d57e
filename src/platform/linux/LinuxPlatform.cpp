#include "platform/linux/LinuxPlatform.h"

#include "calibration/SettingsStore.h"
#include "platform/linux/BacklightController.h"
#include "platform/linux/DdcutilController.h"
#include "platform/linux/DrmDisplaySource.h"
#include "platform/linux/LinuxSystemEvents.h"
#include "platform/linux/XdgAutostartLoginItem.h"

#include <QCoreApplication>

PlatformServices makeLinuxPlatformServices(const LinuxPlatformSetup &setup)
{
    const QDBusConnection bus = setup.bus ? *setup.bus : QDBusConnection::systemBus();
    auto backlight = std::make_shared<BacklightController>(setup.backlightRoot, setup.drmRoot, bus);
    return PlatformServices{
        setup.settingsFolder ? std::make_shared<SettingsStore>(*setup.settingsFolder)
                             : std::make_shared<SettingsStore>(),
        std::make_shared<DdcutilController>(DdcutilController::findExecutable(setup.ddcutilLocations), setup.drmRoot),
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
