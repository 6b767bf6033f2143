#!/usr/bin/env bash
# Builds the client's Debian package into build/package/ (or
# $BUILD_DIR/package/) and prints its path. Needs dpkg-shlibdeps and file
# for the package's library dependencies; installs them when run as root.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
if ! command -v dpkg-shlibdeps >/dev/null || ! command -v file >/dev/null; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "package.sh: needs dpkg-dev and file (apt-get install dpkg-dev file)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends dpkg-dev file
fi
bash "$root/scripts/build.sh" >/dev/null
mkdir -p "$build/package"
rm -f "$build"/package/jorvessen_*.deb
(cd "$build" && cpack --config CPackConfig.cmake >"$build/package/cpack.log" 2>&1) ||
  { cat "$build/package/cpack.log" >&2; exit 1; }
ls "$build"/package/jorvessen_*.deb
