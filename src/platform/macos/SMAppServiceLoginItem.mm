#include "platform/macos/SMAppServiceLoginItem.h"

#include <QCoreApplication>

#import <Foundation/Foundation.h>
#import <ServiceManagement/ServiceManagement.h>

namespace {

QString needsNewerSystem()
{
    return QCoreApplication::translate("SMAppServiceLoginItem", "Launch at login needs macOS 13 or later.");
}

// For a failure that comes without an error object, or with an empty description.
QString notChanged()
{
    return QCoreApplication::translate("SMAppServiceLoginItem", "Launch at login could not be changed.");
}

std::optional<QString> failure(BOOL succeeded, NSError *error)
{
    if (succeeded)
        return std::nullopt;
    NSString *description = error.localizedDescription;
    if (description.length == 0)
        return notChanged();
    return QString::fromNSString(description);
}

} // namespace

LoginItem::Status SMAppServiceLoginItem::status() const
{
    if (@available(macOS 13.0, *)) {
        @autoreleasepool {
            switch (SMAppService.mainAppService.status) {
            case SMAppServiceStatusEnabled:
                return Status::enabled;
            case SMAppServiceStatusRequiresApproval:
                return Status::requiresApproval;
            default: // notRegistered and notFound alike
                return Status::notRegistered;
            }
        }
    }
    return Status::notRegistered;
}

std::optional<QString> SMAppServiceLoginItem::registerItem()
{
    if (@available(macOS 13.0, *)) {
        @autoreleasepool {
            NSError *error = nil;
            const BOOL succeeded = [SMAppService.mainAppService registerAndReturnError:&error];
            return failure(succeeded, error);
        }
    }
    return needsNewerSystem();
}

std::optional<QString> SMAppServiceLoginItem::unregisterItem()
{
    if (@available(macOS 13.0, *)) {
        @autoreleasepool {
            NSError *error = nil;
            const BOOL succeeded = [SMAppService.mainAppService unregisterAndReturnError:&error];
            return failure(succeeded, error);
        }
    }
    return needsNewerSystem();
}
