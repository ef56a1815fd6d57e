#include "platform/macos/CoreGraphicsDisplaySource.h"

#include "platform/Edid.h"
#include "platform/macos/DisplayEdids.h"

#import <AppKit/AppKit.h>
#include <CoreGraphics/CoreGraphics.h>

#include <algorithm>
#include <vector>

QList<OnlineDisplay> CoreGraphicsDisplaySource::onlineDisplays() const
{
    // A failed call lists nothing: its buffer and count are not to be trusted, and zeros in the
    // buffer would become displays that do not exist.
    uint32_t count = 0;
    if (CGGetOnlineDisplayList(0, nullptr, &count) != kCGErrorSuccess)
        return {};
    std::vector<CGDirectDisplayID> ids(count, 0);
    if (CGGetOnlineDisplayList(count, ids.data(), &count) != kCGErrorSuccess)
        return {};

    const std::size_t n = std::min<std::size_t>(ids.size(), count);
    // What the displays' EDIDs report, found by the identity each gives.
    QList<EdidInfo> edids;
    for (const QByteArray &bytes : DisplayEdids::read()) {
        if (const std::optional<EdidInfo> info = parseEdid(bytes))
            edids.append(*info);
    }
    QList<OnlineDisplay> displays;
    displays.reserve(qsizetype(n));
    for (std::size_t i = 0; i < n; ++i) {
        const CGDirectDisplayID display = ids[i];
        OnlineDisplay online{display, CGDisplayVendorNumber(display), CGDisplayModelNumber(display),
            CGDisplaySerialNumber(display), CGDisplayIsBuiltin(display) != 0};
        for (const EdidInfo &edid : std::as_const(edids)) {
            if (edid.vendor == online.vendor && edid.product == online.model && edid.serial == online.serial) {
                online.luminance = edid.luminance.reported();
                break;
            }
        }
        displays.append(online);
    }
    return displays;
}

QList<ScreenInfo> CoreGraphicsDisplaySource::screens() const
{
    QList<ScreenInfo> screens;
    @autoreleasepool {
        for (NSScreen *screen in [NSScreen screens]) {
            ScreenInfo info;
            // Only a number object counts; a missing key or a value of another kind names nothing.
            id value = [[screen deviceDescription] objectForKey:@"NSScreenNumber"];
            if ([value isKindOfClass:[NSNumber class]]) {
                NSNumber *number = value;
                info.displayNumber = quint32([number unsignedIntValue]);
            }
            info.localizedName = QString::fromNSString([screen localizedName]);
            screens.append(info);
        }
    }
    return screens;
}
