#include "platform/macos/DisplayEdids.h"

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitLib.h>
#include <IOKit/graphics/IOGraphicsLib.h>

QList<QByteArray> DisplayEdids::read()
{
    QList<QByteArray> edids;
    io_iterator_t services = IO_OBJECT_NULL;
    // The matching dictionary is consumed by the call, whatever it returns.
    if (IOServiceGetMatchingServices(kIOMainPortDefault, IOServiceMatching("IODisplayConnect"), &services)
        != KERN_SUCCESS)
        return edids;
    io_service_t service = IO_OBJECT_NULL;
    while ((service = IOIteratorNext(services)) != IO_OBJECT_NULL) {
        const CFDictionaryRef info = IODisplayCreateInfoDictionary(service, kIODisplayOnlyPreferredName);
        IOObjectRelease(service);
        if (!info)
            continue;
        const void *value = CFDictionaryGetValue(info, CFSTR(kIODisplayEDIDKey));
        if (value && CFGetTypeID(value) == CFDataGetTypeID()) {
            const auto data = static_cast<CFDataRef>(value);
            edids.append(
                QByteArray(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), qsizetype(CFDataGetLength(data))));
        }
        CFRelease(info);
    }
    IOObjectRelease(services);
    return edids;
}
