#pragma once
// The part of Quartz Display Services that the display source calls, as Apple's reference gives it:
// "CGGetOnlineDisplayList", "CGDisplayIsBuiltin", "CGDisplayVendorNumber", "CGDisplayModelNumber",
// "CGDisplaySerialNumber", "CGDirectDisplayID", "CGError" (Core Graphics), and the display
// reconfiguration callback: "CGDisplayRegisterReconfigurationCallback",
// "CGDisplayRemoveReconfigurationCallback", "CGDisplayReconfigurationCallBack",
// "CGDisplayChangeSummaryFlags".

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t CGDirectDisplayID;
typedef int32_t CGError;
// boolean_t, as the reference declares CGDisplayIsBuiltin's result: an int, non-zero for true.
typedef int boolean_t;

enum {
    kCGErrorSuccess = 0,
    kCGErrorFailure = 1000,
    kCGErrorIllegalArgument = 1001,
    kCGErrorInvalidConnection = 1002,
    kCGErrorNoneAvailable = 1011,
};

// With a null buffer, sets *displayCount to the number of online displays; otherwise writes up to
// maxDisplays ids into onlineDisplays and sets how many it wrote.
CGError CGGetOnlineDisplayList(uint32_t maxDisplays, CGDirectDisplayID *onlineDisplays, uint32_t *displayCount);
boolean_t CGDisplayIsBuiltin(CGDirectDisplayID display);
uint32_t CGDisplayVendorNumber(CGDirectDisplayID display);
uint32_t CGDisplayModelNumber(CGDirectDisplayID display);
uint32_t CGDisplaySerialNumber(CGDirectDisplayID display);

typedef uint32_t CGDisplayChangeSummaryFlags;
enum {
    kCGDisplayBeginConfigurationFlag = 1 << 0,
    kCGDisplayMovedFlag = 1 << 1,
    kCGDisplaySetMainFlag = 1 << 2,
    kCGDisplaySetModeFlag = 1 << 3,
    kCGDisplayAddFlag = 1 << 4,
    kCGDisplayRemoveFlag = 1 << 5,
    kCGDisplayEnabledFlag = 1 << 8,
    kCGDisplayDisabledFlag = 1 << 9,
    kCGDisplayMirrorFlag = 1 << 10,
    kCGDisplayUnMirrorFlag = 1 << 11,
    kCGDisplayDesktopShapeChangedFlag = 1 << 12,
};
typedef void (*CGDisplayReconfigurationCallBack)(
    CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags, void *userInfo);
CGError CGDisplayRegisterReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void *userInfo);
CGError CGDisplayRemoveReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void *userInfo);

#ifdef __cplusplus
}
#endif
