#!/bin/sh
# Fixtures of the wine test, made on the host: MP3 files (lame -t, so that
# no Info frame shifts the output), MP2 files (twolame) and libmpg123's decode of each as raw
# 16-bit PCM.
set -eu
out=$1
mkdir -p "$out"
cd "$out"
sox -D -n -r 44100 -c 2 -b 16 src44.wav synth 1.5 sine 220-3000 square 330 tremolo 2 90 gain -6
sox -D -n -r 22050 -c 2 -b 16 src22.wav synth 1.5 pluck 220 pluck 330 gain -3
lame --quiet -t -b 128 -m j src44.wav joint44.mp3
lame --quiet -t -b 32 -m s src22.wav stereo22.mp3
twolame --quiet -b 128 -m j src44.wav joint44l2.mp2
twolame --quiet -b 64 -m s src22.wav stereo22l2.mp2
for f in joint44.mp3 stereo22.mp3 joint44l2.mp2 stereo22l2.mp2; do
  mpg123 -q --no-gapless --cpu generic -s "$f" > "${f%.*}.raw"
done
rm -f src44.wav src22.wav
