#!/usr/bin/env bash
# The media of the player panel's forms test, made on the host:
#   player_media.sh <bin>   MP3 files of a constant and a variable bit rate,
#                           a dual-channel MP3, a Layer II file and WAV files
#                           in <bin>/player-media
set -euo pipefail
out="$1/player-media"
rm -rf "$out"
mkdir -p "$out"
sox -n -r 44100 -c 2 -b 16 "$out/tone.wav" synth 2 sine 440 vol 0.5
sox -n -r 11025 -c 1 -b 8 -e unsigned "$out/low.wav" synth 1 sine 300 vol 0.5
sox -n -r 8000 -c 1 -b 16 "$out/long.wav" synth 12 sine 300 vol 0.5
lame --quiet -b 128 "$out/tone.wav" "$out/cbr.mp3"
lame --quiet -V 4 "$out/tone.wav" "$out/vbr.mp3"
lame --quiet -m d -b 128 "$out/tone.wav" "$out/dual.mp3"
sox -n -r 48000 -c 2 -b 16 "$out/tone48.wav" synth 1 sine 440 vol 0.5
twolame --quiet -b 192 "$out/tone48.wav" "$out/layer2.mp2"
# A WAV file whose header claims 1 Hz: 352,800 bytes that would last 49 hours.
sox -n -r 8000 -c 1 -b 16 "$out/1hz.wav" synth 22.05 sine 300
printf '\001\000\000\000\002\000\000\000' | dd of="$out/1hz.wav" bs=1 seek=24 conv=notrunc status=none
