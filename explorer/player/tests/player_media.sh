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
# Headers that claim rates no sound card plays, a tenth of a second of data
# that at such a rate lasts less than a millisecond (or has no byte rate at
# all): 0 Hz, 100 MHz, 2^30 Hz 16-bit stereo, 4 GHz 8-bit mono.
for spec in "0hz.wav 16 1 0" "100mhz.wav 16 1 100000000" "1ghz.wav 16 2 1073741824" "4ghz.wav 8 1 4000000000"; do
  set -- $spec
  encoding=signed
  [ "$2" = 8 ] && encoding=unsigned
  sox -n -r 8000 -c "$3" -b "$2" -e "$encoding" "$out/$1" synth 0.1 sine 300
  python3 -c 'import struct, sys
with open(sys.argv[1], "r+b") as f:
    f.seek(24)
    f.write(struct.pack("<I", int(sys.argv[2])))' "$out/$1" "$4"
done
