#!/usr/bin/env bash
# The real player program under wine, as a recipient meets it: self-playing
# files built from the player, a header and speech encoded with Vosker6 are
# started, their window found and closed from outside, their sound captured
# from a null sink of the sound server and compared with Orsundec's decoding
# plus the effect. Damaged files must open the dialog as well, show their
# times, and close cleanly.
#   tessio_sound_test.sh <wine-run> <selfplaying_tool.exe> <window_probe.exe> <Tessio.exe> <speech.raw>
#                        <screenshot dir> [<self-playing file saved by Pellori>]
set -Eeuo pipefail
# A command that fails where none should names itself: under WINEDEBUG=-all
# a Windows program that cannot start or crashes says nothing.
trap 'echo "tessio_sound_test: line $LINENO: \"$BASH_COMMAND\" failed with status $?" >&2' ERR
wine_run=$1 tool=$2 probe_exe=$3 tessio=$4 speech=$5 shots=$6 saved=${7:-}
# TESSIO_PART: "windows" (captions, damaged files, buttons), "sound" (the
# captured sound), or both when unset.
part=${TESSIO_PART:-all}

if ! pactl info >/dev/null 2>&1; then
  echo "tessio_sound_test: no sound server (scripts/lib.sh brindle_sound starts one)" >&2
  exit 1
