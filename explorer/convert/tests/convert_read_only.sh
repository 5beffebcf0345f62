#!/usr/bin/env bash
# The read-only targets of the conversions by hand, made and checked on the
# host, where the user made them read-only:
#   convert_read_only.sh make <bin>    <bin>/convert-read-only: a.wav and b.wav (8000 Hz
#                                      16-bit mono), a.dvf (15,360 bytes); a.dvf and b.wav
#                                      made read-only (mode 444), copies of them kept apart
#   convert_read_only.sh check <bin>   a.dvf and b.wav as they were, byte for byte and mode
#                                      444; b.dvf made from b.wav; no temporary left
set -euo pipefail
mode=$1 bin=$2
out="$bin/convert-read-only" orig="$bin/convert-read-only-orig"
case $mode in
  make)
    rm -rf "$out" "$orig"
    mkdir -p "$out" "$orig"
    sox -n -r 8000 -b 16 -c 1 "$out/a.wav" synth 3 sine 300-900 vol 0.5
    sox -n -r 8000 -b 16 -c 1 "$out/b.wav" synth 1 sine 440 vol 0.5
    head -c 15360 /dev/urandom > "$out/a.dvf"
    chmod 444 "$out/a.dvf" "$out/b.wav"
    cp -p "$out/a.dvf" "$out/b.wav" "$orig/"
    ;;
  check)
    for f in a.dvf b.wav; do
      cmp "$orig/$f" "$out/$f" || { echo "$f was changed"; exit 1; }
      [ "$(stat -c %a "$out/$f")" = 444 ] || { echo "$f: mode $(stat -c %a "$out/$f")"; exit 1; }
    done
    [ "$(stat -c %s "$out/b.wav")" = 16044 ] || { echo "b.wav is not the 16,044-byte file"; exit 1; }
    size=$(stat -c %s "$out/b.dvf")
    [ "$size" -gt 0 ] && [ $((size % 512)) -eq 0 ] || { echo "b.dvf: $size bytes"; exit 1; }
    left=$(find "$out" -name '~*')
    [ -z "$left" ] || { echo "temporaries left: $left"; exit 1; }
    echo "a.dvf and b.wav kept byte for byte with mode 444"
    ;;
esac
