#!/usr/bin/env bash
# The application's figures beside its floors, all measured in this one run, with the software
# renderer on virtual X servers (Xvfb), each program in a fresh home:
# - RSS with the panel closed and wake-ups while idle: lumivale beside floor_tray (a Qt Widgets
#   program with only a tray icon), on a StatusNotifier tray (fake_tray_host on a private session
#   bus) and on an X11 tray (trayer), each X11 one on an X server of its own;
# - the panel opened and closed OPENS times by clicks on its X11 tray icon (xdotool): the time from the
#   press to the panel's first frame, and then RSS with the panel open beside floor_quick (a Qt Quick
#   window with the panel's kinds of controls) and beside floor_quick_tray (the same window in a
#   Qt Widgets program that also shows the tray icon, on the same tray);
# - a drag of a slider in the open panel (app_probe drag) with the settings on the disk of the build
#   folder: DRAG_RUNS drags alone, each followed by floor_replace (only the store's replaces and syncs
#   of a file of the drag's settings.json, for the bytes written) on the same disk, one drag under
#   strace for the syncs, DRAG_RUNS with a dd oflag=dsync writer on the same disk.
#   bench/app.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
app=$build/src/app/lumivale
probe=$build/bench/app_probe
host=$build/bench/fake_tray_host
floor_tray=$build/bench/floor_tray
floor_quick=$build/bench/floor_quick
floor_quick_tray=$build/bench/floor_quick_tray
floor_replace=$build/bench/floor_replace
idle_seconds=${IDLE_SECONDS:-60}
opens=${OPENS:-200}
drags=${DRAG_RUNS:-3}

work=$(mktemp -d /tmp/lumivale-bench.XXXXXX)
disk=$(mktemp -d "$build/bench-settings.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work" "$disk"
}
trap cleanup EXIT

export QT_QUICK_BACKEND=software QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

