#!/usr/bin/env bash
# The media of the conversion test, made and checked on the host:
#   convert_media.sh make <bin>    WAV files of many shapes (sox, espeak-ng) in <bin>/convert-media
#   convert_media.sh check <bin>   the files the explorer wrote there, read by soxi, and the
#                                  dialogs' screenshots turned into PNG files
set -euo pipefail
mode=$1 bin=$2
out="$bin/convert-media"
case $mode in
  make)
    rm -rf "$out"
    mkdir -p "$out"
    sox -n -r 8000 -b 16 -c 1 "$out/m8k.wav" synth 1.3 sine 300-900 vol 0.5
    sox -n -r 11025 -b 8 -c 2 "$out/s11k8.wav" synth 0.9 sine 500 vol 0.5
    sox -n -r 44100 -b 16 -c 2 "$out/s44k.wav" synth 1.1 sine 200-2000 vol 0.5
    sox -n -r 48000 -b 16 -c 1 "$out/m48k.wav" synth 0.7 sine 440 vol 0.5
    espeak-ng -v en-us -w "$out/speech.wav" "Converting speech to voice files and back."
    sox -n -r 8000 -b 24 -c 1 "$out/deep.wav" synth 0.5 sine 300
    sox -n -r 8000 -e a-law -c 1 "$out/alaw.wav" synth 0.5 sine 300
    # A header that claims a sample rate of 0.
    python3 - "$out/zerorate.wav" <<'PY'
import struct, sys
data = b"\x10\x00" * 4000
fmt = struct.pack("<HHIIHH", 1, 1, 0, 0, 2, 16)
body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + data
open(sys.argv[1], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
    echo "not audio" > "$out/notes.txt"
    # Ten minutes, for cancelling part way.
    sox -n -r 8000 -b 16 -c 1 "$out/long.wav" synth 600 sine 300 vol 0.3
    ;;
  check)
    # Every voice file turned back into a WAV file by the explorer.
    count=0
    for wav in "$out"/back/*.wav; do
      [ "$(soxi -r "$wav")/$(soxi -c "$wav")/$(soxi -b "$wav")" = "8000/1/16" ] || { echo "shape: $wav"; exit 1; }
      dvf="${wav%.wav}.dvf"
      blocks=$(( $(stat -c %s "$dvf") / 512 ))
      samples=$(soxi -s "$wav")
      case $(basename "$wav") in hq_*) per=4080;; *) echo "mode of $wav"; exit 1;; esac
      [ "$samples" -eq $((blocks * per)) ] || { echo "length $wav: $samples for $blocks blocks"; exit 1; }
      count=$((count + 1))
    done
    [ "$count" -ge 4 ] || { echo "only $count files came back"; exit 1; }
    for bmp in "$out"/*.bmp; do
      [ -e "$bmp" ] || continue
      python3 "$(dirname "$0")/../../tests/bmp2png.py" "$bmp" "${bmp%.bmp}.png"
    done
    echo "$count WAV files of 8000 Hz 16-bit mono, lengths as their voice files"
    ;;
esac
