#pragma once

#include "displays/SystemEvents.h"

#include <optional>

// The platform's events as the caller raises them (emit its signals); the Linux sources have tests of
// their own against the kernel.
class RaisedEvents final : public SystemEvents {
public:
    void watchBuiltIn(std::optional<quint32> displayID) override { watched = displayID; }

    std::optional<quint32> watched;
};