fi
mkdir -p "$shots"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The player's dialog is looked at through Win32 from a helper in the same
# wine session (wine may put a dialog in a new X window while it runs, so X
# window ids are not to be kept). Its title is asked for at every look.
probe() { "$wine_run" "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
caption_now() { probe caption VOZ || true; }

# Waits until no player window is left from an earlier run.
no_window() {
  for _ in $(seq 100); do
    [ -z "$(caption_now)" ] && return
    sleep 0.2
  done
}

# Ends the player with Esc's command, waits for the program to end and sets
# closed_with to its exit code ("still running" when it had to be killed).
close_player() {
  local pid=$1
  for _ in 1 2 3; do
    probe cancel VOZ >/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break 2
      sleep 0.1
    done
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    closed_with="still running"
    return
  fi
  closed_with=0
  wait "$pid" || closed_with=$?
}

# Waits until the caption matches the pattern (or the deadline in seconds
# passes) and echoes the last caption seen. With "end" as the pattern: until
# the elapsed time has reached a total above zero.
wait_caption() {
  local pattern=$1 seconds=$2 caption="" end=$((SECONDS + $2))
  while :; do
    caption=$(caption_now)
    if [ "$pattern" = end ]; then
      [[ "$caption" =~ ^VOZ\ \[(.*)\]-\[(.*)\]$ ]] && [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ] &&
        [ "${BASH_REMATCH[2]}" != 00:00:00 ] && break
    else
      [[ "$caption" =~ $pattern ]] && break
    fi
    [ "$SECONDS" -ge "$end" ] && break
    sleep 0.2
  done
  echo "$caption"
}

# play <file> <wait pattern> <caption pattern> <name>: starts the file, waits
# for its dialog and for the caption, checks it, takes a screenshot and
# closes the player from outside.
play() {
  local file=$1 until=$2 pattern=$3 name=$4
  no_window
  (cd "$work" && exec "$wine_run" "$file") &
  local pid=$!
  if ! probe wait VOZ 60 >/dev/null; then
    fail "$name: no window"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return
  fi
  local caption
  caption=$(wait_caption "$until" 60)
  echo "$name: $caption"
  [[ "$caption" =~ $pattern ]] || fail "$name: caption '$caption' does not match '$pattern'"
  if [ -n "${capture_file:-}" ]; then
    # The time shows the last block once it is queued: the player stays
    # open until the capture has run on by its last buffers.
    local from
    from=$(stat -c %s "$capture_file")
    for _ in $(seq 100); do
      [ "$(stat -c %s "$capture_file")" -ge $((from + capture_tail)) ] && break
      sleep 0.1
    done
  fi
  import -window root -crop 400x200+440+412 +repage "$shots/tessio-$name.png" 2>/dev/null || true
  close_player "$pid"
  [ "$closed_with" = 0 ] || fail "$name: ended with '$closed_with'"
}

# The sound goes to a null sink of the test's own in the player's format
# (8 kHz, mono, 16 bits), so that the sound server converts nothing and its
# monitor gives back the very samples the player wrote.
sound_sink=""
sound_module=""
own_sink() {
  sound_sink="tessio_null_$$"
  sound_module=$(pactl load-module module-null-sink sink_name="$sound_sink" \
    format=s16le rate=8000 channels=1 norewinds=1 sink_properties=device.description=Tessio_test)
}
pieces="$(dirname "$0")/../../tests/harness/capture_pieces.py"
# The player stops once its last buffer comes back done; wine tells of that
# while the sound server may still hold the buffer's last milliseconds.
stop_slack_ms=20
drop_sink() {
  [ -n "$sound_module" ] && pactl unload-module "$sound_module" 2>/dev/null || true
  sound_module=""
}
trap 'drop_sink; cleanup' EXIT

# sounds_as <file.exe> <name> <buffer samples> [<effect> <slider> ...]: plays
# the file to its end while its sink is captured, and judges the capture
# against $work/<name>.want.raw: every 10 ms piece found byte for byte and in
# order, a gap forgiven only where the sound server ran dry or the capture
# lost time (tests/harness/capture_pieces.py); then, for each pair of effect
# and slider given, the sound of the same blocks with that effect instead
# must not be found.
sounds_as() {
  local exe=$1 name=$2 samples=$3
  shift 3
  local capture="$work/$name.capture.raw" seen="$work/$name.seen.json"
  python3 "$pieces" record "$sound_sink.monitor" 8000 1 "$capture" "$seen" &
  local recorder=$!
  pids+=($recorder)
  # The capture runs once its first bytes (the sink's silence) are in.
  for _ in $(seq 300); do [ -s "$capture" ] && break; sleep 0.1; done
  # Two buffers of 16-bit samples after the end is shown.
  PULSE_SINK=$sound_sink capture_file="$capture" capture_tail=$((samples * 4)) \
    play "$exe" end '^VOZ \[00:00:0[34]\]-\[00:00:0[34]\]$' "$name"
  kill "$recorder" 2>/dev/null || true
  wait "$recorder" 2>/dev/null || true
  if ! python3 "$pieces" judge "$work/$name.want.raw" "$capture" "$seen" "$stop_slack_ms"; then
    fail "$name: the captured sound is not the expected one"
    return
  fi
  while [ $# -ge 2 ]; do
    "$wine_run" "$tool" expect "$exe" "$work/$name.other.raw" "$1" "$2" >/dev/null
    echo "$name against effect $1 with slider $2:"
    if python3 "$pieces" judge "$work/$name.other.raw" "$capture" "$seen" "$stop_slack_ms"; then
      fail "$name: the capture also matches effect $1 with slider $2"
    fi
    shift 2
  done
}

[ "$part" = windows ] || own_sink

# Sound: one file without an effect, one with the hall reverb; each must not
# sound like the other's effect, nor like its own effect at another level.
for row in "0 0 0 5120 sp-plain 3 27" "1 3 27 4080 hq-hall 0 0 3 100"; do
  read -r mode effect slider samples name others <<<"$row"
  "$wine_run" "$tool" build "$tessio" "$speech" "$work/$name.exe" "$mode" "$effect" "$slider" 4 \
    "$work/$name.want.raw"
  # shellcheck disable=SC2086  # the pairs of effect and slider
  [ "$part" = windows ] || sounds_as "$work/$name.exe" "$name" "$samples" $others
done

# A recording saved by the voice mail program as a self-playing file (SP,
# the hall reverb), played by this player.
if [ -n "$saved" ] && [ "$part" != windows ]; then
  cp "$saved" "$work/pellori.exe"
  "$wine_run" "$tool" expect "$work/pellori.exe" "$work/pellori.want.raw"
  sounds_as "$work/pellori.exe" pellori 5120 0 0
fi
drop_sink

if [ "$part" = sound ]; then
  [ "$failures" -eq 0 ] || { echo "tessio_sound_test: $failures failure(s)" >&2; exit 1; }
  echo "tessio_sound_test: all passed"
  exit 0
fi

# Damaged and odd files: the dialog opens, shows the times and closes.
cp "$tessio" "$work/alone.exe"
{ cat "$tessio"; printf 'VELTO'; } > "$work/short.exe"
blocks="$work/sp-plain.exe"
tail -c +98317 "$blocks" > "$work/blocks.bin"
{ cat "$tessio"; printf 'WRONGMAG\000\036\000\000'; cat "$work/blocks.bin"; } > "$work/magic.exe"
{ cat "$tessio"; printf 'VELTODF\000\007\036\000\000'; cat "$work/blocks.bin"; } > "$work/mode7.exe"
{ cat "$tessio"; printf 'VELTODF\000\000\036\310\377'; cat "$work/blocks.bin"; } > "$work/ranges.exe"
{ cat "$tessio"; printf 'VELTODF\000\000\036\000\000'; head -c 700 "$work/blocks.bin"; } > "$work/partial.exe"
nblocks=$(( $(stat -c %s "$work/blocks.bin") / 512 ))
# SP blocks in a file that claims mode 7 are timed at 0.28 s a block.
mode7_total=$(printf '%02d' $(( (nblocks * 28 + 50) / 100 )))
play "$work/alone.exe" '^VOZ \[00:00:00\]-\[00:00:00\]$' '^VOZ \[00:00:00\]-\[00:00:00\]$' alone
play "$work/short.exe" '^VOZ \[00:00:00\]-\[00:00:00\]$' '^VOZ \[00:00:00\]-\[00:00:00\]$' short
play "$work/magic.exe" '^VOZ \[00:00:0[0-9]\]-\[00:00:04\]$' '^VOZ \[00:00:0[0-9]\]-\[00:00:04\]$' magic
mode7_pattern="^VOZ \\[00:00:0[0-9]\\]-\\[00:00:$mode7_total\\]\$"
play "$work/mode7.exe" "$mode7_pattern" "$mode7_pattern" mode7
play "$work/ranges.exe" '^VOZ \[00:00:0[0-9]\]-\[00:00:04\]$' '^VOZ \[00:00:0[0-9]\]-\[00:00:04\]$' ranges
play "$work/partial.exe" end '^VOZ \[00:00:01\]-\[00:00:01\]$' partial

# face_pixels <name>: takes a picture of the player's dialog into
# $shots/tessio-<name>.png and counts its pixels of the playing face's
# bright green (the play face's green is darker).
face_pixels() {
  local left top width height
  read -r left top width height <<<"$(probe rect VOZ)"
  import -window root -crop "${width}x${height}+${left}+${top}" +repage "$shots/tessio-$1.png" 2>/dev/null || true
  convert "$shots/tessio-$1.png" -format %c histogram:info:- 2>/dev/null |
    awk '/#00FF00/ { n += $1 } END { print n + 0 }'
}

# The buttons, pressed in the dialog: stop holds the position, stop while
# stopped rewinds, play plays on to the end. First the keyboard: the focus
# rests on the title (id -1), where Space presses nothing, so the playback
# goes on; the play button shows its playing face.
no_window
(cd "$work" && exec "$wine_run" "$work/sp-plain.exe") &
pid=$!
if ! probe wait VOZ 60 >/dev/null; then
  fail "buttons: no window"
  kill "$pid" 2>/dev/null || true
else
  focus=$(probe focus VOZ || true)
  [ "$focus" = -1 ] || fail "buttons: the focus is on '$focus' at the start, not on the title"
  probe key VOZ 32 >/dev/null  # Space
  # Any stop before the last block would hold the time short of the total.
  ended=$(wait_caption end 30)
  [ "$ended" = "VOZ [00:00:04]-[00:00:04]" ] || fail "buttons: Space stopped the playback at '$ended'"
  for _ in $(seq 100); do [ "$(probe enabled VOZ 1019)" = 1 ] && break; sleep 0.1; done
  probe press VOZ 1019 >/dev/null  # play, from the start
  wait_caption '^VOZ \[00:00:0[1-3]\]' 30 >/dev/null
  [ "$(face_pixels playing)" -gt 0 ] || fail "buttons: the play button does not show its playing face"
  probe press VOZ 1020 >/dev/null  # stop
  # The press is sent, so the stop is done when it returns.
  stopped=$(caption_now)
  # That the time stands still is the thing looked at, so this is a watch,
  # not a wait for a change: the clock shows whole seconds and moves as
  # blocks are fed, so a second and a block of play would move it.
  sleep 1.3
  later=$(caption_now)
  [ "$(face_pixels stopped)" -eq 0 ] || fail "buttons: the play button keeps its playing face after stop"
  [ "$later" = "$stopped" ] || fail "buttons: the time runs on after stop: '$stopped', then '$later'"
  [[ "$stopped" =~ ^VOZ\ \[00:00:0[0-3]\]-\[00:00:04\]$ ]] || fail "buttons: '$stopped' after stop"
  probe press VOZ 1020 >/dev/null  # stop again: back to the start
  rewound=$(wait_caption '^VOZ \[00:00:00\]-\[00:00:04\]$' 10)
  [ "$rewound" = "VOZ [00:00:00]-[00:00:04]" ] || fail "buttons: '$rewound' after rewinding"
  probe press VOZ 1019 >/dev/null  # play
  ended=$(wait_caption end 30)
  [ "$ended" = "VOZ [00:00:04]-[00:00:04]" ] || fail "buttons: '$ended' after playing again"
  echo "buttons: $stopped, $rewound, $ended"
  close_player "$pid"
  [ "$closed_with" = 0 ] || fail "buttons: ended with '$closed_with'"
fi

if [ "$failures" -ne 0 ]; then
  echo "tessio_sound_test: $failures failure(s)" >&2
  exit 1
fi
echo "tessio_sound_test: all passed"
