#!/bin/sh
# Decodes the capture of control transfers that the driver test writes with
# tshark, an independent USB decoder, and compares the setup packets with
# what the player's interface fixes: the descriptor reads and the selection
# at start, then the five vendor requests (host to device, vendor type,
# recipient endpoint, no data stage).
# usage: check_capture.sh <capture.pcap> <expected.txt>
set -eu
capture=$1
expected=$2
if ! command -v tshark >/dev/null 2>&1; then
  echo "tshark is not installed (scripts/setup installs it)" >&2
  exit 1
fi
actual=$(tshark -r "$capture" -T fields -E separator=, \
  -e usb.bmRequestType -e usb.setup.bRequest -e usb.setup.wValue -e usb.setup.wIndex \
  -e usb.setup.wLength -e usb.bDescriptorType -e usb.DescriptorIndex -e usb.LanguageId \
  2>/dev/null)
if [ "$actual" != "$(grep -v '^#' "$expected")" ]; then
  echo "setup packets decoded by tshark differ from the expected ones:" >&2
  printf '%s\n' "$actual" > "$capture.decoded"
  grep -v '^#' "$expected" | diff -u - "$capture.decoded" >&2 || true
  exit 1
fi
echo "$(printf '%s\n' "$actual" | wc -l) setup packets as expected"
