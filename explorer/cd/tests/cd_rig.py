"""What the explorer's end-to-end CD tests set up around the real program: a
wine prefix of the test's own with an audio CD in drive R: (scripts/cd-drive),
the environment to start the explorer in, and its Dovrel.ini put back
afterwards."""
import os
import shutil
import subprocess

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
WINESERVER64 = "/usr/lib/wine/wineserver64"


def light_prefix(shared_prefix, scratch):
    """A prefix whose registry and drives are its own while the Windows
    folder is the shared prefix's: cheap to make, and its CD drive is seen
    by nothing else."""
    prefix = os.path.join(scratch, "prefix")
    os.makedirs(os.path.join(prefix, "dosdevices"))
    for name in ("system.reg", "user.reg", "userdef.reg", ".update-timestamp"):
        if os.path.exists(os.path.join(shared_prefix, name)):
            shutil.copy(os.path.join(shared_prefix, name), prefix)
    os.symlink(os.path.join(os.path.abspath(shared_prefix), "drive_c"), os.path.join(prefix, "drive_c"))
    os.symlink("../drive_c", os.path.join(prefix, "dosdevices", "c:"))
    os.symlink("/", os.path.join(prefix, "dosdevices", "z:"))
    return prefix


def cd_drive(prefix, folder, letter="R"):
    """The sox-made three-track disc in drive `letter`; returns the
    MMCDDA32_INI value that points our MMCDDA32 at it."""
    made = subprocess.run([os.path.join(ROOT, "scripts", "cd-drive"), prefix, folder, letter], check=True,
                          capture_output=True, text=True)
    setting = made.stdout.strip().splitlines()[-1]
    assert setting.startswith("MMCDDA32_INI="), made.stdout
    return setting.split("=", 1)[1]


def explorer_env(prefix, ini, player):
    """The explorer's environment: its prefix, code page 932, the simulated
    player's folder and the disc-image drive's settings."""
    return dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree=;mshtml=",
                LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8", BRINDLE_PLAYER_DIR=player, MMCDDA32_INI=ini)


class Settings:
    """Dovrel.ini beside the program, replaced for the test and put back as
    it was (or removed) afterwards."""

    def __init__(self, bin_dir, text):
        self.path = os.path.join(bin_dir, "Dovrel.ini")
        self.text = text

    def put(self):
        self.saved = open(self.path, "rb").read() if os.path.exists(self.path) else None
        with open(self.path, "wb") as f:
            f.write(self.text.replace("\n", "\r\n").encode("cp932"))

    def restore(self):
        if self.saved is None:
            if os.path.exists(self.path):
                os.remove(self.path)
        else:
            with open(self.path, "wb") as f:
                f.write(self.saved)


def end_prefix(env):
    """Ends everything still running under the test's own prefix."""
    subprocess.run([WINESERVER64, "-k"], env=env, check=False)
