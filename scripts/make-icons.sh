#!/usr/bin/env bash
# Draws the client's images into resources/icons/ (ImageMagick). The PNGs are
# committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")/../resources/icons"
IM=/usr/bin/convert
menu() { # name colour glyph-drawing
  $IM -size 16x16 xc:none -fill "$2" -stroke "$2" -draw "$3" "PNG32:$1.png"
}
menu cm_changeuser '#538cc6' 'circle 8,5 8,2 ellipse 8,15 6,5 180,360'
menu cm_conn_settings '#538cc6' 'rectangle 2,9 5,14 rectangle 7,6 10,14 rectangle 12,2 14,14'
menu cm_exit '#c0392b' 'stroke-width 2 line 3,3 13,13 line 13,3 3,13'
menu cm_history '#538cc6' 'fill none stroke-width 2 circle 8,8 8,2 line 8,8 8,4 line 8,8 11,10'
menu cm_reload '#538cc6' 'fill none stroke-width 2 arc 2,2 14,14 30,330 fill #538cc6 polygon 11,1 15,5 10,6'
menu cm_settings '#666666' 'fill none stroke-width 3 circle 8,8 8,4'
menu menuicon_mac '#202020' 'polygon 8,1 15,14 1,14 fill white stroke white line 8,5 8,10 point 8,12'
menu menuicon_pc '#c0392b' 'polygon 8,1 15,14 1,14 fill white stroke white line 8,5 8,10 point 8,12'
$IM -size 64x64 xc:none -fill '#538cc6' -draw 'polygon 12,8 44,32 12,56' -draw 'rectangle 44,8 52,56' PNG32:cm_forward.png
$IM -size 32x32 xc:none -stroke '#999999' -strokewidth 3 -draw 'line 8,8 24,24 line 24,8 8,24' PNG32:cm_x_gray.png
$IM -size 15x15 xc:none -fill '#aaaaaa' -draw 'polygon 15,0 15,15 0,15' PNG32:corner.png
$IM -size 10x10 xc:none -fill '#2ecc40' -draw 'circle 5,5 5,1' PNG32:greenDot.png
$IM -size 10x10 xc:none -fill '#e3242b' -draw 'circle 5,5 5,1' PNG32:redDot.png
$IM -size 10x41 xc:'#d0d0d0' -fill '#888888' \
  -draw 'circle 3,8 3,9 circle 7,8 7,9 circle 3,16 3,17 circle 7,16 7,17 circle 3,24 3,25 circle 7,24 7,25 circle 3,32 3,33 circle 7,32 7,33' \
  PNG32:grip.png
$IM -size 256x256 xc:none -fill '#e3242b' -draw 'roundrectangle 8,8 248,248 40,40' \
  -fill white -draw 'polygon 128,40 216,208 40,208' -fill '#e3242b' -draw 'rectangle 120,90 136,160 circle 128,184 128,174' \
  PNG32:icon.png
$IM -size 93x188 xc:none -fill '#538cc6' -draw 'circle 46,60 46,12 polygon 8,80 84,80 46,180' \
  -fill white -draw 'circle 46,60 46,38' PNG32:location.png
$IM -size 220x80 xc:none -fill '#e3242b' -draw 'roundrectangle 4,8 68,72 12,12' \
  -fill white -draw 'polygon 36,18 60,64 12,64' -fill '#444444' -font DejaVu-Sans-Bold -pointsize 26 \
  -annotate +78+50 'Jorvessen' PNG32:logo.png
frames=()
for i in 0 1 2 3 4 5 6 7; do
  a=$((i * 45))
  $IM -size 16x16 xc:white -fill none -stroke '#538cc6' -strokewidth 2 -draw "arc 2,2 14,14 $a,$((a + 270))" "/tmp/jv-load-$i.gif"
  frames+=("/tmp/jv-load-$i.gif")
done
$IM -delay 10 -loop 0 "${frames[@]}" loading.gif
rm -f /tmp/jv-load-*.gif
