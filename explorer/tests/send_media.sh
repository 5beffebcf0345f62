#!/usr/bin/env bash
# The media of the sending test, made and checked on the host:
#   send_media.sh make <bin>    real MP3 files (lame) and a WAV (sox) in <bin>/pcpane-media
#   send_media.sh check <bin>   every "pc player" pair in <bin>/pcpane-sent.txt has the
#                               same SHA-256 on the PC side and in the player folder
set -euo pipefail
mode=$1 bin=$2
case $mode in
  make)
    out="$bin/pcpane-media"
    rm -rf "$out" "$bin/pcpane-sent.txt"
    mkdir -p "$out"
    sox -n -r 44100 -c 2 "$out/tone.wav" synth 2 sine 440 vol 0.5
    sox -n -r 22050 -c 1 "$out/chirp.wav" synth 1.5 sine 200-2000 vol 0.5
    sox -n -r 32000 -c 2 "$out/noise.wav" synth 1 pinknoise vol 0.3
    lame --quiet -b 128 "$out/tone.wav" "$out/tone.mp3"
    lame --quiet -V 4 "$out/chirp.wav" "$out/chirp.mp3"
    lame --quiet -b 64 --tt "Noise" "$out/noise.wav" "$out/noise.mp3"
    sox -n -r 8000 -c 1 -b 16 "$out/speech.wav" synth 1 sine 300
    ;;
  check)
    list="$bin/pcpane-sent.txt"
    player="$bin/pcpane-player"
    test -s "$list" || { echo "no files were recorded as sent"; exit 1; }
    count=0
    while read -r pc dev; do
      a=$(sha256sum < "$bin/$pc" | cut -d' ' -f1)
      b=$(sha256sum < "$player/$dev" | cut -d' ' -f1)
      if [ "$a" != "$b" ]; then echo "differs: $pc -> $dev"; exit 1; fi
      mpg123 -q -t "$player/$dev" 2>/dev/null || case $dev in *.mp3|*.MP3) echo "not decodable: $dev"; exit 1;; esac
      count=$((count + 1))
    done < "$list"
    echo "$count files equal on both sides"
    ;;
esac
