// A fake SMAppService for the linked run: the main application's service, whose status and call
// outcomes the test sets. Without ARC (see FakeAppKit.mm).

#include "MacFakes.h"

#import <ServiceManagement/ServiceManagement.h>

namespace {

long status = 0;
MacFakes::LoginOutcome outcome = MacFakes::LoginOutcome::succeed;
QString description;
QString lastCall;
bool errorFreed = false;

} // namespace

// An error that notes when it is freed, to show whose autorelease pool released it.
@interface LumivaleFakeError : NSError
@end

@implementation LumivaleFakeError
- (void)dealloc
{
    errorFreed = true;
    [super dealloc];
}
@end

@implementation SMAppService
+ (SMAppService *)mainAppService
{
    static SMAppService *service = [[SMAppService alloc] init];
    return service;
}

- (SMAppServiceStatus)status
{
    return SMAppServiceStatus(status);
}

- (BOOL)answer:(NSError **)error
{
    errorFreed = false;
    switch (outcome) {
    case MacFakes::LoginOutcome::succeed:
        return YES;
    case MacFakes::LoginOutcome::failWithoutError:
        return NO;
    case MacFakes::LoginOutcome::failWithError:
    case MacFakes::LoginOutcome::failWithEmptyDescription: {
        NSString *text = [NSString stringWithUTF8String:description.toUtf8().constData()];
        NSDictionary *info = [NSDictionary dictionaryWithObject:text forKey:NSLocalizedDescriptionKey];
        *error = [LumivaleFakeError errorWithDomain:@"SMAppServiceErrorDomain" code:1 userInfo:info];
        return NO;
    }
    }
    return NO;
}

- (BOOL)registerAndReturnError:(NSError **)error
{
    lastCall = QStringLiteral("register");
    return [self answer:error];
}

- (BOOL)unregisterAndReturnError:(NSError **)error
{
    lastCall = QStringLiteral("unregister");
    return [self answer:error];
}
@end

namespace MacFakes {

void setLoginStatus(long next)
{
    status = next;
}

void setLoginOutcome(LoginOutcome next, const QString &text)
{
    outcome = next;
    description = next == LoginOutcome::failWithEmptyDescription ? QString() : text;
    lastCall.clear();
}

QString lastLoginCall()
{
    return lastCall;
}

bool lastErrorFreed()
{
    return errorFreed;
}

} // namespace MacFakes
