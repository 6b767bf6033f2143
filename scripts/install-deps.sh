#!/usr/bin/env bash
# Installs the Debian 12 packages the client, the reference server, the
# tests and the fuzz targets need. Run as root; does nothing that is already done.
set -euo pipefail
packages=(cmake g++ make qtbase5-dev qtmultimedia5-dev qtkeychain-qt5-dev
  libqt5multimedia5-plugins gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libxcb1-dev libxcb-xfixes0-dev # the X server's compositing manager (platform/x11compositor.h)
  xvfb # the test of that watch runs an X server of its own
  gnome-keyring dbus libcpp-httplib-dev libssl-dev openssl libbenchmark-dev
  fontconfig fonts-dejavu-core fonts-liberation2
  clang libclang-rt-14-dev) # the sanitized suite and the fuzz targets (libFuzzer)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
fi
