#!/usr/bin/env bash
# Runs every benchmark program in <build>/bench with repetitions and prints the medians, then the
# application's own figures (bench/app.sh) when the application is built.
#   bench/run.sh <build folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
for program in "$build"/bench/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  QT_QPA_PLATFORM=offscreen "$program" --benchmark_repetitions="${BENCH_REPETITIONS:-5}" \
    --benchmark_report_aggregates_only=true --benchmark_display_aggregates_only=true 2>&1 |
    grep -vE '_(mean|stddev|cv) '
done
if [ -x "$build/src/app/lumivale" ] && [ -x "$build/bench/app_probe" ]; then
  "$here/app.sh" "$build"
else
  echo "app: not built, no application figures"
fi
