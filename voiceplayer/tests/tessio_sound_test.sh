#!/usr/bin/env bash
# The real player program under wine, as a recipient meets it: self-playing
# files built from the player, a header and speech encoded with Vosker6 are
# started, their window found and closed from outside, their sound captured
# from the sound server's null sink and compared with Orsundec's decoding
# plus the effect. Damaged files must open the dialog as well, show their
# times, and close cleanly.
#   tessio_sound_test.sh <wine-run> <selfplaying_tool.exe> <Tessio.exe> <speech.raw> <screenshot dir>
set -euo pipefail
wine_run=$1 tool=$2 tessio=$3 speech=$4 shots=$5

if ! pactl info >/dev/null 2>&1; then
  echo "tessio_sound_test: no sound server (scripts/lib.sh brindle_sound starts one)" >&2
  exit 1
fi
sink=$(pactl get-default-sink)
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

# Waits until no player window is left from an earlier run.
no_window() {
  for _ in $(seq 100); do
    [ -z "$(xdotool search --name '^VOZ' 2>/dev/null || true)" ] && return
    sleep 0.1
  done
}

# Wine may replace the X window behind the player's dialog while it runs,
# so every look at the window asks for it again by its title.
live_window() {
  local w
  for w in $(xdotool search --name '^VOZ' 2>/dev/null || true); do
    xdotool getwindowname "$w" >/dev/null 2>&1 && { echo "$w"; return 0; }
  done
  return 0
}
caption_now() {
  local w
  w=$(live_window)
  [ -n "$w" ] && xdotool getwindowname "$w" 2>/dev/null || true
}

# Waits for the player's window and echoes its id.
find_window() {
  local w=""
  for _ in $(seq 300); do
    w=$(xdotool search --name '^VOZ' 2>/dev/null | head -1 || true)
    [ -n "$w" ] && break
    sleep 0.1
  done
  echo "$w"
}

