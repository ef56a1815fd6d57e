#pragma once

#include <QString>

#include <optional>

// The folder of the running application's bundle ("…/Lumivale.app"), where helper tools may be
// shipped; nothing on platforms without application bundles. Any thread.
std::optional<QString> applicationBundlePath();
