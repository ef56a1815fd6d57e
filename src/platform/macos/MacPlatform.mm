#include "platform/Platform.h"

#include "calibration/SettingsStore.h"
#include "displays/BuiltInBrightnessController.h"
#include "displays/DDCController.h"
#include "platform/ApplicationBundle.h"
#include "platform/macos/CoreGraphicsDisplaySource.h"
#include "platform/macos/MacSystemEvents.h"
#include "platform/macos/SMAppServiceLoginItem.h"

PlatformServices makePlatformServices()
{
    PlatformServices services;
    services.store = std::make_shared<SettingsStore>();
    services.ddc = std::make_shared<DDCController>(DDCController::findExecutable(applicationBundlePath()));
    services.builtIn = std::make_shared<BuiltInBrightnessController>();
    services.displaySource = std::make_shared<CoreGraphicsDisplaySource>();
    services.loginItem = std::make_shared<SMAppServiceLoginItem>();
    services.events = std::make_shared<MacSystemEvents>(services.builtIn);
    return services;
}
