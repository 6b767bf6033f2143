#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite headless:
# offscreen windows, a fresh HOME, and a private session bus with an
# unlocked keyring for the credential store. The suite runs twice: built
# plainly, then built with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-sanitize/ (or $SANITIZE_BUILD_DIR), which also holds the fuzz
# targets: a short run of each follows (scripts/fuzz.sh).
# Arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
sanitized="${SANITIZE_BUILD_DIR:-$build-sanitize}"

# Runs ctest in build folder $1 with the remaining arguments.
run_suite() {
  local dir="$1"
  shift
  local sandbox
  sandbox="$(mktemp -d /tmp/jorvessen-test.XXXXXX)"
  mkdir -p "$sandbox/home" "$sandbox/run"
  chmod 700 "$sandbox/run"
  local status=0
  (
    export HOME="$sandbox/home" XDG_RUNTIME_DIR="$sandbox/run" XDG_CONFIG_HOME="$sandbox/home/.config"
    export QT_QPA_PLATFORM=offscreen
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
    cd "$dir"
    dbus-run-session -- sh -c 'echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
      exec ctest --output-on-failure -j"$(nproc)" "$@"' ctest "$@"
  ) || status=$?
  rm -rf "$sandbox"
  return "$status"
}

# Each step's wall time, told at the end.
times=()
timed() {
  local what="$1" start=$SECONDS
  shift
  "$@"
  times+=("$(printf '%4d s  %s' $((SECONDS - start)) "$what")")
}

timed "installing" bash "$root/scripts/install-deps.sh"
timed "plain build" bash "$root/scripts/build.sh"
timed "plain suite" run_suite "$build" "$@"
# The Debian package, installed and removed again (CI only: it changes the system).
timed "package test" bash "$root/scripts/package-test.sh"

echo "== The suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer"
timed "sanitized build" env BUILD_DIR="$sanitized" bash "$root/scripts/build.sh" \
  -DJORVESSEN_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++
# The settings reach the programs the tests start as well (client, sim).
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
timed "sanitized suite" run_suite "$sanitized" "$@"

echo "== A short run of every fuzz target, as the sanitized build made them"
timed "fuzzing" bash "$root/scripts/fuzz.sh" 3 "$sanitized"

echo "== Wall time of each step, $SECONDS s in all on $(nproc) cores"
printf '%s\n' "${times[@]}"
