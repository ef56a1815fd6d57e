#include "platform/ApplicationBundle.h"

#import <Foundation/Foundation.h>

std::optional<QString> applicationBundlePath()
{
    @autoreleasepool {
        NSString *path = [[NSBundle mainBundle] bundlePath];
        if (!path)
            return std::nullopt;
        return QString::fromNSString(path);
    }
}
