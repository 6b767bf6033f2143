#!/usr/bin/env bash
# Draws the macOS bundle's icon, packaging/macos/Jorvessen.icns, from the
# product icon resources/icons/icon.png (256 x 256) at the sizes an icon
# file holds up to that: 16, 32, 48, 128 and 256 pixels. Needs ImageMagick
# and png2icns (Debian packages imagemagick and icnsutils). The result is
# committed; run this only when the product icon changes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pngs=()
for size in 16 32 48 128 256; do
  /usr/bin/convert "$root/resources/icons/icon.png" -resize "${size}x${size}" \
    -strip "PNG32:$work/icon_$size.png"
  pngs+=("$work/icon_$size.png")
done
png2icns "$root/packaging/macos/Jorvessen.icns" "${pngs[@]}" >/dev/null
