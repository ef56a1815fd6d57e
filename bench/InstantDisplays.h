#pragma once

#include "ListedDisplays.h"
#include "ScriptedBackend.h"
#include "ScriptedLoginItem.h"

#include <memory>

// What the probes run the real model and views over: a back-end that answers at once (every read 50,
// every write succeeds), four displays (the built-in panel and three monitors, two of one model) and a
// login item that is not registered.
inline std::shared_ptr<ScriptedBackend> instantBackend()
{
    return std::make_shared<ScriptedBackend>(ScriptedBackend::Pace::atOnce);
}

inline std::shared_ptr<ListedDisplays> fourDisplays()
{
    auto displays = std::make_shared<ListedDisplays>();
    displays->online
        = {{1, 1552, 41240, 0, true}, {2, 7789, 9030, 1, false}, {3, 7789, 9030, 2, false}, {4, 4268, 16535, 3, false}};
    displays->screenList
        = {{2, QStringLiteral("DELL U2720Q")}, {3, QStringLiteral("DELL U2720Q")}, {4, QStringLiteral("LG 27UL850")}};
    return displays;
}
