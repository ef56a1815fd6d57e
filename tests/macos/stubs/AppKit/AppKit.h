#pragma once
// GNUstep's AppKit, plus the two methods the adapters use that it lacks, as Apple's AppKit reference
// gives them: NSScreen's localizedName (macOS 10.15) and NSApplication's activate (macOS 14.0).

#include_next <AppKit/AppKit.h>
#include <os/availability.h>

@interface NSScreen (LumivaleStubs)
@property (readonly, copy) NSString *localizedName API_AVAILABLE(macos(10.15));
@end

@interface NSApplication (LumivaleStubs)
- (void)activate API_AVAILABLE(macos(14.0));
@end
