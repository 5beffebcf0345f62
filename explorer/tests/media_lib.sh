# What the media scripts of the sending and receiving tests share; sourced.

# music_mp3s DIR: two real MP3 files made by sox and lame in DIR: tone.mp3
# (2 s of 440 Hz, stereo, 128 kbit/s) and chirp.mp3 (a 1.5 s sweep, mono,
# variable bit rate).
music_mp3s() {
  local out=$1 tmp
  tmp=$(mktemp -d)
  sox -n -r 44100 -c 2 "$tmp/tone.wav" synth 2 sine 440 vol 0.5
  sox -n -r 22050 -c 1 "$tmp/chirp.wav" synth 1.5 sine 200-2000 vol 0.5
  lame --quiet -b 128 "$tmp/tone.wav" "$out/tone.mp3"
  lame --quiet -V 4 "$tmp/chirp.wav" "$out/chirp.mp3"
  rm -rf "$tmp"
}

# same_pairs LIST FROM TO: every line "a b" of LIST names a file a below
# FROM and its copy b below TO; each pair has the same SHA-256, and a copy
# named .mp3 is decoded whole by mpg123. Prints how many pairs there were.
same_pairs() {
  local list=$1 from=$2 to=$3 count=0 a b
  test -s "$list" || { echo "no files were recorded in $list"; return 1; }
  while read -r a b; do
    [ -f "$from/$a" ] && [ -f "$to/$b" ] || { echo "missing: $a -> $b"; return 1; }
    if [ "$(sha256sum < "$from/$a" | cut -d' ' -f1)" != "$(sha256sum < "$to/$b" | cut -d' ' -f1)" ]; then
      echo "differs: $a -> $b"
      return 1
    fi
    case $b in *.mp3|*.MP3) mpg123 -q -t "$to/$b" 2>/dev/null || { echo "not decodable: $b"; return 1; };; esac
    count=$((count + 1))
  done < "$list"
  echo "$count files equal on both sides"
}
