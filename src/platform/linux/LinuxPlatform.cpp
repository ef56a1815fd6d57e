#include "platform/Platform.h"

#include "calibration/SettingsStore.h"
#include "platform/linux/BacklightController.h"
#include "platform/linux/DdcutilController.h"
#include "platform/linux/DrmDisplaySource.h"

PlatformServices makePlatformServices()
{
    return PlatformServices{std::make_shared<SettingsStore>(),
        std::make_shared<DdcutilController>(DdcutilController::findExecutable()),
        std::make_shared<BacklightController>(), std::make_shared<DrmDisplaySource>()};
}
