#pragma once
// The part of Core Foundation that the EDID reader calls, as Apple's reference gives it: "CFTypeRef",
// "CFTypeID", "CFIndex", "CFGetTypeID", "CFRelease", "CFDictionaryGetValue", "CFDataGetTypeID",
// "CFDataGetBytePtr", "CFDataGetLength", "CFSTR" (Core Foundation).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const void *CFTypeRef;
typedef unsigned long CFTypeID;
typedef long CFIndex;
typedef uint8_t UInt8;
typedef const struct __CFString *CFStringRef;
typedef const struct __CFDictionary *CFDictionaryRef;
typedef const struct __CFData *CFDataRef;

CFTypeID CFGetTypeID(CFTypeRef cf);
void CFRelease(CFTypeRef cf);
const void *CFDictionaryGetValue(CFDictionaryRef theDict, const void *key);
CFTypeID CFDataGetTypeID(void);
const UInt8 *CFDataGetBytePtr(CFDataRef theData);
CFIndex CFDataGetLength(CFDataRef theData);

// A constant CFStringRef for a C string literal; the macro's expansion is the framework's own.
CFStringRef __CFStringMakeConstantString(const char *cStr);
#define CFSTR(cStr) __CFStringMakeConstantString("" cStr "")

#ifdef __cplusplus
}
#endif
