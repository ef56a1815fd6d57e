#include "platform/ApplicationActivation.h"

#import <AppKit/AppKit.h>

void activateApplication()
{
    // activateIgnoringOtherApps: is deprecated from macOS 14, whose activate takes its place.
    if (@available(macOS 14.0, *))
        [NSApp activate];
    else
        [NSApp activateIgnoringOtherApps:YES];
}
