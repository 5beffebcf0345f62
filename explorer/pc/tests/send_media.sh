#!/usr/bin/env bash
# The media of the sending test, made and checked on the host:
#   send_media.sh make <bin>    real MP3 files (lame) and a WAV (sox) in <bin>/pcpane-media
#   send_media.sh check <bin>   every "pc player" pair in <bin>/pcpane-sent.txt has the
#                               same SHA-256 on the PC side and in the player folder
set -euo pipefail
. "$(dirname "$0")/../../tests/media_lib.sh"
mode=$1 bin=$2
case $mode in
  make)
    out="$bin/pcpane-media"
    rm -rf "$out" "$bin/pcpane-sent.txt"
    mkdir -p "$out"
    music_mp3s "$out"
    sox -n -r 32000 -c 2 "$out/noise.wav" synth 1 pinknoise vol 0.3
    lame --quiet -b 64 --tt "Noise" "$out/noise.wav" "$out/noise.mp3"
    sox -n -r 8000 -c 1 -b 16 "$out/speech.wav" synth 1 sine 300
    ;;
  check)
    same_pairs "$bin/pcpane-sent.txt" "$bin" "$bin/pcpane-player"
    ;;
esac
