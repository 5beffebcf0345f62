#!/usr/bin/env bash
# The tag editor as a user meets it: the explorer's forms run in the test
# program, the real dialog is found by its title and typed into and clicked
# with xdotool, and the MP3 file is checked on this side with id3v2, cmp and
# mpg123 after each round.
#   translist_by_hand.sh <wine-run> <dovrel_translist_test.exe> <bin>
set -euo pipefail
wine_run=$1 exe=$2 bin=$3
media="$bin/translist-media"
file="$bin/translist-hand-pc/tags/byhand.mp3"
log=$(mktemp)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -f "$log"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

editor() {  # the dialog's window, looked up afresh each time
  timeout 5 xdotool search --name '^ID3 Tag ' 2>/dev/null | head -1 || true
}
wait_editor() {
  local w=""
  for _ in $(seq 600); do
    w=$(editor)
    [ -n "$w" ] && break
    w=""
    sleep 0.1
  done
  echo "$w"
}
wait_gone() {
  for _ in $(seq 300); do
    [ -z "$(editor)" ] && return 0
    sleep 0.1
  done
  return 1
}
keys() {  # keys <window> <key>...: to the focused dialog
  local w=$1
  shift
  timeout 5 xdotool windowfocus "$w" 2>/dev/null || true
  timeout 20 xdotool key --delay 60 "$@" || true
}
typed() {
  local w=$1
  shift
  timeout 5 xdotool windowfocus "$w" 2>/dev/null || true
  timeout 20 xdotool type --delay 40 "$*" || true
}

BRINDLE_TAG_BY_HAND=1 "$wine_run" "$exe" --gtest_filter='TagEditor.ByHand' >"$log" 2>&1 &
pid=$!

# Round one: a new title and artist, saved with Enter (the default button).
w=$(wait_editor)
if [ -z "$w" ]; then
  fail "no tag editor window"
  cat "$log" >&2
else
  sleep 0.5
  keys "$w" End shift+Home
  typed "$w" "Typed by hand"
  keys "$w" Tab End shift+Home
  typed "$w" "xdotool"
  sleep 0.3
  timeout 20 import -window "$w" "$bin/translist-tag-editor-by-hand.png" 2>/dev/null || true
  keys "$w" Return
  wait_gone || fail "the dialog did not close after saving"
  listed=$(id3v2 -l "$file" 2>&1 || true)
  for want in "Title  : Typed by hand" "Artist: xdotool" "Album  : Fixtures" "Track: 7" "Genre: Synthpop (147)"; do
    grep -qF "$want" <<<"$listed" || fail "after saving, no '$want' in: $listed"
  done
  [ "$(stat -c %s "$file")" = "$(stat -c %s "$media/tagged.mp3")" ] || fail "saving changed the file's size"
  mpg123 -q -t "$file" 2>/dev/null || fail "not decodable after saving"
fi

# Round two: Shift+Tab from the title reaches the remove button.
w=$(wait_editor)
if [ -z "$w" ]; then
  fail "no tag editor window for the second round"
else
  sleep 0.5
  keys "$w" shift+Tab space
  wait_gone || fail "the dialog did not close after removing"
  cmp -s "$file" "$media/song.mp3" || fail "after removing, the file is not the untagged audio"
  mpg123 -q -t "$file" 2>/dev/null || fail "not decodable after removing"
fi

status=0
wait "$pid" || status=$?
pid=""
[ "$status" = 0 ] || { cat "$log" >&2; fail "the test program ended with $status"; }
if [ "$failures" -gt 0 ]; then
  echo "translist_by_hand: $failures failures" >&2
  exit 1
fi
echo "tag editor driven by hand: saved and removed as expected"
