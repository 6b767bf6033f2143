#!/usr/bin/env bash
# Writes the client's built-in alert sound, resources/sounds/alert.wav: two
# rising chimes of two tones each, 16-bit mono PCM at 16 kHz, about 0.9 s.
# It plays for an alert whose group's own sound is not in the cache yet. The
# WAV is committed; run this only to change it.
set -euo pipefail
out="$(cd "$(dirname "$0")/../resources/sounds" && pwd)/alert.wav"
LC_ALL=C awk -v rate=16000 '
  function byte(v) { printf "%c", v % 256 }
  function le16(v) { if (v < 0) v += 65536; byte(v); byte(int(v / 256)) }
  function le32(v) { le16(v % 65536); le16(int(v / 65536)) }
  # A note of `dur` seconds mixing two frequencies, faded in and out so it
  # starts and ends without a click.
  function note(f1, f2, dur,   n, i, t, env, s) {
    n = int(rate * dur)
    for (i = 0; i < n; i++) {
      t = i / rate
      env = (i < 160 ? i / 160 : 1) * exp(-3 * t / dur)
      s = 9000 * env * (sin(2 * pi * f1 * t) + 0.5 * sin(2 * pi * f2 * t))
      samples[count++] = int(s)
    }
  }
  function rest(dur,   n, i) { n = int(rate * dur); for (i = 0; i < n; i++) samples[count++] = 0 }
  BEGIN {
    pi = atan2(0, -1); count = 0
    note(660, 1320, 0.18); note(880, 1760, 0.24); rest(0.06)
    note(660, 1320, 0.18); note(880, 1760, 0.24)
    data = count * 2
    printf "RIFF"; le32(36 + data); printf "WAVEfmt "
    le32(16); le16(1); le16(1); le32(rate); le32(rate * 2); le16(2); le16(16)
    printf "data"; le32(data)
    for (i = 0; i < count; i++) le16(samples[i])
  }' >"$out"
echo "wrote $out"
