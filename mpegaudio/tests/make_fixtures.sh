#!/bin/sh
# Makes the MPEG audio fixtures of the tests in the build folder: small
# files encoded by lame and twolame, and the packet counts that ffprobe
# reads from them (counts.txt: "<file> <packets>").
set -eu
out=$1
mkdir -p "$out"
cd "$out"

# Sources: a chord, a noise sweep whose loudness moves (so that a VBR
# encoder changes bit rate often) and speech.
sox -n -r 44100 -c 2 chord.wav synth 3 sine 440 sine 660
sox -n -r 44100 -c 2 sweep.wav synth 4 sine 300-3000 pinknoise tremolo 0.7 90
sox -n -r 48000 -c 2 chord48.wav synth 2 sine 500 sine 750
espeak-ng -w speech.wav "The quick brown fox jumps over the lazy dog. One two three."
sox speech.wav -r 22050 speech22.wav
sox speech.wav -r 11025 speech11.wav

lame --quiet -b 128 chord.wav cbr44.mp3               # MPEG-1, joint stereo
lame --quiet -V 4 sweep.wav vbr44.mp3                 # MPEG-1, variable
lame --quiet -b 160 -m s chord48.wav stereo48.mp3     # MPEG-1 at 48 kHz
lame --quiet -b 64 -m m speech22.wav mono22.mp3       # MPEG-2, single channel
lame --quiet -b 32 -m m speech11.wav mono11.mp3       # MPEG-2.5
twolame --quiet -b 192 chord.wav layer2_44.mp2        # MPEG-1 Layer II
twolame --quiet -b 64 speech22.wav layer2_22.mp2      # MPEG-2 Layer II

# Variable bit rate at every rate family and version, for the reading of a
# file's head against loading the whole file.
lame --quiet -V 2 -m m sweep.wav vbr44mono.mp3        # single channel
lame --quiet -V 3 chord48.wav vbr48.mp3               # 48 kHz: no frame-size table
lame --quiet -V 5 --resample 32 sweep.wav vbr32.mp3   # 32 kHz
lame --quiet -V 4 speech22.wav vbr22.mp3              # MPEG-2
lame --quiet -V 6 speech11.wav vbr11.mp3              # MPEG-2.5
lame --quiet -V 4 -t sweep.wav vbr44bare.mp3          # no VBR header
lame --quiet -b 128 -t chord.wav cbr44bare.mp3        # no Info header
# An ID3v2 tag longer than the 4096 bytes a header is looked for in, and an
# ID3v1 tag at the end.
lame --quiet -V 4 --add-id3v2 --pad-id3v2-size 20000 --tt "Head Title" --ta "Head Artist" \
  sweep.wav vbr44id3.mp3

cp cbr44.mp3 tagged.mp3
id3v2 -1 -t "Fixture Title" -a "Fixture Artist" -A "Fixture Album" -y 2024 \
  -c "A comment" -g 12 tagged.mp3 >/dev/null

# MPEG data inside a RIFF WAVE file.
ffmpeg -v error -y -i cbr44.mp3 -c:a copy -f wav riff.wav

: > counts.txt
for f in cbr44.mp3 vbr44.mp3 stereo48.mp3 mono22.mp3 mono11.mp3 layer2_44.mp2 layer2_22.mp2; do
  n=$(ffprobe -v error -show_packets -select_streams a "$f" | grep -c '^\[PACKET\]')
  echo "$f $n" >> counts.txt
done
rm -f chord.wav sweep.wav chord48.wav speech.wav speech22.wav speech11.wav
