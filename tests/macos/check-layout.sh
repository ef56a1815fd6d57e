#!/usr/bin/env bash
# The Mac build's layout, seen from Linux: configures the project with APPLE forced on (CMake then
# lays out bundles as it would on a Mac) and checks what the generated build and install rules say:
# one Lumivale.app installed at the top of the disk image, Contents/Helpers made inside it, Qt's
# rpath to Contents/Frameworks, deployment before signing, the views linked in, and no Linux-only target
# or test.
# Nothing is compiled. Usage: check-layout.sh <build folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$1
rm -rf "$out"
# Qt's Gui package looks for the OpenGL framework on Apple; Linux's library stands in for it. Qt 6.8
# (Debian 13), seeing APPLE on a system that is not Darwin, gives every executable without an
# Info.plist of its own (the tools, the tests) the template from its Apple support files, which a Linux
# Qt does not ship: layout/ stands in for them (Qt 6.4 configures without it).
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAPPLE=ON \
  -D__qt_internal_cmake_apple_support_files_path="$here/layout" \
  -DCMAKE_OBJCXX_COMPILER="$(command -v clang++)" \
  -DOPENGL_INCLUDE_DIR=/usr/include -DOPENGL_gl_LIBRARY="$(find /usr/lib -name 'libGL.so' -print -quit)" \
  > "$out.log" 2>&1 || { cat "$out.log"; exit 1; }

failed=0
expect() { # description, command...
  local what=$1
  shift
  if "$@" > /dev/null 2>&1; then
    echo "check-layout: ok: $what"
  else
    echo "check-layout: FAILED: $what" >&2
    failed=1
  fi
}
install_rules="$out/packaging/cmake_install.cmake"

expect "the bundle is installed once, at the top" \
  grep -q 'file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/." TYPE DIRECTORY FILES "[^"]*/src/app/Lumivale.app"' "$install_rules"
expect "nothing is installed into bin/" bash -c "! grep -q 'CMAKE_INSTALL_PREFIX}/bin' '$install_rules'"
expect "no second Lumivale.app beside the bundle" bash -c "[ \$(grep -c 'Lumivale.app\"' '$install_rules') -le 1 ] && ! grep -q 'Contents/Helpers' '$install_rules'"
expect "Contents/Helpers is made inside the built bundle" grep -q 'make_directory [^ ]*/src/app/Lumivale.app/Contents/Helpers' "$out/build.ninja"
expect "the installed executable finds Contents/Frameworks" grep -q 'NEW_RPATH "@executable_path/../Frameworks"' "$install_rules"
expect "Qt is deployed into the bundle, then the bundle is signed" \
  bash -c "grep -n 'deploy_qml_app_lumivale\|SignBundle.cmake' '$install_rules' | cut -d: -f2 | tr '\n' ' ' | grep -q 'deploy_qml_app.*SignBundle'"
tests=$(ctest --test-dir "$out" -N | sed -n 's/^ *Test *#[0-9]*: //p')
expect "the tests are registered" test -n "$tests"
# Every test of the Linux adapters (tests/platform), and the one of the autostart entry that tests/ui holds.
linux_tests=$(sed -n 's/^lumivale_add_platform_test(\(tst_[a-z_]*\).*/\1/p' "$root/tests/platform/CMakeLists.txt")
[ -n "$linux_tests" ] || { echo "check-layout: no tests found in tests/platform/CMakeLists.txt" >&2; exit 1; }
for linux_only in $linux_tests tst_xdgautostartloginitem; do
  expect "no $linux_only" bash -c "! grep -qx '$linux_only' <<< '$tests'"
done
expect "no Linux adapter is compiled" bash -c "! grep -q 'platform/linux/' '$out/build.ninja'"
expect "the views are linked into the executable, not loaded from a library of their own" \
  bash -c "! grep -q 'lumivale-views\|ViewLibrary' '$out/build.ninja' && grep -q 'QuickViews.cpp.o' '$out/build.ninja'"
expect "every macOS adapter is compiled with ARC" \
  bash -c "[ \$(grep -c 'platform/macos/[A-Za-z]*\.mm\.o: OBJCXX' '$out/build.ninja') -eq \$(ls '$root'/src/platform/macos/*.mm | wc -l) ] && grep -A3 'platform/macos/MacPlatform.mm.o: OBJCXX' '$out/build.ninja' | grep -q -- -fobjc-arc"
exit $failed
