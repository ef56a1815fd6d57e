#pragma once

#include "calibration/Models.h"

#include <QList>
#include <QString>

#include <optional>

// One online display as the platform reports it.
struct OnlineDisplay {
    quint32 displayID = 0; // the platform's display number (cgID)
    quint32 vendor = 0;
    quint32 model = 0;
    quint32 serial = 0;
    bool isBuiltIn = false;
    std::optional<ReportedLuminance> luminance = {}; // as its EDID gives it; absent where it gives none

    friend bool operator==(const OnlineDisplay &, const OnlineDisplay &) = default;
};

// One screen of the platform's screen list, used to name displays.
struct ScreenInfo {
    std::optional<quint32> displayNumber; // absent when the platform gives no number for the screen
    QString localizedName; // empty when the platform has no name for it
    // The port as the platform names it to users ("DP-1", "HDMI-A-1"); empty where it names none.
    QString connector = {};

    friend bool operator==(const ScreenInfo &, const ScreenInfo &) = default;
};

// The platform's view of the connected displays. Called on the main thread, synchronously; never fails
// (a failure yields an empty list).
class DisplaySource {
public:
    virtual ~DisplaySource() = default;

    // The online displays, in the platform's order.
    virtual QList<OnlineDisplay> onlineDisplays() const = 0;
    // The screens, in the platform's order.
    virtual QList<ScreenInfo> screens() const = 0;
};
