#pragma once

#include "displays/DisplaySource.h"

// The online displays from CoreGraphics and the screen names from AppKit. Main thread only.
class CoreGraphicsDisplaySource final : public DisplaySource {
public:
    QList<OnlineDisplay> onlineDisplays() const override;
    QList<ScreenInfo> screens() const override;
};
