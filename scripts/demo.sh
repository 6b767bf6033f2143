#!/usr/bin/env bash
# Installs what is needed, builds, and starts the client.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
build="${BUILD_DIR:-$root/build}"
exec "$build/Jorvessen.app/Contents/MacOS/Jorvessen"
