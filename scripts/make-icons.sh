#!/usr/bin/env bash
# Draws the client's images into resources/icons/ (ImageMagick). The PNGs are
# committed; run this only to change them.
#
# Every image is drawn twice: at its size, and as NAME@2x at twice its size
# for screens with a device pixel ratio of 2, where Qt picks the @2x file by
# its name. The drawings are given in the coordinates of the first; "scale"
# makes them cover the larger canvas.
set -euo pipefail
cd "$(dirname "$0")/../resources/icons"
IM=/usr/bin/convert

# A ring's piece as a filled polygon: centre, inner and outer radius, from
# and to angle (degrees, clockwise from the right). ImageMagick strokes a
# wide open arc with a chord across its gap, so arcs are not stroked.
sector() {
  awk -v cx="$1" -v cy="$2" -v ri="$3" -v ro="$4" -v a="$5" -v b="$6" '
    function pt(r, t) { printf " %.2f,%.2f", cx + r * cos(t * d), cy + r * sin(t * d) }
    BEGIN {
      d = atan2(0, -1) / 180; n = int((b - a) / 5); printf "polygon"
      for (i = 0; i <= n; i++) pt(ro, a + (b - a) * i / n)
      for (i = n; i >= 0; i--) pt(ri, a + (b - a) * i / n)
    }'
}

draw_all() { # scale file-suffix
  local s=$1 x=$2
  canvas() { # width height background
    echo -size "$(($1 * s))x$(($2 * s))" "xc:$3"
  }
  menu() { # name colour glyph-drawing
    $IM $(canvas 16 16 none) -fill "$2" -stroke "$2" -draw "scale $s,$s $3" "PNG32:$1$x.png"
  }
  menu cm_changeuser '#538cc6' 'circle 8,5 8,2 ellipse 8,15 6,5 180,360'
  menu cm_conn_settings '#538cc6' 'rectangle 2,9 5,14 rectangle 7,6 10,14 rectangle 12,2 14,14'
  menu cm_exit '#c0392b' 'stroke-width 2 line 3,3 13,13 line 13,3 3,13'
  menu cm_history '#538cc6' 'fill none stroke-width 2 circle 8,8 8,2 line 8,8 8,4 line 8,8 11,10'
  menu cm_reload '#538cc6' "stroke none $(sector 8 8 5 7 30 330) stroke #538cc6 stroke-width 2 polygon 11,1 15,5 10,6"
  menu cm_settings '#666666' 'fill none stroke-width 3 circle 8,8 8,4'
  menu menuicon_mac '#202020' 'polygon 8,1 15,14 1,14 fill white stroke white line 8,5 8,10 point 8,12'
  menu menuicon_pc '#c0392b' 'polygon 8,1 15,14 1,14 fill white stroke white line 8,5 8,10 point 8,12'
  $IM $(canvas 64 64 none) -fill '#538cc6' -draw "scale $s,$s polygon 12,8 44,32 12,56" \
    -draw "scale $s,$s rectangle 44,8 52,56" "PNG32:cm_forward$x.png"
  $IM $(canvas 32 32 none) -stroke '#999999' -strokewidth 3 \
    -draw "scale $s,$s line 8,8 24,24 line 24,8 8,24" "PNG32:cm_x_gray$x.png"
  $IM $(canvas 15 15 none) -fill '#aaaaaa' -draw "scale $s,$s polygon 15,0 15,15 0,15" \
    "PNG32:corner$x.png"
  $IM $(canvas 10 10 none) -fill '#2ecc40' -draw "scale $s,$s circle 5,5 5,1" "PNG32:greenDot$x.png"
  $IM $(canvas 10 10 none) -fill '#e3242b' -draw "scale $s,$s circle 5,5 5,1" "PNG32:redDot$x.png"
  $IM $(canvas 10 41 '#d0d0d0') -fill '#888888' \
    -draw "scale $s,$s circle 3,8 3,9 circle 7,8 7,9 circle 3,16 3,17 circle 7,16 7,17 circle 3,24 3,25 circle 7,24 7,25 circle 3,32 3,33 circle 7,32 7,33" \
    "PNG32:grip$x.png"
  $IM $(canvas 256 256 none) -fill '#e3242b' -draw "scale $s,$s roundrectangle 8,8 248,248 40,40" \
    -fill white -draw "scale $s,$s polygon 128,40 216,208 40,208" \
    -fill '#e3242b' -draw "scale $s,$s rectangle 120,90 136,160 circle 128,184 128,174" \
    "PNG32:icon$x.png"
  $IM $(canvas 93 188 none) -fill '#538cc6' -draw "scale $s,$s circle 46,60 46,12 polygon 8,80 84,80 46,180" \
    -fill white -draw "scale $s,$s circle 46,60 46,38" "PNG32:location$x.png"
  $IM $(canvas 220 80 none) -fill '#e3242b' -draw "scale $s,$s roundrectangle 4,8 68,72 12,12" \
    -fill white -draw "scale $s,$s polygon 36,18 60,64 12,64" -fill '#444444' -font DejaVu-Sans-Bold \
    -pointsize $((26 * s)) -annotate "+$((78 * s))+$((50 * s))" 'Jorvessen' "PNG32:logo$x.png"
  local frames=() i a
  for i in 0 1 2 3 4 5 6 7; do
    a=$((i * 45))
    $IM $(canvas 16 16 white) -fill '#538cc6' -draw "scale $s,$s $(sector 8 8 5 7 $a $((a + 270)))" \
      "/tmp/jv-load-$i.gif"
    frames+=("/tmp/jv-load-$i.gif")
  done
  $IM -delay 10 -loop 0 "${frames[@]}" "loading$x.gif"
  rm -f /tmp/jv-load-*.gif
}

draw_all 1 ''
draw_all 2 '@2x'
