#!/bin/sh
# A player folder whose device folders hold names a FAT volume cannot: made
# on the Linux side, where any byte but '/' and NUL may be in a name. Beside
# the player, outside it, a file that such names could reach.
set -eu
root=$1
rm -rf "$root"
mkdir -p "$root/player"
for f in A B C D MUSIC DATA; do mkdir -p "$root/player/$f"; done
echo outside > "$root/x.mp3"
music="$root/player/MUSIC"
for name in 'NUL' 'COM1' 'con.mp3' 'LPT1 .mp3' '..\..\x.mp3' 'a:b.mp3' 'a\b.mp3' 'what?.mp3' \
            'star*.mp3' 'q"uote.mp3' '<x>.mp3' 'pipe|.mp3' 'trail.' 'trail ' "$(printf 'ctl\001.mp3')"; do
  echo hostile > "$music/$name"
done
echo good > "$music/ok.mp3"
