#!/usr/bin/env bash
# Installs what is needed, builds with RelWithDebInfo and runs every benchmark
# program of bench/ (each bench_* target) one after the other, printing what
# each reports. Arguments are passed to every program, for example
# --benchmark_filter=Encrypt. Timings come from a shared machine: read the
# ratios each program measures against its reference in the same run.
# The end-to-end programs against the sim (bench_start, bench_idle,
# bench_alertmemory) pass over options that are not theirs and take theirs
# from the environment here: JV_SECONDS=60 shortens the idle run (600 s),
# JV_CENSUS_SECONDS its count of timer events (60 s), JV_RUNS the starts
# (7), JV_ALERTS the alerts of the memory run (10000); JV_PLATFORM=xcb
# measures under an X server instead of offscreen.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" >/dev/null # warnings and errors still show
build="${BUILD_DIR:-$root/build}"
list="$build/bench/programs.txt"
if [ ! -s "$list" ]; then
  echo "No benchmarks were built: Google Benchmark (libbenchmark-dev) was not found" >&2
  exit 1
fi
status=0
while IFS= read -r program; do
  echo "=== $(basename "$program")"
  "$program" "$@" || { echo "$(basename "$program") failed" >&2; status=1; }
  echo
done <"$list"
exit "$status"
