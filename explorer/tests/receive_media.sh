#!/usr/bin/env bash
# The player's side of the receiving test, made and checked on the host:
#   receive_media.sh make <bin>    real MP3 files (sox, lame) and binary files in
#                                  <bin>/receive-player/MUSIC
#   receive_media.sh check <bin>   every "name pc" pair in <bin>/receive-got.txt has the
#                                  same SHA-256 as the player's original and on the PC
set -euo pipefail
mode=$1 bin=$2
player="$bin/receive-player"
case $mode in
  make)
    rm -rf "$player" "$bin/receive-got.txt"
    for f in A B C D MUSIC DATA; do mkdir -p "$player/$f"; done
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    sox -n -r 44100 -c 2 "$tmp/tone.wav" synth 2 sine 440 vol 0.5
    sox -n -r 22050 -c 1 "$tmp/sweep.wav" synth 1.5 sine 200-2000 vol 0.5
    lame --quiet -b 128 "$tmp/tone.wav" "$player/MUSIC/tone.mp3"
    lame --quiet -V 4 "$tmp/sweep.wav" "$player/MUSIC/表ソ.mp3"
    head -c 300001 /dev/urandom > "$player/MUSIC/random.bin"
    head -c 2000000 /dev/urandom > "$player/MUSIC/big.bin"
    # The originals, kept apart: the test formats the player at its end.
    rm -rf "$bin/receive-originals"
    cp -r "$player/MUSIC" "$bin/receive-originals"
    ;;
  check)
    list="$bin/receive-got.txt"
    test -s "$list" || { echo "no files were recorded as received"; exit 1; }
    count=0
    while read -r dev pc; do
      a=$(sha256sum < "$bin/receive-originals/$dev" | cut -d' ' -f1)
      b=$(sha256sum < "$bin/$pc" | cut -d' ' -f1)
      if [ "$a" != "$b" ]; then echo "differs: $dev -> $pc"; exit 1; fi
      case $pc in *.mp3) mpg123 -q -t "$bin/$pc" 2>/dev/null || { echo "not decodable: $pc"; exit 1; };; esac
      count=$((count + 1))
    done < "$list"
    # No fetch left a partial file behind.
    if ls "$bin/receive-pc" | grep -q '\.part$'; then echo "partial file left"; exit 1; fi
    echo "$count files equal on both sides"
    ;;
esac
