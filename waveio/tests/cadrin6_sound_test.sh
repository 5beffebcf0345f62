#!/usr/bin/env bash
# Runs Cadrin6's sound tests against the sound server's null sink: first the
# playback tests while parec captures the sink's monitor, then the recording
# tests while paplay feeds speech into the sink, whose monitor is the
# default recording source.
#   cadrin6_sound_test.sh <wine-run> <test.exe> <speech.raw>
set -euo pipefail
wine_run=$1 test_exe=$2 speech=$3

if ! pactl info >/dev/null 2>&1; then
  echo "cadrin6_sound_test: no sound server (scripts/lib.sh brindle_sound starts one)" >&2
  exit 1
fi
sink=$(pactl get-default-sink)
pactl set-default-source "$sink.monitor"

work=$(mktemp -d)
pids=()
module=""
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -z "$module" ] || pactl unload-module "$module" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

sox -t raw -r 8000 -e signed-integer -b 16 -c 1 "$speech" "$work/speech.wav"

status=0
# Playback goes to a null sink of its own in the library's format (8 kHz,
# mono, 16 bits): the sound server converts nothing, and the capture holds
# the very samples played.
own="cadrin6_null_$$"
module=$(pactl load-module module-null-sink sink_name="$own" format=s16le rate=8000 channels=1)
parec -d "$own.monitor" --format=s16le --rate=8000 --channels=1 --latency-msec=20 \
  > "$work/capture.raw" &
pids+=($!)
# The capture runs once its first bytes (the sink's silence) are in.
for _ in $(seq 300); do [ -s "$work/capture.raw" ] && break; sleep 0.1; done
PULSE_SINK=$own CADRIN6_CAPTURE="$work/capture.raw" "$wine_run" "$test_exe" --gtest_filter='Playback.*' || status=1
kill "${pids[@]}" 2>/dev/null || true
pids=()
pactl unload-module "$module" 2>/dev/null || true
module=""

(
  trap 'kill $player 2>/dev/null; exit 0' TERM
  while true; do
    paplay -d "$sink" "$work/speech.wav" &
    player=$!
    wait $player
  done
) &
pids+=($!)
# The speech is being fed once its stream is on the sink.
for _ in $(seq 300); do [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break; sleep 0.1; done
CADRIN6_SPEECH_FED=1 "$wine_run" "$test_exe" --gtest_filter='Recording.*' || status=1
exit $status
