#pragma once
// Version macros as Apple documents them ("Availability Macros"): a version a.b is written aabb00
// (13.0 is 130000). The deployment target comes from the compiler's -target (or -mmacos-version-min);
// the SDK is taken as macOS 14, the first with -[NSApplication activate].

#define __MAC_10_0 1000
#define __MAC_10_6 1060
#define __MAC_10_15 101500
#define __MAC_11_0 110000
#define __MAC_12_0 120000
#define __MAC_13_0 130000
#define __MAC_14_0 140000
#define __MAC_NA 9999
#define __IPHONE_NA 99999

#ifdef __ENVIRONMENT_MAC_OS_X_VERSION_MIN_REQUIRED__
#define __MAC_OS_X_VERSION_MIN_REQUIRED __ENVIRONMENT_MAC_OS_X_VERSION_MIN_REQUIRED__
#else
// A non-Apple target: as if built for the project's deployment target.
#define __MAC_OS_X_VERSION_MIN_REQUIRED __MAC_13_0
#endif
#define __MAC_OS_X_VERSION_MAX_ALLOWED __MAC_14_0
