#!/usr/bin/env bash
# The player's side of the receiving test, made and checked on the host:
#   receive_media.sh make <bin>    real MP3 files (sox, lame) and binary files in
#                                  <bin>/receive-player/MUSIC
#   receive_media.sh check <bin>   every "name pc" pair in <bin>/receive-got.txt has the
#                                  same SHA-256 as the player's original and on the PC
set -euo pipefail
. "$(dirname "$0")/../../tests/media_lib.sh"
mode=$1 bin=$2
player="$bin/receive-player"
case $mode in
  make)
    rm -rf "$player" "$bin/receive-got.txt"
    for f in A B C D MUSIC DATA; do mkdir -p "$player/$f"; done
    music_mp3s "$player/MUSIC"
    mv "$player/MUSIC/chirp.mp3" "$player/MUSIC/表ソ.mp3"
    head -c 300001 /dev/urandom > "$player/MUSIC/random.bin"
    head -c 2000000 /dev/urandom > "$player/MUSIC/big.bin"
    # The originals, kept apart: the test formats the player at its end.
    rm -rf "$bin/receive-originals"
    cp -r "$player/MUSIC" "$bin/receive-originals"
    ;;
  check)
    # No fetch left a temporary behind.
    left=$(find "$bin/receive-pc" -name '~*.tmp' -o -name '*.part' -o -name 'pvx*.tmp')
    if [ -n "$left" ]; then echo "temporaries left: $left"; exit 1; fi
    same_pairs "$bin/receive-got.txt" "$bin/receive-originals" "$bin"
    ;;
esac
