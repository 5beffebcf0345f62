#!/bin/sh
# Runs the full-disk case of a test program with PELLORI_SMALL_DISK naming a
# 32 KB folder of its own: a tmpfs mounted in a private user and mount
# namespace, so that no privileges are needed and nothing outside sees it.
# Exits 77 (skipped) where the machine allows no such namespace.
set -u
program=$1
filter=$2
disk=$(mktemp -d "${TMPDIR:-/tmp}/pellori-small-disk.XXXXXX") || exit 1
trap 'rmdir "$disk" 2>/dev/null' EXIT
if ! unshare -Urm sh -c "mount -t tmpfs -o size=32k tmpfs '$disk'" 2>/dev/null; then
  echo "no user namespaces here: the full-disk case is skipped"
  exit 77
fi
unshare -Urm sh -c "mount -t tmpfs -o size=32k tmpfs '$disk' && PELLORI_SMALL_DISK='$disk' exec '$program' --gtest_filter='$filter'"
