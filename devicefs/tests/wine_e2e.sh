#!/usr/bin/env bash
# Ostrel and Parvex end to end under wine: makes real MP3s (espeak-ng, sox,
# lame) under a plain name and two Japanese ones, runs the wine test program
# on them, and compares what went to the player and came back byte for byte.
#
#   wine_e2e.sh <wine-run> <ostrel_wine_test.exe> <work folder>
set -euo pipefail
run=$1 exe=$2 work=$3

rm -rf "$work"
mkdir -p "$work/pc"
espeak-ng -w "$work/speech.wav" "The Brindle plays this file from its music folder." 2>/dev/null
sox "$work/speech.wav" -r 44100 -c 2 "$work/speech44.wav" pad 0.2 0.3
names=("Brindle test.mp3" "ソフト表.mp3" "アルバム.mp3")
lame --quiet -b 128 "$work/speech44.wav" "$work/pc/${names[0]}"
cp "$work/pc/${names[0]}" "$work/pc/${names[1]}"
lame --quiet -b 96 "$work/speech44.wav" "$work/pc/${names[2]}"

BRINDLE_E2E_DIR="$work" "$run" --gtest "$exe"

status=0
player="$work/player-SendsAndFetchesRealMp3sUnderJapaneseNames"
for n in "${names[@]}"; do
  want=$(sha256sum < "$work/pc/$n")
  for copy in "$player/MUSIC/$n" "$work/pc/back/$n"; do
    if [ ! -f "$copy" ] || [ "$(sha256sum < "$copy")" != "$want" ]; then
      echo "wine_e2e: $copy differs from $work/pc/$n" >&2
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "wine_e2e: ${#names[@]} MP3s identical after sending and fetching"
exit $status
