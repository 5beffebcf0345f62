#!/bin/bash
# The full-disk case of the writers under wine: a limit on the size of every
# file the test program writes, which the kernel enforces as a full disk
# would (the write fails with EFBIG; SIGXFSZ is ignored). Wine's own server,
# which keeps the prefix's registry, runs before and outside the limit.
#   full_disk.sh <bytes> <program> [args...]
# The sources bigger than the limit are made here on the host first, in
# ../tmp/full-disk beside the test's working folder.
set -euo pipefail
bytes=$1
shift
dir=../tmp/full-disk
rm -rf "$dir"
mkdir -p "$dir"
# Sizes chosen so that, at a limit of 16 KiB, the last bytes that do not fit
# are still in the C run-time's buffer when the file is closed: 9 s make 33
# voice blocks of SHQ (16,896 bytes), and 4 blocks' worth of samples (8960)
# make a voice file whose WAV file is 17,964 bytes.
sox -n -r 8000 -b 16 -c 1 "$dir/long.wav" synth 9 sine 440
sox -n -r 8000 -b 16 -c 1 "$dir/short.wav" synth 1.12 sine 440
# A server started here must not be the test program's (it would write the
# registry under the limit), and must not hold the test's output open.
if [ -n "${WINEPREFIX:-}" ]; then
  /usr/lib/wine/wineserver64 -p10 </dev/null >/dev/null 2>&1 || true
fi
trap '' XFSZ
ulimit -f $(( (bytes + 1023) / 1024 ))
BRINDLE_FILE_LIMIT=$bytes exec "$@"