# Presses Esc in the window, or clicks its close box when Esc did not
# reach it, and waits for the program to end; sets closed_with to its exit
# code.
close_player() {
  local w=$1 pid=$2
  w=$(live_window); [ -n "$w" ] || w=$1
  xdotool windowfocus "$w" 2>/dev/null || true
  xdotool key --window "$w" Escape 2>/dev/null || true
  for _ in $(seq 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    local X=0 Y=0 WIDTH=0 HEIGHT=0 SCREEN=0 WINDOW=0
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
    xdotool mousemove --sync $((X + WIDTH - 12)) $((Y + 9)) click 1 2>/dev/null || true
    for _ in $(seq 30); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    closed_with="still running"
    return
  fi
  closed_with=0
  wait "$pid" || closed_with=$?
}

# play <file> <seconds to wait> <caption pattern> <name>: starts the file,
# checks the caption after the wait, takes a screenshot and closes it.
play() {
  local file=$1 wait_s=$2 pattern=$3 name=$4
  no_window
  (cd "$work" && exec "$wine_run" "$file") &
  local pid=$!
  local w
  w=$(find_window)
  if [ -z "$w" ]; then
    fail "$name: no window"
    kill "$pid" 2>/dev/null || true
    return
  fi
  sleep "$wait_s"
  local caption
  caption=$(caption_now)
  if [ -z "$caption" ] && [ -z "${again:-}" ]; then
    # The window went away under us; seen on a loaded machine when a key
    # meant for the window before reached this one. Once more.
    echo "$name: the window went away; once more"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    again=1 play "$@"
    return
  fi
  echo "$name: $caption"
  [[ "$caption" =~ $pattern ]] || fail "$name: caption '$caption' does not match '$pattern'"
  import -window root -crop 400x200+440+412 +repage "$shots/tessio-$name.png" 2>/dev/null || true
  close_player "$w" "$pid"
  [ "$closed_with" = 0 ] || fail "$name: ended with '$closed_with'"
}

# Sound: one file without an effect, one with the hall reverb.
for row in "0 0 0 5120 sp-plain" "1 3 27 4080 hq-hall"; do
  read -r mode effect slider samples name <<<"$row"
  "$wine_run" "$tool" build "$tessio" "$speech" "$work/$name.exe" "$mode" "$effect" "$slider" 4 \
    "$work/$name.want.raw"
  best=0
  for attempt in 1 2 3; do
    # The sound server runs in real time on a shared machine: a capture
    # with a gap is played once more before it counts as failed.
    parec -d "$sink.monitor" --format=s16le --rate=8000 --channels=1 --latency-msec=20 \
      > "$work/$name.capture.raw" &
    pids+=($!)
    sleep 0.3
    play "$work/$name.exe" 5 '^VOZ \[00:00:0[0-9]\]-\[00:00:0[34]\]$' "$name"
    kill "${pids[@]}" 2>/dev/null || true
    wait "${pids[@]}" 2>/dev/null || true
    pids=()
    if "$wine_run" "$tool" compare "$work/$name.want.raw" "$work/$name.capture.raw" "$samples"; then
      best=1
      break
    fi
  done
  [ "$best" = 1 ] || fail "$name: the captured sound is not the expected one"
done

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
play "$work/alone.exe" 1 '^VOZ \[00:00:00\]-\[00:00:00\]$' alone
play "$work/short.exe" 1 '^VOZ \[00:00:00\]-\[00:00:00\]$' short
play "$work/magic.exe" 1 '^VOZ \[00:00:0[0-9]\]-\[00:00:04\]$' magic
play "$work/mode7.exe" 1 "^VOZ \\[00:00:0[0-9]\\]-\\[00:00:$mode7_total\\]\$" mode7
play "$work/ranges.exe" 1 '^VOZ \[00:00:0[0-9]\]-\[00:00:04\]$' ranges
play "$work/partial.exe" 2 '^VOZ \[00:00:01\]-\[00:00:01\]$' partial

# The buttons, clicked where they are drawn: stop holds the position, stop
# while stopped rewinds, play plays on to the end.
click() {  # click <window> <x> <y>, relative to the window's corner
  local X=0 Y=0 WIDTH=0 HEIGHT=0 SCREEN=0 WINDOW=0 w
  w=$(live_window); [ -n "$w" ] || w=$1
  eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
  xdotool mousemove --sync $((X + $2)) $((Y + $3)) click 1 || true
}
no_window
(cd "$work" && exec "$wine_run" "$work/sp-plain.exe") &
pid=$!
w=$(find_window)
if [ -z "$w" ]; then
  fail "buttons: no window"
else
  sleep 1.5
  click "$w" 66 39  # stop
  sleep 0.7
  stopped=$(caption_now)
  sleep 1
  [ "$(caption_now)" = "$stopped" ] || fail "buttons: the time runs on after stop"
  [[ "$stopped" =~ ^VOZ\ \[00:00:0[0-3]\]-\[00:00:04\]$ ]] || fail "buttons: '$stopped' after stop"
  click "$w" 66 39  # stop again: back to the start
  sleep 0.5
  rewound=$(caption_now)
  [ "$rewound" = "VOZ [00:00:00]-[00:00:04]" ] || fail "buttons: '$rewound' after rewinding"
  click "$w" 28 39  # play
  sleep 5.5
  ended=$(caption_now)
  [ "$ended" = "VOZ [00:00:04]-[00:00:04]" ] || fail "buttons: '$ended' after playing again"
  echo "buttons: $stopped, $rewound, $ended"
  close_player "$w" "$pid"
  [ "$closed_with" = 0 ] || fail "buttons: ended with '$closed_with'"
fi

if [ "$failures" -ne 0 ]; then
  echo "tessio_sound_test: $failures failure(s)" >&2
  exit 1
fi
echo "tessio_sound_test: all passed"
