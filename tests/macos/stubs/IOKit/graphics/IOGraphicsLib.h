#pragma once
// The part of IOGraphicsLib that the EDID reader calls, as Apple's reference gives it:
// "IODisplayCreateInfoDictionary", "kIODisplayOnlyPreferredName", "kIODisplayEDIDKey" (I/O Kit, graphics).

#include <IOKit/IOKitLib.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t IOOptionBits;

enum {
    kIODisplayOnlyPreferredName = 0x00000200,
};

#define kIODisplayEDIDKey "IODisplayEDID"

// The display's information dictionary (its EDID under kIODisplayEDIDKey), which the caller releases.
CFDictionaryRef IODisplayCreateInfoDictionary(io_service_t framebuffer, IOOptionBits options);

#ifdef __cplusplus
}
#endif
