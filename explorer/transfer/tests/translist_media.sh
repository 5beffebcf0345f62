#!/usr/bin/env bash
# The media of the transfer-list test, made and checked on the host:
#   translist_media.sh make <bin>    real MP3 files (lame), one with an ID3v1 tag by id3v2
#   translist_media.sh check <bin>   the tags the editor wrote, read by id3v2; every
#                                    file still decoded by mpg123
#   translist_media.sh hand <bin>    the same for the tag typed into the real program's editor
set -euo pipefail
mode=$1 bin=$2
media="$bin/translist-media"
case $mode in
  make)
    rm -rf "$media"
    mkdir -p "$media"
    sox -n -r 44100 -c 2 "$media/tone.wav" synth 1 sine 440 sine 660 vol 0.5
    sox -n -r 22050 -c 1 "$media/mono.wav" synth 1 sine 300 vol 0.5
    lame --quiet -b 128 "$media/tone.wav" "$media/song.mp3"
    lame --quiet -b 64 -m m "$media/mono.wav" "$media/mono.mp3"
    cp "$media/song.mp3" "$media/tagged.mp3"
    id3v2 -1 -t Reference -a "Host Tool" -A Fixtures -y 2026 -c "made by id3v2" -T 7 -g 147 "$media/tagged.mp3"
    ;;
  check)
    tags="$bin/translist-pc/tags"
    listed=$(id3v2 -l "$tags/edited.mp3")
    for want in "Album  : Fixtures" "Year: 2026" "Genre: Synthpop (147)" "Track: 7"; do
      grep -qF "$want" <<<"$listed" || { echo "edited.mp3 lacks '$want':"; echo "$listed"; exit 1; }
    done
    # The title in code page 932, as the editor wrote it.
    title=$(tail -c 125 "$tags/edited.mp3" | head -c 30 | xxd -p)
    want=$(printf 'Edited \x95\x5c\x8e\xa6%19s' '' | xxd -p)
    [ "$title" = "$want" ] || { echo "title bytes $title, not $want"; exit 1; }
    cmp -s "$tags/removed.mp3" "$media/song.mp3" || { echo "removed.mp3 is not the untagged audio"; exit 1; }
    cmp -s "$tags/locked.mp3" "$media/tagged.mp3" || { echo "locked.mp3 changed"; exit 1; }
    for f in "$tags/edited.mp3" "$tags/removed.mp3" "$bin/translist-player/MUSIC/表示.mp3"; do
      mpg123 -q -t "$f" 2>/dev/null || { echo "not decodable: $f"; exit 1; }
    done
    echo "tags and audio as expected"
    ;;
  hand)
    hand="$bin/tag-by-hand"
    listed=$(id3v2 -l "$hand/saved.mp3")
    for want in "Album  : Fixtures" "Year: 1999" "Genre: Tango (113)" "Track: 7"; do
      grep -qF "$want" <<<"$listed" || { echo "saved.mp3 lacks '$want':"; echo "$listed"; exit 1; }
    done
    # Title and artist as typed, in code page 932: the title's last character
    # did not fit whole and was left out.
    got=$(tail -c 125 "$hand/saved.mp3" | head -c 60 | xxd -p | tr -d '\n')
    want=$(printf 'A\x95\x5c\x8e\xa6\x95\x5c\x8e\xa6\x95\x5c\x8e\xa6\x95\x5c\x8e\xa6\x95\x5c\x8e\xa6\x95\x5c\x8e\xa6\x95\x5c\x8e\xa6 \x8e\xe8\x93\xfc\x97\xcd%24s' '' |
           xxd -p | tr -d '\n')
    [ "$got" = "$want" ] || { echo "title and artist bytes $got, not $want"; exit 1; }
    cmp -s "$hand/pc/byhand.mp3" "$media/song.mp3" || { echo "byhand.mp3 is not the untagged audio"; exit 1; }
    for f in "$hand/saved.mp3" "$hand/pc/byhand.mp3"; do
      mpg123 -q -t "$f" 2>/dev/null || { echo "not decodable: $f"; exit 1; }
    done
    for bmp in "$hand/tag-editor.bmp" "$hand/transfer-list.bmp"; do
      python3 "$(dirname "$0")/../../tests/bmp2png.py" "$bmp" "${bmp%.bmp}.png"
    done
    echo "the tag typed by hand, and the audio, as expected"
    ;;
esac
