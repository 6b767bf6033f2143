#!/usr/bin/env bash
# The soak of the real client against jorvessen-sim, not run in CI: an alert
# every 2 s for MINUTES minutes (30 by default) with every client-handler
# connection dropped every 5 minutes. Prints what became of each alert (none
# may be lost, none shown or acknowledged twice), the client's resident
# memory and CPU time over the run, and whether it was still running.
# Further arguments go to the driver (--alert-ms N, --drop-s N).
set -euo pipefail
minutes="${1:-30}"
shift || true
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" >/dev/null # warnings and errors still show
build="${BUILD_DIR:-$root/build}"
sandbox="$(mktemp -d /tmp/jorvessen-soak.XXXXXX)"
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/run"
chmod 700 "$sandbox/run"
export HOME="$sandbox/home" XDG_RUNTIME_DIR="$sandbox/run" XDG_CONFIG_HOME="$sandbox/home/.config"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
"$build/bench/jorvessen-soak" "$minutes" "$@"
