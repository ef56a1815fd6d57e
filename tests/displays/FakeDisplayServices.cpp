// A stand-in for the platform's DisplayServices library: the two brightness functions, plus hooks by
// which a test sets what they answer and reads back what they were given.
#include <cstdint>

namespace {

float g_level = 0.0f;
int32_t g_result = 0;
float g_setLevel = -1.0f;
uint32_t g_displayID = 0;
int g_getCalls = 0;
int g_setCalls = 0;

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t DisplayServicesGetBrightness(uint32_t display, float *level)
{
    ++g_getCalls;
    g_displayID = display;
    if (g_result == 0)
        *level = g_level;
    return g_result;
}

#ifndef FAKE_WITHOUT_SET
__attribute__((visibility("default"))) int32_t DisplayServicesSetBrightness(uint32_t display, float level)
{
    ++g_setCalls;
    g_displayID = display;
    g_setLevel = level;
    return g_result;
}
#endif

// Resets every call count and answer: reads give level, both functions return result.
__attribute__((visibility("default"))) void fakeReset(float level, int32_t result)
{
    g_level = level;
    g_result = result;
    g_setLevel = -1.0f;
    g_displayID = 0;
    g_getCalls = 0;
    g_setCalls = 0;
}

__attribute__((visibility("default"))) float fakeSetLevel()
{
    return g_setLevel;
}

__attribute__((visibility("default"))) uint32_t fakeDisplayID()
{
    return g_displayID;
}

__attribute__((visibility("default"))) int fakeGetCalls()
{
    return g_getCalls;
}

__attribute__((visibility("default"))) int fakeSetCalls()
{
    return g_setCalls;
}
}