# Both skip empty lines (none to take with OPENS=1, say) and give 0 for none.
median() { sort -n | awk 'NF { v[++n] = $1 } END { if (n == 0) print 0; else if (n % 2) print v[(n + 1) / 2]; else print (v[n / 2] + v[n / 2 + 1]) / 2 }'; }
quantile() { sort -n | awk -v q="$1" 'NF { v[++n] = $1 } END { i = int(q * n + 0.999999); if (i < 1) i = 1; print v[i] + 0 }'; }
rss_kb() { awk '/^VmRSS/ { print $2 }' /proc/"$1"/status; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Sum of every thread's context switches: each timer that fires or event that arrives adds to it.
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { s += $2 } END { print s + 0 }'; }
# Waits up to 10 s until file holds a line matching pattern.
await() { for _ in $(seq 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done; return 1; }

# Starts an X server on a free display and sets $display.
xserver() {
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display.$1" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$work/display.$1" ] && break; sleep 0.05; done
  display=":$(cat "$work/display.$1")"
}

# Starts a program in a fresh home on an X server and session bus, and sets $started to its pid.
#   start <display> <bus> <log> <program> [arguments]
start() {
  local home
  home=$(mktemp -d "$work/home.XXXXXX")
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home DISPLAY=$1 DBUS_SESSION_BUS_ADDRESS=$2 \
    "${@:4}" >"$3" 2>&1 &
  started=$!
  pids+=("$started")
}

stop() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

# As start, with "Follow changes made outside Lumivale" on in the new home's settings.
start_following() {
  local home
  home=$(mktemp -d "$work/home.XXXXXX")
  mkdir -p "$home/.config/Lumivale"
  echo '{"syncEnabled":true,"profiles":{},"followOutsideChanges":true}' >"$home/.config/Lumivale/settings.json"
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home DISPLAY=$1 DBUS_SESSION_BUS_ADDRESS=$2 \
    "${@:4}" >"$3" 2>&1 &
  started=$!
  pids+=("$started")
}

# Three X servers: the StatusNotifier tray and the drag on the first, one X11 tray on each of the others.
xserver sni
sni_display=$display
xserver x11app
x11_display=$display
xserver x11floor
floor_display=$display
xserver opens
opens_display=$display
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$work/bus.pid" | head -n 1)
pids+=("$(cat "$work/bus.pid")")
no_bus=disabled:
DBUS_SESSION_BUS_ADDRESS=$bus "$host" >"$work/host.log" 2>&1 &
pids+=($!)
await "$work/host.log" watching
for d in "$x11_display" "$floor_display" "$opens_display"; do
  DISPLAY=$d trayer --edge bottom --align left --widthtype pixel --width 200 --heighttype pixel --height 32 \
    >/dev/null 2>&1 &
  pids+=($!)
done
sleep 1

# The panel closed, idle, beside the floor, on both kinds of tray at once.
launched=$(date +%s%3N)
start "$sni_display" "$bus" "$work/app-sni.log" "$app"
app_sni=$started
await "$work/host.log" '^item' || true
registered=$(awk '/^item/ { print $3; exit }' "$work/host.log")
start "$sni_display" "$bus" "$work/floor-sni.log" "$floor_tray"
floor_sni=$started
start "$x11_display" "$no_bus" "$work/app-x11.log" "$app"
app_x11=$started
start "$floor_display" "$no_bus" "$work/floor-x11.log" "$floor_tray"
floor_x11=$started
start_following "$x11_display" "$no_bus" "$work/app-follow.log" "$app"
app_follow=$started
sleep 3
DISPLAY=$x11_display xwininfo -root -tree | grep -q '("lumivale"' || echo "app: warning: lumivale is not in the X11 tray"
DISPLAY=$floor_display xwininfo -root -tree | grep -q '("floor_tray"' || echo "app: warning: floor_tray is not in the X11 tray"
declare -A before
for p in $app_sni $floor_sni $app_x11 $floor_x11 $app_follow; do before[$p]=$(switches "$p"); done
idle_from=$(date +%s)

# While they idle, opens and closes from an X11 tray on an X server of their own, with the open
# panel's floor beside them.
start "$opens_display" "$no_bus" "$work/floor-quick.log" "$floor_quick"
floor_open=$started
start "$opens_display" "$no_bus" "$work/floor-quick-tray.log" "$floor_quick_tray"
floor_open_tray=$started
# Its icon first, so that the tray has placed both icons before the clicks begin.
tray_icon() { # <class>: the X11 tray icon's window of that program
  DISPLAY=$opens_display xdotool search --classname "$1" | while read -r w; do
    DISPLAY=$opens_display xdotool getwindowgeometry "$w" | grep -q 'Geometry: 22x' && echo "$w"
  done | head -n 1
}
for _ in $(seq 100); do [ -n "$(tray_icon floor_quick_tray)" ] && break; sleep 0.1; done
[ -n "$(tray_icon floor_quick_tray)" ] || echo "app: warning: floor_quick_tray is not in the X11 tray"
start "$opens_display" "$no_bus" "$work/probe-tray.log" "$probe" tray "$work/tray-settings"
probe_tray=$started
await "$work/probe-tray.log" '^tray'
sleep 1
icon=$(tray_icon app_probe)
# Clicks on the icon, at alternate ends of it, so that no two clicks make a double click.
side=4
click() {
  side=$((22 - side))
  DISPLAY=$opens_display xdotool mousemove --window "$icon" "$side" 15 click 1
}
opened=0
for i in $(seq "$opens"); do
  click
  for _ in $(seq 500); do
    opened=$(grep -c '^open' "$work/probe-tray.log" || true)
    [ "$opened" -ge "$i" ] && break
    sleep 0.01
  done
  [ "$opened" -ge "$i" ] || { echo "app: the panel did not open at click $i: $(tail -n 3 "$work/probe-tray.log" | tr "\n" " ")"; break; }
  [ "$i" -eq 1 ] && rss_first=$(rss_kb "$probe_tray")
  [ "$i" -eq "$opens" ] && break
  closed=$(grep -c '^closed' "$work/probe-tray.log" || true)
  click
  for _ in $(seq 500); do [ "$(grep -c '^closed' "$work/probe-tray.log" || true)" -gt "$closed" ] && break; sleep 0.01; done
  # A click within 300 ms of the panel hiding on losing the focus is the click that hid it.
  sleep 0.35
done
sleep 1
rss_open=$(rss_kb "$probe_tray")
rss_floor_open=$(rss_kb "$floor_open")
rss_floor_open_tray=$(rss_kb "$floor_open_tray")
stop "$probe_tray"
stop "$floor_open"
stop "$floor_open_tray"

rest=$((idle_seconds - ($(date +%s) - idle_from)))
[ "$rest" -gt 0 ] && sleep "$rest"
declare -A woke rss
for p in $app_sni $floor_sni $app_x11 $floor_x11 $app_follow; do
  woke[$p]=$(($(switches "$p") - before[$p]))
  rss[$p]=$(rss_kb "$p")
done
idle_took=$(($(date +%s) - idle_from))
for p in $app_sni $floor_sni $app_x11 $floor_x11 $app_follow; do stop "$p"; done
first_open=$(awk '/^open/ { print $2; exit }' "$work/probe-tray.log")
floor_first=$(awk '/^first-frame/ { print $2; exit }' "$work/floor-quick.log")
later=$(awk '/^open/ && n++ { print $2 }' "$work/probe-tray.log")

# Drags, each over settings of its own on the build folder's disk.
drag_runs() { # <label> <count> <settings folder> <"settings" or ""> [wrapper...]
  local label=$1 count=$2 base=$3 extra=$4 n
  shift 4
  for n in $(seq "$count"); do
    DISPLAY=$sni_display DBUS_SESSION_BUS_ADDRESS=$no_bus HOME=$work XDG_RUNTIME_DIR=$work \
      "$@" "$probe" drag "$base/$label.$n" $extra >"$work/drag-$label.$n.log" 2>&1 || true
    grep '^result' "$work/drag-$label.$n.log" || echo "app: drag $label $n failed: $(tail -n 3 "$work/drag-$label.$n.log")" >&2
  done
}
field() { tr ' ' '\n' | awk -F= -v k="$1" '$1 == k { print $2 }'; }
summary() { # <results file> <label>
  local f=$1
  [ -s "$f" ] || { echo "$2: no drag finished"; return; }
  printf '%s: main thread per slider event p50 %s ms, p99 %s ms (median of %s drags; p99 from %s to %s ms), max %s ms (goal p99 at most 2 ms)\n' \
    "$2" "$(field p50 <"$f" | median)" "$(field p99 <"$f" | median)" "$(wc -l <"$f")" \
    "$(field p99 <"$f" | sort -n | head -n 1)" "$(field p99 <"$f" | sort -n | tail -n 1)" "$(field max <"$f" | sort -n | tail -n 1)"
  printf '%s: of which the save on the main thread p50 %s ms, p99 %s ms, max %s ms\n' "$2" "$(field save50 <"$f" | median)" \
    "$(field save99 <"$f" | median)" "$(field savemax <"$f" | sort -n | tail -n 1)"
  printf '%s: time between render passes p99 %s ms, max %s ms; gaps over 16.7 ms per drag %s; the longest that holds a slider event over 2 ms: %s ms (goal none)\n' \
    "$2" "$(field gapp99 <"$f" | median)" "$(field gapmax <"$f" | sort -n | tail -n 1)" "$(field late <"$f" | median)" \
    "$(field caused <"$f" | sort -n | tail -n 1)"
}
chmod 700 "$work"
drag_runs alone "$drags" "$disk" "" >"$work/alone.txt"
# The floor for the bytes written: the same bytes as each drag's settings.json, on the same disk.
for n in $(seq "$drags"); do
  if [ -s "$disk/alone.$n/settings.json" ]; then
    "$floor_replace" "$disk/alone.$n/settings.json" "$disk/floor.$n" || echo "app: floor_replace $n failed" >&2
  fi
done >"$work/floor-replace.txt"
shm=$(mktemp -d /dev/shm/lumivale-bench.XXXXXX)
drag_runs tmpfs "$drags" "$shm" "" >"$work/tmpfs.txt"
drag_runs settings "$drags" "$shm" settings >"$work/settings.txt"
rm -rf "$shm"
drag_runs traced 1 "$disk" "" strace -f --seccomp-bpf -e trace=fsync,fdatasync,rename,renameat,renameat2 -o "$work/strace.txt" >"$work/traced.txt"
bash -c 'while :; do dd if=/dev/zero of="$1/dd.bin" bs=64k count=64 oflag=dsync status=none; done' dd "$disk" &
writer=$!
pids+=($writer)
sleep 1
drag_runs loaded "$drags" "$disk" "" >"$work/loaded.txt"
stop "$writer"
rm -f "$disk/dd.bin"

seconds=$(field seconds <"$work/traced.txt")
syncs=$(grep -cE '^[0-9]+ +(fsync|fdatasync)\(' "$work/strace.txt" || true)
renames=$(grep -cE '^[0-9]+ +rename(at2?)?\(' "$work/strace.txt" || true)

echo "app: measured on $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); software renderer on Xvfb"
kb=${rss[$app_sni]} fkb=${rss[$floor_sni]}
echo "app: RSS, panel closed, StatusNotifier tray: $(mb "$kb") MB; floor (Qt Widgets, tray icon only) $(mb "$fkb") MB; $(ratio "$kb" "$fkb")x (goal at most 1.3x)"
kb=${rss[$app_x11]} fkb=${rss[$floor_x11]}
echo "app: RSS, panel closed, X11 tray: $(mb "$kb") MB; floor $(mb "$fkb") MB; $(ratio "$kb" "$fkb")x (goal at most 1.3x)"
echo "app: RSS, panel open with 4 rows after $opened opens from the X11 tray: $(mb "$rss_open") MB (after the first $(mb "${rss_first:-0}") MB); floor (Qt Quick window, 3 labels, 3 sliders, a switch, 3 buttons) $(mb "$rss_floor_open") MB; $(ratio "$rss_open" "$rss_floor_open")x (goal at most 1.05x and 50 MB)"
echo "app: RSS, panel open after $opened opens: beside a floor that also shows the tray icon (Qt Widgets): $(mb "$rss_open") MB; floor $(mb "$rss_floor_open_tray") MB; $(ratio "$rss_open" "$rss_floor_open_tray")x"
echo "app: X11 tray click to the panel's first frame: first open ${first_open:-none} ms, later opens $([ -n "$later" ] && echo "p50 $(echo "$later" | median) ms, p95 $(echo "$later" | quantile 0.95) ms" || echo none) (goal 60 / 8 ms); floor: floor_quick from making its view to its first frame ${floor_first:-none} ms"
echo "app: wake-ups (context switches) in $idle_took s idle, panel closed: StatusNotifier tray ${woke[$app_sni]} (floor ${woke[$floor_sni]}), X11 tray ${woke[$app_x11]} (floor ${woke[$floor_x11]}), X11 tray with \"Follow changes made outside Lumivale\" on ${woke[$app_follow]} (goal 0 / at most 1)"
if [ -n "$registered" ]; then
  echo "app: launch to StatusNotifier item registered: $((registered - launched)) ms"
fi
echo "app: settings for the drags on $(df --output=fstype "$disk" | tail -n 1) ($(df --output=source "$disk" | tail -n 1)); $drags drags of 250 moves 8 ms apart, 4 displays, sync on"
summary "$work/alone.txt" "drag"
summary "$work/loaded.txt" "drag beside a dd oflag=dsync writer"
summary "$work/tmpfs.txt" "drag with the settings on tmpfs (no disk)"
summary "$work/settings.txt" "drag on tmpfs with the settings window open beside the panel"
if [ -n "$seconds" ]; then
  awk -v s="$syncs" -v r="$renames" -v t="$seconds" -v w="$(field written <"$work/alone.txt" | median)" 'BEGIN {
    printf "drag: fdatasync + fsync %d (%.1f per second of drag), renames %d (goal at most 12 per second); write_bytes %.0f KB per drag (goal at most 250 KB)\n", s, s / t, r, w / 1024 }'
else
  echo "drag: the drag under strace did not finish, no syncs counted"
fi
kb() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1024 }'; }
if grep -q '^every' "$work/floor-replace.txt"; then
  every=$(grep '^every' "$work/floor-replace.txt")
  spaced=$(grep '^spaced' "$work/floor-replace.txt")
  echo "drag: floor (nothing but the replaces and syncs, the same bytes, the same disk; median of $(echo "$every" | wc -l)):" \
    "$(echo "$every" | field replaces | median) atomic replaces of a $(echo "$every" | field size | median)-byte file:" \
    "$(kb "$(echo "$every" | field written | median)") KB; one replace per 200 ms ($(echo "$spaced" | field replaces | median) files):" \
    "$(kb "$(echo "$spaced" | field written | median)") KB"
else
  echo "drag: floor: no settings.json from the drags, no floor for the bytes written"
fi
