#include "platform/ApplicationBundle.h"

// Built on platforms without application bundles; macOS has its own in platform/macos.
std::optional<QString> applicationBundlePath()
{
    return std::nullopt;
}
