#!/bin/sh
# After the sound settings test: the settings file it wrote, read by the
# host's INI parser, and its eighteen pictures of the player panel (two meter
# styles by nine spectrum modes) turned into PNG files for a look.
#
#     sound_settings_check.sh <bin folder>
set -eu
# The explorer's shared test tools: the INI check and the PNG maker.
shared=$(dirname "$0")/../../tests
bin=$1
python3 "$shared/check_ini.py" "$bin/sound-settings/Dovrel.ini" "$bin/sound-settings/expected.txt"
# One Python for all pictures: starting it is the slow part.
python3 - "$shared" "$bin/sound-panel" <<'PY'
import glob, os, sys
sys.path.insert(0, sys.argv[1])
from bmp2png import main
shots = [b for b in sorted(glob.glob(os.path.join(sys.argv[2], "*.bmp"))) if os.path.getsize(b) > 0]
for bmp in shots:
    main(bmp, bmp[:-4] + ".png")
if len(shots) != 18:
    sys.exit(f"expected 18 pictures of the panel, found {len(shots)}")
PY
