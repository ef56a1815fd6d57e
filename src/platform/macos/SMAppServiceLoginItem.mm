#include "platform/macos/SMAppServiceLoginItem.h"

#import <Foundation/Foundation.h>
#import <ServiceManagement/ServiceManagement.h>

namespace {

std::optional<QString> failure(BOOL succeeded, NSError *error)
{
    if (succeeded)
        return std::nullopt;
    return QString::fromNSString(error.localizedDescription);
}

} // namespace

LoginItem::Status SMAppServiceLoginItem::status() const
{
    switch (SMAppService.mainAppService.status) {
    case SMAppServiceStatusEnabled:
        return Status::enabled;
    case SMAppServiceStatusRequiresApproval:
        return Status::requiresApproval;
    default: // notRegistered and notFound alike
        return Status::notRegistered;
    }
}

std::optional<QString> SMAppServiceLoginItem::registerItem()
{
    NSError *error = nil;
    const BOOL succeeded = [SMAppService.mainAppService registerAndReturnError:&error];
    return failure(succeeded, error);
}

std::optional<QString> SMAppServiceLoginItem::unregisterItem()
{
    NSError *error = nil;
    const BOOL succeeded = [SMAppService.mainAppService unregisterAndReturnError:&error];
    return failure(succeeded, error);
}

std::unique_ptr<LoginItem> makeLoginItem()
{
    return std::make_unique<SMAppServiceLoginItem>();
}
