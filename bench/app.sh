#!/usr/bin/env bash
# The application's own figures, medians of APP_RUNS runs (default 5), software renderer throughout,
# on a virtual X server (Xvfb) with a private session bus:
# - peak RSS with the panel closed, and the time from launch to the tray item being registered, while
#   fake_tray_host plays the desktop's tray on that bus;
# - peak RSS with the panel open: the same without the tray host, so the panel opens as a window at
#   start-up; and offscreen, where there is never a tray;
# - wake-ups while idle for 10 s, closed and open, from the threads' context switches in /proc (0
#   means no timer fired).
#   bench/app.sh <lumivale> <fake_tray_host>
set -euo pipefail
app=$1
host=$2
runs=${APP_RUNS:-5}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak_kb() { grep 'Maximum resident set size' "$1" | grep -o '[0-9]*$'; }
now_ms() { date +%s%3N; }

# Each run gets a fresh home, so it starts without settings.
fresh_home() {
  local home
  home=$(mktemp -d "$work/home.XXXXXX")
  echo "$home"
}

# Sum of every thread's context switches.
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { s += $2 } END { print s + 0 }'
}

export QT_QUICK_BACKEND=software

idle() { # <platform> ; prints the context switches over 10 s once start-up has settled
  local home pid a b
  home=$(fresh_home)
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home QT_QPA_PLATFORM=$1 "$app" >/dev/null 2>&1 &
  pid=$!
  sleep 3
  a=$(switches "$pid")
  sleep 10
  b=$(switches "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo $((b - a))
}

# The panel open offscreen, where there is no tray.
offscreen_kb=()
for _ in $(seq "$runs"); do
  home=$(fresh_home)
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: \
    /usr/bin/time -v -o "$work/time.txt" timeout -s TERM 3 "$app" >/dev/null 2>&1 || true
  offscreen_kb+=("$(peak_kb "$work/time.txt")")
done

# A virtual screen and a private session bus for the rest.
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$work/bus.pid" | head -n 1)
pids+=("$(cat "$work/bus.pid")")
export DISPLAY=$display DBUS_SESSION_BUS_ADDRESS=$bus

# The panel open on the X server: no tray host yet, so the panel opens as a window.
open_kb=()
for _ in $(seq "$runs"); do
  home=$(fresh_home)
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home QT_QPA_PLATFORM=xcb \
    /usr/bin/time -v -o "$work/time.txt" timeout -s TERM 3 "$app" >/dev/null 2>&1 || true
  open_kb+=("$(peak_kb "$work/time.txt")")
done
idle_open=$(idle xcb)

# The panel closed: the tray host makes a tray.
"$host" >"$work/host.log" &
pids+=($!)
for _ in $(seq 50); do grep -q watching "$work/host.log" 2>/dev/null && break; sleep 0.1; done

closed_kb=()
ready_ms=()
for _ in $(seq "$runs"); do
  home=$(fresh_home)
  before=$(grep -c '^item' "$work/host.log" || true)
  start=$(now_ms)
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home QT_QPA_PLATFORM=xcb \
    /usr/bin/time -v -o "$work/time.txt" timeout -s TERM 3 "$app" >/dev/null 2>&1 || true
  closed_kb+=("$(peak_kb "$work/time.txt")")
  line=$(grep '^item' "$work/host.log" | sed -n "$((before + 1))p")
  [ -n "$line" ] && ready_ms+=($(("${line##* }" - start)))
done

idle_closed=$(idle xcb)

mb() { awk '{ printf "%.1f", $1 / 1024 }'; }
echo "app: peak RSS, panel closed: $(printf '%s\n' "${closed_kb[@]}" | median | mb) MB median of $runs (goal <= 40 MB)"
echo "app: peak RSS, panel open:   $(printf '%s\n' "${open_kb[@]}" | median | mb) MB median of $runs (goal <= 50 MB), offscreen $(printf '%s\n' "${offscreen_kb[@]}" | median | mb) MB"
if [ ${#ready_ms[@]} -gt 0 ]; then
  echo "app: launch to tray item registered: $(printf '%s\n' "${ready_ms[@]}" | median) ms median of ${#ready_ms[@]} (goal <= 300 ms)"
else
  echo "app: the tray item was never registered"
fi
echo "app: context switches in 10 s idle: panel closed $idle_closed, panel open $idle_open (0: no timer fired)"
