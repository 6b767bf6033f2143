#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (clang's libFuzzer with AddressSanitizer
# and UndefinedBehaviorSanitizer, the client's code instrumented for the
# fuzzers' coverage) into build-fuzz/ (or $FUZZ_BUILD_DIR) and runs each for
# SECONDS (default 60), starting from its seeds in fuzz/corpus/NAME/, and
# tells each one's runs and coverage (the code edges its inputs reached, and
# libFuzzer's finer features). The inputs it finds on the way collect in the
# build folder; an input that breaks a target is kept in the build folder's
# findings/ and fails the run.
# With a BUILD folder given, the targets already built there are run as they
# are (scripts/test.sh runs those of its sanitized build).
# Usage: bash scripts/fuzz.sh [SECONDS [BUILD]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
if [ $# -ge 2 ]; then
  build="$2"
else
  build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DJORVESSEN_SANITIZE=ON -DJORVESSEN_FUZZ=ON -DJORVESSEN_TESTS=OFF >/dev/null
  cmake --build "$build" --target jorvessen-fuzz -j"$(nproc)"
fi

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1"
# Every leak counts: the one of Qt's JSON parser never reaches the check
# (fuzz/parserleak.cpp).
unset LSAN_OPTIONS
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/findings"
status=0
for seeds in "$root"/fuzz/corpus/*/; do
  name="$(basename "$seeds")"
  found="$build/fuzz-corpus/$name"
  log="$build/fuzz-$name.log"
  mkdir -p "$found"
  # The memory limit leaves room for what Qt's JSON parser leaks (fuzz/parserleak.cpp).
  if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$name-" "$found" "$seeds" \
    >"$log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    reach="$(sed -n 's/.*DONE *cov: \([0-9]*\) ft: \([0-9]*\).*/coverage \1 edges, \2 features/p' "$log")"
    echo "fuzz_$name: $runs runs in ${seconds} s, $reach, nothing found"
  else
    echo "fuzz_$name: FAILED, see $log and $build/findings/"
    grep -E -A12 "^==[0-9]+==ERROR|runtime error|Broken rule" "$log" | head -40 || true
    status=1
  fi
done
exit "$status"
