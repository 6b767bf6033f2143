#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite headless:
# offscreen windows, a fresh HOME, and a private session bus with an
# unlocked keyring for the credential store.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
build="${BUILD_DIR:-$root/build}"
sandbox="$(mktemp -d /tmp/jorvessen-test.XXXXXX)"
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/run"
chmod 700 "$sandbox/run"
export HOME="$sandbox/home" XDG_RUNTIME_DIR="$sandbox/run" XDG_CONFIG_HOME="$sandbox/home/.config"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
cd "$build"
dbus-run-session -- sh -c 'echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec ctest --output-on-failure -j"$(nproc)" "$@"' ctest "$@"
# The Debian package, installed and removed again (CI only: it changes the system).
bash "$root/scripts/package-test.sh"
