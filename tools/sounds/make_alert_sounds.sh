#!/usr/bin/env bash
# Synthesises the application's alert sounds 6002-6008 and 6010 into
# resources/sounds/<id>.wav (16-bit mono, 22050 Hz) with sox (Debian sox).
# Run by hand from the repository root; the output is committed.
set -euo pipefail
out=resources/sounds
mkdir -p "$out"
command -v sox >/dev/null || { echo "needs sox (apt-get install sox)" >&2; exit 1; }

make() {  # id, then sox synth arguments and effects
  local id=$1; shift
  sox -n -r 22050 -c 1 -b 16 "$out/$id.wav" "$@"
}
make 6002 synth 0.12 sine 880 fade q 0.005 0.12 0.04 vol 0.5             # soft tick
make 6003 synth 0.18 sine 660 sine 990 fade q 0.01 0.18 0.06 vol 0.5     # two-tone chime
make 6004 synth 0.25 triangle 440 fade q 0.01 0.25 0.1 vol 0.5           # low bell
make 6005 synth 0.4 sine 523.25-783.99 fade q 0.01 0.4 0.1 vol 0.5      # rising sweep
make 6006 synth 0.2 square 330 fade q 0.005 0.2 0.08 vol 0.3            # error buzz
make 6007 synth 0.5 sine 220-110 fade q 0.01 0.5 0.2 vol 0.5            # falling tone: fatal
make 6008 synth 0.15 sine 1320 fade q 0.005 0.15 0.05 vol 0.4            # question ping
make 6010 synth 0.35 pluck 392 fade q 0.005 0.35 0.15 vol 0.6           # pluck
ls -l "$out"
