#!/bin/sh
# Decoding speed of Ambrel32 beside libmpg123 (run by hand, not a test).
#
#   mpegaudio/tests/bench.sh <native build> [win64 build] [rounds]
#
# Makes 120 s of music as MP3 (128 kbit/s, joint stereo) and Layer II
# (192 kbit/s, stereo) in <native build>/bench-files, then times the native
# mpeg_bench (ours beside every libmpg123 decoder, interleaved). With a win64
# build, Ambrel32.dll under wine is timed too, in turns with the native peer
# runs: under wine a round is timed by the wall clock (its thread CPU time
# counts 10 ms ticks), and the mean CPU time comes from all rounds together.
# Configure the native build with -DBRINDLE_SANITIZE=OFF.
set -eu
wine_run=$(cd "$(dirname "$0")/../.." && pwd)/scripts/wine-run
native=$(cd "$1" && pwd)
win64=${2:+$(cd "$2" && pwd)}
rounds=${3:-30}
dir=$native/bench-files
mkdir -p "$dir"
cd "$dir"
if [ ! -s music.wav ]; then
  sox -D -n -r 44100 -c 2 -b 16 music.wav synth 120 pluck 220 pluck 330 sine 110-4000 pinknoise \
    remix 1,3,4 2,3,4 tremolo 3 60 gain -8
fi
[ -s music-128.mp3 ] || lame --quiet -b 128 -m j music.wav music-128.mp3
[ -s music-192.mp2 ] || twolame --quiet -b 192 -m s music.wav music-192.mp2

"$native/bin/mpeg_bench" -r "$rounds" music-128.mp3 music-192.mp2
if [ -n "$win64" ]; then
  export WINEPREFIX="$win64/wineprefix" WINEDEBUG=-all
  # Shorter runs in turns with the native ones, alternating which goes first.
  for turn in 1 2 3 4; do
    if [ $((turn % 2)) -eq 1 ]; then
      (cd "$win64/bin" && "$wine_run" ./mpeg_bench.exe -r 10 "$dir/music-128.mp3" "$dir/music-192.mp2")
      "$native/bin/mpeg_bench" -r 10 music-128.mp3 music-192.mp2
    else
      "$native/bin/mpeg_bench" -r 10 music-128.mp3 music-192.mp2
      (cd "$win64/bin" && "$wine_run" ./mpeg_bench.exe -r 10 "$dir/music-128.mp3" "$dir/music-192.mp2")
    fi
  done
fi
