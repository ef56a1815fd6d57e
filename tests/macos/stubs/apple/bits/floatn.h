// glibc's <bits/floatn.h> for the macOS target, which has no 128-bit float: glibc 2.41 (Debian 13)
// declares _Float128 for any clang 3.9 or later, whatever the target, and clang 19 refuses it for
// x86_64-apple-macos (glibc 2.36 on Debian 12 did not, for clang). This says "no _Float128", as glibc does
// for a compiler without it; the apple pass of tests/macos/check.sh shows whether it is still needed.
#ifndef _BITS_FLOATN_H
#define _BITS_FLOATN_H

#include <features.h>

#define __HAVE_FLOAT128 0
#define __HAVE_DISTINCT_FLOAT128 0
#define __HAVE_FLOAT64X 1
#define __HAVE_FLOAT64X_LONG_DOUBLE 1

#include <bits/floatn-common.h>

#endif
