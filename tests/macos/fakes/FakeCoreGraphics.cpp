// Fake C implementations of the Quartz Display Services calls that CoreGraphicsDisplaySource makes.

#include "MacFakes.h"

#include <CoreGraphics/CoreGraphics.h>

#include <algorithm>

namespace {

// One script and its counters serve all the fake calls, so each test has to set them anew through
// setCoreGraphics.
MacFakes::CoreGraphics script;
int calls = 0;
bool firstCountOnly = false;

const MacFakes::Display *find(CGDirectDisplayID id)
{
    // When the displays change between the calls, the fields come from the later list; an id found
    // only in the count call's list then reads as 0.
    const std::vector<MacFakes::Display> &online
        = script.displaysAtListCall ? *script.displaysAtListCall : script.displays;
    for (const MacFakes::Display &display : online) {
        if (display.id == id)
            return &display;
    }
    return nullptr;
}

// The online display's field; 0 for an id that is not online, as Quartz answers.
template <typename T> T fieldOf(CGDirectDisplayID id, T MacFakes::Display::*field)
{
    const MacFakes::Display *found = find(id);
    return found ? found->*field : T{};
}

} // namespace

namespace MacFakes {

// Also resets the call records, so they cover only what happens after this call.
void setCoreGraphics(CoreGraphics next)
{
    script = std::move(next);
    calls = 0;
    firstCountOnly = false;
}

int onlineDisplayListCalls()
{
    return calls;
}

bool firstCallAskedForCountOnly()
{
    return firstCountOnly;
}

} // namespace MacFakes

extern "C" {

CGError CGGetOnlineDisplayList(uint32_t maxDisplays, CGDirectDisplayID *onlineDisplays, uint32_t *displayCount)
{
    ++calls;
    // No buffer means that the caller asks for the count only.
    if (!onlineDisplays) {
        // Later calls leave the flag alone, so it describes the first call and no other.
        if (calls == 1)
            firstCountOnly = maxDisplays == 0;
        *displayCount = uint32_t(script.displays.size());
        // The count is already written, even when this is an error code.
        return script.countResult;
    }
    if (script.listResult != kCGErrorSuccess) {
        *displayCount = maxDisplays; // a count to be distrusted, and the buffer not written
        return script.listResult;
    }
    const std::vector<MacFakes::Display> &online
        = script.displaysAtListCall ? *script.displaysAtListCall : script.displays;
    // With room for 2 and 3 online, 2 ids are written and counted. With room for 3 and 1 online,
    // the rest of the buffer stays untouched.
    const uint32_t written = std::min<uint32_t>(maxDisplays, uint32_t(online.size()));
    for (uint32_t i = 0; i < written; ++i)
        onlineDisplays[i] = online[i].id;
    *displayCount = written;
    return kCGErrorSuccess;
}

boolean_t CGDisplayIsBuiltin(CGDirectDisplayID display)
{
    // Passed on as scripted, so a true value other than 1 reaches the caller.
    return fieldOf(display, &MacFakes::Display::builtIn);
}

uint32_t CGDisplayVendorNumber(CGDirectDisplayID display)
{
    return fieldOf(display, &MacFakes::Display::vendor);
}

uint32_t CGDisplayModelNumber(CGDirectDisplayID display)
{
    return fieldOf(display, &MacFakes::Display::model);
}

uint32_t CGDisplaySerialNumber(CGDirectDisplayID display)
{
    return fieldOf(display, &MacFakes::Display::serial);
}

} // extern "C"
