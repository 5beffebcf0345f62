#!/usr/bin/env bash
# The media of the transfer-list test, made and checked on the host:
#   translist_media.sh make <bin>    real MP3 files (lame), one with an ID3v1 tag by id3v2;
#                                    10,001 empty files t100000.txt ... t110000.txt in cut/
#   translist_media.sh check <bin>   the tags the editor wrote, read by id3v2; every
#                                    file still decoded by mpg123
#   translist_media.sh hand <bin>    the same for the tag typed into the real program's editor
#   translist_media.sh long <bin> [count]
#                                    a long play list: translist-long/pc/long.m3u naming
#                                    count (10,000) real MP3 files in albums of 100 under
#                                    translist-long/pc/music, hard links of six lame-made
#                                    ones; their MPEG details in translist-long/details.txt
#                                    ("<kind> <details>")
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
    mkdir "$media/cut"
    (cd "$media/cut" && printf 't%d.txt\n' $(seq 100000 110000) | xargs touch)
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
  long)
    count=${3:-10000}
    long="$bin/translist-long"
    rm -rf "$long"
    mkdir -p "$long/src" "$long/pc/music"
    cd "$long/src"
    sox -n -r 44100 -c 2 tone.wav synth 1 sine 440 sine 660 vol 0.5
    sox -n -r 44100 -c 2 sweep.wav synth 1 sine 300-3000 pinknoise tremolo 0.7 90 vol 0.7
    sox -n -r 22050 -c 1 mono.wav synth 1 sine 300 vol 0.5
    lame --quiet -b 128 tone.wav cbr.mp3
    lame --quiet -b 192 -m s tone.wav stereo.mp3
    lame --quiet -b 64 -m m mono.wav mono.mp3
    lame --quiet -V 4 sweep.wav vbr.mp3                   # a Xing header
    lame --quiet -V 4 -t sweep.wav bare.mp3               # variable without one: read whole
    lame --quiet -V 4 --add-id3v2 --pad-id3v2-size 20000 --tt Long sweep.wav id3.mp3
    rm -f ./*.wav
    printf '%s\n' "cbr 128Kbps, Joint Stereo" "stereo 192Kbps, Stereo" "mono 64Kbps, Mono" \
      "vbr VBR, Joint Stereo" "bare VBR, Joint Stereo" "id3 VBR, Joint Stereo" >"$long/details.txt"
    # The play list names them relative to its folder, in code page 932 (plain ASCII here).
    python3 - "$long" "$count" <<'PY'
import os, sys
long, count = sys.argv[1], int(sys.argv[2])
kinds = ["cbr", "stereo", "mono", "vbr", "bare", "id3"]
lines = []
for i in range(count):
    kind = kinds[i % len(kinds)]
    album = "%03d" % (i // 100)
    name = "%05d-%s.mp3" % (i, kind)
    os.makedirs(os.path.join(long, "pc", "music", album), exist_ok=True)
    os.link(os.path.join(long, "src", kind + ".mp3"), os.path.join(long, "pc", "music", album, name))
    lines.append("music\\" + album + "\\" + name)
with open(os.path.join(long, "pc", "long.m3u"), "w", newline="") as m3u:
    m3u.write("".join(line + "\r\n" for line in lines))
PY
    echo "$count files named by $long/pc/long.m3u"
    ;;
esac
