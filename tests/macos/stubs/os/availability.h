#pragma once
// API_AVAILABLE(macos(13.0)) and API_DEPRECATED("message", macos(10.6, 14.0)) as documented in
// "Marking API Availability in Objective-C", for the macOS platform, which is all this check needs.
// They become clang's availability attribute, so that an unguarded use of a newer API is diagnosed
// when the target is an Apple one (on other targets clang ignores the attribute).

#define LUMIVALE_STUB_AVAILABLE_macos(version) __attribute__((availability(macos, introduced = version)))
#define API_AVAILABLE(platform) LUMIVALE_STUB_AVAILABLE_##platform

#define LUMIVALE_STUB_DEPRECATED_macos(introducedIn, deprecatedIn)                                                     \
    __attribute__((availability(macos, introduced = introducedIn, deprecated = deprecatedIn)))
#define API_DEPRECATED(message, platform) LUMIVALE_STUB_DEPRECATED_##platform
