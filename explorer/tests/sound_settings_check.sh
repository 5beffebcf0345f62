#!/bin/sh
# After the sound settings test: the settings file it wrote, read by the
# host's INI parser, and its eighteen pictures of the player panel (two meter
# styles by nine spectrum modes) turned into PNG files for a look.
#
#     sound_settings_check.sh <bin folder>
set -eu
here=$(dirname "$0")
bin=$1
python3 "$here/check_ini.py" "$bin/sound-settings/Dovrel.ini" "$bin/sound-settings/expected.txt"
count=0
for bmp in "$bin"/sound-panel/*.bmp; do
  [ -s "$bmp" ] || continue
  python3 "$here/bmp2png.py" "$bmp" "${bmp%.bmp}.png"
  count=$((count + 1))
done
if [ "$count" -ne 18 ]; then
  echo "expected 18 pictures of the panel, found $count" >&2
  exit 1
fi
