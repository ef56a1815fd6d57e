#pragma once
// The part of the I/O Kit framework that the EDID reader calls, as Apple's reference gives it:
// "io_object_t", "io_iterator_t", "io_service_t", "kIOMainPortDefault" (macOS 12), "IOServiceMatching",
// "IOServiceGetMatchingServices", "IOIteratorNext", "IOObjectRelease" (IOKitLib).

#include <CoreFoundation/CoreFoundation.h>
#include <os/availability.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int kern_return_t;
typedef unsigned int mach_port_t;
typedef mach_port_t io_object_t;
typedef io_object_t io_iterator_t;
typedef io_object_t io_service_t;
typedef struct __CFDictionary *CFMutableDictionaryRef;

#define KERN_SUCCESS 0
#define IO_OBJECT_NULL ((io_object_t)0)

extern const mach_port_t kIOMainPortDefault API_AVAILABLE(macos(12.0));

// The matching dictionary for services of this class; IOServiceGetMatchingServices consumes it.
CFMutableDictionaryRef IOServiceMatching(const char *name);
kern_return_t IOServiceGetMatchingServices(mach_port_t mainPort, CFDictionaryRef matching, io_iterator_t *existing);
io_object_t IOIteratorNext(io_iterator_t iterator);
kern_return_t IOObjectRelease(io_object_t object);

#ifdef __cplusplus
}
#endif
