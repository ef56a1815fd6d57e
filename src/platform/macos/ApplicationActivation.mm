#include "platform/ApplicationActivation.h"

#import <AppKit/AppKit.h>

void activateApplication()
{
    [NSApp activateIgnoringOtherApps:YES];
}
