#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR); further arguments go to
# CMake (for example -DJORVESSEN_SANITIZE=ON). Everything is built unless
# $BUILD_TARGETS names the targets to build (the demo's: "Jorvessen
# jorvessen-sim").
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
