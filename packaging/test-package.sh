#!/usr/bin/env bash
# Checks the Debian package that `make package` builds, the way a user gets it:
#   1. its fields (Depends from the shared-library scan, Recommends ddcutil and qt6-wayland) and its files, which are
#      validated and must point at each other (the desktop entry's Exec and Icon, the bus service's
#      Exec), and lintian;
#   2. as root, `apt-get install` of the .deb, so its Depends resolve against Debian's archive; the
#      package is removed again at the end;
#   3. the installed `lumivale` started offscreen with an empty HOME (no tray: the panel opens at once,
#      from the views library the executable loads): it must load its QML, show no QML
#      error and keep running; every shared object it has mapped and every QML module (qmldir) it has
#      loaded must come from a package that the .deb's Depends bring in, since a fresh machine has
#      nothing else; and, installed, it is started over a private session bus by a call of Activate on
#      its application id, as a desktop starts it.
# Usage: packaging/test-package.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: test-package.sh BUILD_DIR}
mapfile -t debs < <(find "$build" -maxdepth 1 -name 'lumivale_*.deb')
[ ${#debs[@]} -eq 1 ] || { echo "test-package: expected one lumivale_*.deb in $build, found ${#debs[@]}" >&2; exit 1; }
deb=$(realpath "${debs[0]}")

scratch=$(mktemp -d)
installed=""
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  if [ -n "$installed" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq lumivale >/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() { echo "test-package: FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "test-package: ok: $*"; }
check() { # check WHAT COMMAND...: passes when the command succeeds
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
lists() { [[ ", $1," == *", $2"[\ ,]* ]]; } # lists FIELD PACKAGE: the control field names the package

# --- 1. fields and files ---------------------------------------------------------------------------
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
check "Recommends ddcutil (it is '$recommends')" lists "$recommends" ddcutil
check "Recommends qt6-wayland (it is '$recommends')" lists "$recommends" qt6-wayland

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
app_id=org.lumivale.Lumivale
for file in usr/share/applications/$app_id.desktop usr/share/icons/hicolor/scalable/apps/$app_id.svg \
  usr/share/icons/hicolor/symbolic/apps/$app_id-symbolic.svg usr/share/icons/hicolor/22x22/apps/$app_id-symbolic.svg \
  usr/share/icons/hicolor/24x24/apps/$app_id-symbolic.svg usr/share/dbus-1/services/$app_id.service \
  usr/share/doc/lumivale/copyright usr/share/doc/lumivale/changelog.gz usr/share/man/man1/lumivale.1.gz; do
  check "/$file is installed" test -f "$root/$file"
done
# The DDC/CI helper, where the application looks for it, with its own licence in the copyright file.
check "/usr/libexec/lumivale/lumivale-ddc is installed" test -x "$root/usr/libexec/lumivale/lumivale-ddc"
check "the copyright file gives lumivale-ddc's licence" grep -q '^License: GPL-2.0-or-later' \
  "$root/usr/share/doc/lumivale/copyright"
check "Depends name libddcutil, which lumivale-ddc links (they are '$depends')" grep -q libddcutil <<<"$depends"
mapfile -t metainfo < <(cd "$root" && find usr/share/metainfo -name '*.metainfo.xml' 2>/dev/null)
check "one metainfo file is installed (found ${#metainfo[@]})" test ${#metainfo[@]} -eq 1

desktop="$root/usr/share/applications/$app_id.desktop"
if [ -f "$desktop" ]; then
  check "the desktop entry validates" desktop-file-validate "$desktop"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  icon_name=$(sed -n 's/^Icon=//p' "$desktop")
  check "Icon=$icon_name is an installed icon" test -f "$root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg"
  check "the desktop entry is started over the bus (DBusActivatable=true)" grep -qx 'DBusActivatable=true' "$desktop"
fi
service="$root/usr/share/dbus-1/services/$app_id.service"
service_exec=$(sed -n 's/^Exec=//p' "$service" 2>/dev/null || true)
check "the bus service is for $app_id" grep -qx "Name=$app_id" "$service"
check "the bus service starts /usr/bin/lumivale (it says '$service_exec')" test "$service_exec" = /usr/bin/lumivale
if [ ${#metainfo[@]} -eq 1 ]; then
  check "the metainfo validates" "$(dirname "$0")/validate-metainfo.sh" "$root/${metainfo[0]}"
fi

# Debian's own package checker; as root it warns that it would rather not run as root.
check "lintian finds no error or warning" lintian --fail-on error,warning --tag-display-limit 0 "$deb"

if [ ! -x "$root/usr/bin/lumivale" ]; then
  fail "the package holds no usr/bin/lumivale, so nothing can be installed or started"
  exit 1
fi
check "Exec=$exec_name is the installed binary" test "$exec_name" = lumivale
# The package that holds Qt Core here: libqt6core6 on Debian 12, libqt6core6t64 on 13.
core_owner=$(dpkg-query --search '*/libQt6Core.so.6' 2>/dev/null | sed -n '1s/[:,].*//p')
check "Depends come from the shared-library scan too (${core_owner:-Qt Core's package})" \
  lists "$depends" "${core_owner:-Qt Core's package}"
# The views are a library of their own, loaded on the first open: the scan must reach into it too.
views=$(cd "$root" && find usr/lib -name lumivale-views.so)
in_private_folder() { [[ $1 == usr/lib/*-linux-gnu*/lumivale/lumivale-views.so ]]; }
check "the views library is installed in a private folder (found '$views')" in_private_folder "$views"
check "Depends reach the views' libraries too (libqt6quick6)" lists "$depends" libqt6quick6
# Qt's SVG icon engine draws the tray icon and is loaded at run time (no scan finds it), from a package
# of its own on Debian 13; the panel started below has no tray, so it is checked here.
svg_owner=$(dpkg-query --search '*/qt6/plugins/iconengines/libqsvgicon.so' 2>/dev/null | sed -n '1s/[:,].*//p')
check "Depends bring the SVG icon engine's package (${svg_owner:-not installed here})" \
  lists "$depends" "${svg_owner:-the SVG icon engine}"

# --- 2. install ------------------------------------------------------------------------------------
program="$root/usr/bin/lumivale"
if [ "$(id -u)" -eq 0 ]; then
  # --reinstall: a lumivale of the same version left by an earlier run would otherwise be kept.
  export DEBIAN_FRONTEND=noninteractive
  if ! apt-get install -y -qq --reinstall --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1; then
    apt-get update -qq >/dev/null 2>&1 || true
    apt-get install -y -qq --reinstall --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 ||
      { cat "$scratch/apt.log" >&2; fail "apt-get install of the package"; exit 1; }
  fi
  installed=yes
  program=$(command -v lumivale) || true
  check "apt-get installed lumivale on PATH as /usr/bin/lumivale (found '$program')" test "$program" = /usr/bin/lumivale
  # A failed check above does not stop the ones below: every failure is reported in one run.
  [ -n "$program" ] || { echo "test-package: $((failures)) failure(s); nothing installed to start" >&2; exit 1; }
else
  echo "test-package: not root: starting the extracted binary instead of installing the package"
fi

# The core the executable and the views share: one private library, which both find through their
# RUNPATH, so that the views use the executable's copy of the model (not one of their own).
core_of() { ldd "$1" 2>/dev/null | sed -n 's/^[[:space:]]*liblumivale-core\.so => \([^ ]*\) .*/\1/p'; }
views_installed=$(dirname "$program")/../${views#usr/}
[ "$program" = /usr/bin/lumivale ] && views_installed=/$views
app_core=$(core_of "$program")
views_core=$(core_of "$views_installed")
check "the executable finds every library it needs" bash -c "! ldd '$program' | grep -q 'not found'"
check "the executable finds the core in the private folder (found '$app_core')" \
  bash -c "[[ '$app_core' == */lib/*-linux-gnu*/lumivale/liblumivale-core.so ]] && [ -f '$app_core' ]"
check "the views find the same core as the executable (found '$views_core')" \
  bash -c "[ -n '$app_core' ] && [ '$(realpath -m "$views_core")' = '$(realpath -m "$app_core")' ]"
check "the executable exports no more than a few symbols" \
  bash -c "[ \$(nm -D --defined-only '$program' | wc -l) -le 300 ]"

# --- 3. start --------------------------------------------------------------------------------------
home="$scratch/home"
runtime="$scratch/runtime"
mkdir -p "$home" "$runtime"
chmod 700 "$runtime"
log="$scratch/lumivale.log"
# The import trace names every qmldir file read; pure-QML modules leave no mapping behind.
env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$runtime" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
  QML_IMPORT_TRACE=1 "$program" >"$log" 2>&1 &
pid=$!

# Wait for a QML module's plugin in the process's mappings: the scene is being loaded. The limit only
# guards against a hang; loading takes well under a second.
loaded=""
for _ in $(seq 600); do
  kill -0 "$pid" 2>/dev/null || break
  if grep -q '/qt6/qml/' "/proc/$pid/maps" 2>/dev/null; then loaded=yes; break; fi
  sleep 0.2
done
[ -n "$loaded" ] && sleep 3
if kill -0 "$pid" 2>/dev/null && [ -n "$loaded" ]; then
  pass "lumivale loaded its QML and kept running for 3 s"
  grep -o '/[^ ]*\.so[^ ]*$' "/proc/$pid/maps" | sort -u >"$scratch/mapped"
  kill -TERM "$pid"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
else
  if kill -0 "$pid" 2>/dev/null; then fail "lumivale loaded no QML module"; else fail "lumivale exited early"; fi
  : >"$scratch/mapped"
fi
# Both the qmldir files read and those located on disk (QtQuick's own is then read from a resource).
grep -Eo '(loaded|found at) "/[^"]*/qmldir"' "$log" | sed -E 's/^[a-z ]+"//; s/"$//' | sort -u >>"$scratch/mapped"
if grep -v '^qt\.qml\.import:' "$log" |
  grep -Eq 'is not installed|plugin .* not found|Cannot load library|failed to load component|Type .* unavailable|ReferenceError|TypeError'; then
  fail "QML errors in the application's output"
fi
if [ $failures -gt 0 ]; then
  echo "--- lumivale's output, without the import trace ---" >&2
  grep -v '^qt\.qml\.import:' "$log" >&2 || true
fi
check "the settings folder ~/.config/Lumivale was created" test -d "$home/.config/Lumivale"

# Started over a session bus of its own whose services are the installed ones: a call of Activate on
# the application id, as the desktop makes it for a DBusActivatable entry, starts the installed
# program, which takes the id and answers.
if [ -n "$installed" ]; then
  bus_home="$scratch/bus-home"
  mkdir -p "$bus_home/services"
  chmod 700 "$bus_home"
  cp "/usr/share/dbus-1/services/$app_id.service" "$bus_home/services/"
  cat >"$bus_home/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$bus_home</listen><auth>EXTERNAL</auth>
<servicedir>$bus_home/services</servicedir>
<policy context="default"><allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/></policy>
</busconfig>
EOF
  env -i PATH="$PATH" HOME="$bus_home" XDG_RUNTIME_DIR="$bus_home" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
    dbus-daemon --config-file="$bus_home/bus.conf" --nofork --print-address=3 3>"$bus_home/address" &
  bus_pid=$!
  for _ in $(seq 100); do [ -s "$bus_home/address" ] && break; sleep 0.1; done
  address=$(head -n 1 "$bus_home/address" 2>/dev/null) || true
  activated=""
  owner=""
  if DBUS_SESSION_BUS_ADDRESS=$address gdbus call --session --timeout 20 --dest "$app_id" \
    --object-path /org/lumivale/Lumivale --method org.freedesktop.Application.Activate '{}' >"$bus_home/call.log" 2>&1; then
    owner=$(DBUS_SESSION_BUS_ADDRESS=$address gdbus call --session --dest org.freedesktop.DBus \
      --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.GetConnectionUnixProcessID "$app_id" |
      sed -n 's/^(uint32 \([0-9]*\),)$/\1/p') || true
    [ -z "$owner" ] || activated=$(readlink "/proc/$owner/exe") || true
  fi
  check "Activate over the bus started the installed program (it started '${activated:-nothing}')" \
    test "$activated" = /usr/bin/lumivale
  [ -n "$activated" ] || cat "$bus_home/call.log" >&2
  if [ -n "$owner" ]; then
    kill -TERM "$owner" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$owner" 2>/dev/null || break; sleep 0.1; done
  fi
  kill -TERM "$bus_pid" 2>/dev/null || true
  wait "$bus_pid" 2>/dev/null || true
fi

# Every package reachable from the .deb's Depends through the Depends and Pre-Depends of installed packages.
declare -A deps_of closure
while IFS=$'\t' read -r name rest; do deps_of[$name]+=" $rest"; done < <(
  dpkg-query -W -f='${Package}\t${Depends}, ${Pre-Depends}\n' |
    sed -E 's/\([^)]*\)//g; s/:[a-z0-9]+//g; s/[|,]/ /g')
queue=$(echo "$depends" | sed -E 's/\([^)]*\)//g; s/:[a-z0-9]+//g; s/[|,]/ /g')
while [ -n "${queue// /}" ]; do
  next=""
  for name in $queue; do
    [ -n "${closure[$name]:-}" ] && continue
    closure[$name]=1
    next+=" ${deps_of[$name]:-}"
  done
  queue=$next
done

owner_of() { # the package that holds a file, allowing for the merged /usr
  local path=$1 alt
  dpkg-query -S "$path" 2>/dev/null && return
  case $path in /usr/*) alt=${path#/usr} ;; *) alt=/usr$path ;; esac
  dpkg-query -S "$alt" 2>/dev/null
}
unreached=0
while read -r file; do
  case $file in "$root"/*) continue ;; esac
  owner=$(owner_of "$file" | head -n 1 | sed -E 's/:[a-z0-9]+:.*//; s/: .*//')
  if [ -z "$owner" ]; then
    fail "$file was loaded but belongs to no package"
    unreached=$((unreached + 1))
  elif [ "$owner" != lumivale ] && [ -z "${closure[$owner]:-}" ]; then
    fail "$file comes from $owner, which the package's Depends do not bring in"
    unreached=$((unreached + 1))
  fi
done <"$scratch/mapped"
count=$(wc -l <"$scratch/mapped")
if [ "$count" -gt 0 ] && [ $unreached -eq 0 ]; then
  pass "all $count shared objects and QML modules it loaded come from its Depends"
fi

[ $failures -eq 0 ] || { echo "test-package: $failures failure(s)" >&2; exit 1; }
echo "test-package: all checks passed"
