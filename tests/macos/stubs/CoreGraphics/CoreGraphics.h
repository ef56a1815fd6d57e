#pragma once
// The part of Quartz Display Services that the display source calls, as Apple's reference gives it:
// "CGGetOnlineDisplayList", "CGDisplayIsBuiltin", "CGDisplayVendorNumber", "CGDisplayModelNumber",
// "CGDisplaySerialNumber", "CGDirectDisplayID", "CGError" (Core Graphics).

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

#ifdef __cplusplus
}
#endif
