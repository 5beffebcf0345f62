#!/usr/bin/env bash
# The tests' desktop, and the explorer that serves it, outlive the programs
# that come and go: wine closes a desktop one second after its last program
# ends, and a program started while its explorer closed and the next one
# started could, on a loaded machine, make no window at all.
#   desktop_kept_test.sh <wine-run>
# Runs alone, so that no other test's program holds the desktop meanwhile.
set -euo pipefail
wine_run=$1

# The explorer processes serving this prefix's desktop.
explorers() {
  local pid
  for pid in $(pgrep -f 'explorer.exe /desktop' || true); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      echo "$pid"
    fi
  done
}

# A program that ends: the desktop's explorer runs from then on, if not before.
"$wine_run" cmd /c exit </dev/null >/dev/null 2>&1
before=$(explorers)
if [ -z "$before" ]; then
  echo "FAIL: no explorer serves the desktop of $WINEPREFIX" >&2
  exit 1
fi
# Well past the second after which wine would have closed the desktop; an
# explorer closing on a loaded machine may take longer, which can only let
# this test pass, never fail it.
sleep 3
after=$(explorers)
if [ "$after" != "$before" ]; then
  echo "FAIL: the desktop's explorer changed after the last program ended: was '$before', now '$after'" >&2
  exit 1
fi
echo "the desktop's explorer ($before) outlived the program"
