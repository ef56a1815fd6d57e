#!/usr/bin/env bash
# Runs every built fuzzer for the given number of seconds, all at once, each on a working copy of its
# seed corpus; fails when any of them finds something (the input is saved in <build>/artifacts/).
#   fuzz/run.sh <build folder> <seconds>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
seconds=$2
mkdir -p "$build/artifacts" "$build/logs"
pids=()
names=()
for seeds in "$here"/corpus/*/; do
  name=$(basename "$seeds")
  fuzzer="$build/fuzz/fuzz_$name"
  [ -x "$fuzzer" ] || { echo "fuzz_$name: not built"; continue; }
  mkdir -p "$build/corpus/$name"
  # New inputs go to the working copy (first folder); the seeds in the repository stay as they are.
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" "$build/corpus/$name" "$seeds" \
    >"$build/logs/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done
failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/${names[$i]}.log" | grep -o '[0-9]*$')
    echo "fuzz_${names[$i]}: passed, ${runs:-?} inputs in ${seconds} s"
  else
    failed=1
    echo "fuzz_${names[$i]}: FAILED"
    tail -n 40 "$build/logs/${names[$i]}.log"
  fi
done
exit $failed
