// A fake NSScreen list for the linked run (GNUstep's own NSScreen needs a window server), and the one
// Qt call for Apple platforms that the adapters use, which Qt for Linux does not build. Compiled
// without ARC, like the run's other files: GCC's Objective-C runtime has no ARC support.

#include "MacFakes.h"

#import <AppKit/AppKit.h>

#include <vector>

QString QString::fromNSString(const NSString *string)
{
    return string ? QString::fromUtf8([string UTF8String]) : QString();
}

namespace {

struct ScreenEntry {
    NSScreen *screen;
    NSDictionary *description;
    NSString *name;
};

std::vector<ScreenEntry> entries;

NSString *toNSString(const QString &text)
{
    return [NSString stringWithUTF8String:text.toUtf8().constData()];
}

const ScreenEntry *entryOf(NSScreen *screen)
{
    for (const ScreenEntry &entry : entries) {
        if (entry.screen == screen)
            return &entry;
    }
    return nullptr;
}

} // namespace

@implementation NSScreen
+ (NSArray *)screens
{
    NSMutableArray *screens = [NSMutableArray array];
    for (const ScreenEntry &entry : entries)
        [screens addObject:entry.screen];
    return screens;
}

- (NSDictionary *)deviceDescription
{
    const ScreenEntry *entry = entryOf(self);
    return entry ? entry->description : nil;
}

- (NSString *)localizedName
{
    const ScreenEntry *entry = entryOf(self);
    return entry ? entry->name : nil;
}
@end

namespace MacFakes {

void setScreens(const std::vector<Screen> &screens)
{
    for (const ScreenEntry &entry : entries) {
        [entry.screen release];
        [entry.description release];
        [entry.name release];
    }
    entries.clear();
    for (const Screen &screen : screens) {
        NSMutableDictionary *description = [[NSMutableDictionary alloc] init];
        [description setObject:@"NSDeviceIsScreen" forKey:@"NSDeviceIsScreen"];
        switch (screen.kind) {
        case Screen::Number::none:
            break;
        case Screen::Number::number:
            [description setObject:[NSNumber numberWithUnsignedLongLong:screen.number] forKey:@"NSScreenNumber"];
            break;
        case Screen::Number::text:
            [description setObject:[NSString stringWithFormat:@"%llu", (unsigned long long)screen.number]
                            forKey:@"NSScreenNumber"];
            break;
        }
        entries.push_back({[[NSScreen alloc] init], description, [toNSString(screen.name) retain]});
    }
}

} // namespace MacFakes
