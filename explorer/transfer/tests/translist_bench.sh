#!/usr/bin/env bash
# Adding a long play list of real MP3 files to the transfer list, timed by
# hand (not a test):
#
#   explorer/transfer/tests/translist_bench.sh <win64 build> [count]
#
# Makes count (10,000) real MP3 files and the play list naming them
# (translist_media.sh long), then runs translist_bench.exe under wine with
# code page 932, on a display of its own, as the tests run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
count=${2:-10000}
"$here/translist_media.sh" long "$build/bin" "$count"
# Four minutes of music, constant and variable: what loading a file whole costs.
long="$build/bin/translist-long"
sox -D -n -r 44100 -c 2 -b 16 "$long/long.wav" synth 240 pluck 220 sine 110-4000 pinknoise remix 1,2 2,3 \
  tremolo 3 60 gain -8
lame --quiet -b 128 "$long/long.wav" "$long/long-cbr.mp3"
lame --quiet -V 4 "$long/long.wav" "$long/long-vbr.mp3"
rm "$long/long.wav"
export BRINDLE_BINARY_DIR="$build" WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
cd "$build/bin"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  . "$0"
  brindle_wine_services "$WINEPREFIX"
  w() { "$WINE64" winepath -w "$1" 2>/dev/null; }
  "$ROOT/scripts/wine-run" ./translist_bench.exe "$(w "$1/pc")" "$(w "$1/long-cbr.mp3")" "$(w "$1/long-vbr.mp3")"' \
  "$here/../../../scripts/lib.sh" "$long"
