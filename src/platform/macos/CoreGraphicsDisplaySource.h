#pragma once

#include "displays/DisplaySource.h"

// The online displays from CoreGraphics, with the luminance their EDIDs report (DisplayEdids), and the
// screen names from AppKit. Main thread only.
class CoreGraphicsDisplaySource final : public DisplaySource {
public:
    QList<OnlineDisplay> onlineDisplays() const override;
    QList<ScreenInfo> screens() const override;
};
