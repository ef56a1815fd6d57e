#!/usr/bin/env bash
# The check of the macOS adapters that runs on Linux (make check-macos):
#  1. every Objective-C++ and C++ file of src/platform/macos compiled as Objective-C++ with ARC
#     against GNUstep's Foundation and AppKit plus our stubs (stubs/), for a Linux target, then
#  2. again for -target x86_64-apple-macos13.0, so that clang's availability checks run;
#  3. CoreGraphicsDisplaySource and SMAppServiceLoginItem linked against fakes (fakes/) and GNUstep's
#     Foundation, and tst_macosadapters run over its table of cases;
#  4. the bundle's layout as CMake would make it on a Mac (check-layout.sh).
# Warnings are errors throughout. Usage: check.sh <build folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:-$root/build-macos}
mkdir -p "$out"
cxx=${CLANGXX:-clang++}

qt_cflags=$(pkg-config --cflags Qt6Core Qt6Test | sed 's/-I/-isystem /g')
qt_libs=$(pkg-config --libs Qt6Core Qt6Test)
# GNUstep's headers: /usr/include/GNUstep on Debian 12, under the multiarch folder on Debian 13.
gnustep_include=""
for candidate in /usr/include/GNUstep "/usr/include/$(gcc -print-multiarch)/GNUstep"; do
  [ -f "$candidate/Foundation/Foundation.h" ] && { gnustep_include=$candidate; break; }
done
[ -n "$gnustep_include" ] || { echo "check-macos: GNUstep's Foundation headers are not installed" >&2; exit 1; }
gnustep=(-isystem "$gnustep_include" -isystem "$(dirname "$(gcc -print-file-name=include/objc/objc.h)")/..")
gnustep_defines=(-DGNUSTEP -DGNUSTEP_BASE_LIBRARY=1 -DGNU_GUI_LIBRARY=1 -DGNU_RUNTIME=1)
warnings=(-Wall -Wextra -Wpedantic -Werror)
common=(-x objective-c++ -std=c++20 -fPIC -I"$root/src" "${gnustep_defines[@]}" "${warnings[@]}")

mapfile -t sources < <(cd "$root" && ls src/platform/macos/*.mm src/platform/macos/*.cpp 2>/dev/null)
[ ${#sources[@]} -gt 0 ] || { echo "no macOS sources found" >&2; exit 1; }

# Qt's headers declare their Apple-only calls (QString::fromNSString) for Darwin; on the Linux target
# the platform is named by hand, as the Apple target names it itself.
linux_target=(-DQ_OS_DARWIN -DQ_OS_MACOS -fobjc-runtime=gnustep-1.9 -fobjc-arc)
# glibc and libstdc++ stand in for Apple's C and C++ libraries: clang's Darwin nullability macro
# clashes with glibc's __nonnull, and Darwin targets define neither _GNU_SOURCE nor a blocks runtime.
apple_target=(-target x86_64-apple-macos13.0 -U__nonnull -D_GNU_SOURCE -fno-blocks -fobjc-arc
  -stdlib=libstdc++ -nostdinc++
  $(echo | g++ -x c++ -E -v - 2>&1 | sed -n '/#include <...> search starts here:/,/End of search list./p' \
    | grep '^ /usr/include/c++\|^ /usr/include/x86_64-linux-gnu/c++' | sed 's/^ /-isystem /'))
# stubs/apple first: glibc's own <bits/floatn.h> declares a 128-bit float that the macOS target lacks.
apple_system=(-isystem "$here/stubs/apple" -isystem /usr/include/x86_64-linux-gnu -isystem /usr/include)

for pass in linux apple; do
  if [ $pass = linux ]; then
    target=("${linux_target[@]}") system=()
  else
    target=("${apple_target[@]}") system=("${apple_system[@]}")
  fi
  pids=()
  for source in "${sources[@]}"; do
    # shellcheck disable=SC2086
    "$cxx" "${target[@]}" "${common[@]}" -isystem "$here/stubs/arc" -isystem "$here/stubs" "${gnustep[@]}" \
      $qt_cflags "${system[@]}" -fsyntax-only "$root/$source" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  echo "check-macos: $pass pass: ${#sources[@]} files compiled"
done

# The linked run, without ARC: GCC's Objective-C runtime, which GNUstep is built for, has none.
run=(-DQ_OS_DARWIN -DQ_OS_MACOS -fobjc-runtime=gcc -fconstant-string-class=NSConstantString -fobjc-exceptions)
/usr/lib/qt6/libexec/moc "$here/tst_macosadapters.mm" -o "$out/tst_macosadapters.moc"
objects=()
for source in src/platform/macos/CoreGraphicsDisplaySource.mm src/platform/macos/SMAppServiceLoginItem.mm \
  tests/macos/fakes/FakeAppKit.mm tests/macos/fakes/FakeServiceManagement.mm tests/macos/tst_macosadapters.mm; do
  object="$out/$(basename "$source").o"
  extra=()
  # The fakes implement only the methods the adapters call.
  case "$source" in tests/macos/fakes/*) extra=(-Wno-objc-protocol-method-implementation -Wno-incomplete-implementation) ;; esac
  # shellcheck disable=SC2086
  "$cxx" "${run[@]}" "${common[@]}" "${extra[@]}" -c -isystem "$here/stubs" "${gnustep[@]}" $qt_cflags \
    -I"$here" -I"$out" -DLUMIVALE_PLATFORM_TEST_DATA="\"$root/tests/platform/data\"" "$root/$source" -o "$object"
  objects+=("$object")
done
# The fakes in C++, and the portable code the display source decodes EDIDs with.
for source in tests/macos/fakes/FakeCoreGraphics.cpp tests/macos/fakes/FakeDisplayEdids.cpp src/platform/Edid.cpp \
  src/calibration/Models.cpp src/calibration/CalibrationEngine.cpp; do
  # shellcheck disable=SC2086
  "$cxx" -std=c++20 -fPIC "${warnings[@]}" -I"$root/src" -isystem "$here/stubs" $qt_cflags -c \
    "$root/$source" -o "$out/$(basename "$source").o"
  objects+=("$out/$(basename "$source").o")
done
# shellcheck disable=SC2086
"$cxx" "${objects[@]}" -o "$out/tst_macosadapters" $qt_libs -lgnustep-base -lobjc
"$out/tst_macosadapters"
"$here/check-layout.sh" "$out/layout"
