#!/usr/bin/env python3
"""The program folder of a build (its bin folder) as the tests need it:
nothing in it but what the build made, so that settings, working files and
caches left there by scripts/run, by someone trying the programs by hand or
by a run that was killed decide nothing.

    program_folder.py clean <bin>          removes from <bin> every file and
                                           folder the build did not make
    program_folder.py copy <bin> <folder>  empties <folder> and fills it with
                                           what the build made in <bin>
    program_folder.py update <bin> <folder>
                                           puts what the build made in <bin>
                                           into <folder>, keeping the rest of
                                           <folder> (settings of a person's
                                           own runs)
    program_folder.py transport <prefix> <dll>
                                           links the simulated player's
                                           transport <dll> into the system
                                           folder of the wine prefix, where
                                           the programs find it

What the build made is what its ninja file names as outputs in <bin>. The
copy links the files where it can (the programs never write their own
executables and libraries) and copies them elsewhere."""
import os
import shutil
import subprocess
import sys


def products(bin_dir):
    """Names of the build's outputs at the top of bin_dir; None when the
    build's ninja file cannot say."""
    bin_dir = os.path.abspath(bin_dir)
    build = os.path.dirname(bin_dir)
    try:
        r = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], capture_output=True, text=True,
                           timeout=120)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if r.returncode != 0:
        return None
    prefix = os.path.basename(bin_dir) + "/"
    names = set()
    for line in r.stdout.splitlines():
        path = line.rpartition(": ")[0]
        if os.path.isabs(path):
            path = os.path.relpath(path, build)
        if path.startswith(prefix):
            names.add(path[len(prefix):].split("/")[0])
    return names


def _remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True)
    elif os.path.lexists(path):
        os.remove(path)


def clean(bin_dir):
    """Removes what the build did not make; the names removed."""
    made = products(bin_dir)
    if made is None:
        sys.exit(f"program_folder: cannot tell what the build made in {bin_dir}")
    left = sorted(n for n in os.listdir(bin_dir) if n not in made)
    for name in left:
        _remove(os.path.join(bin_dir, name))
    return left


def fresh_copy(bin_dir, folder, keep_others=False):
    """Empties folder (unless keep_others) and puts the build's programs and
    libraries in it; answers folder."""
    made = products(bin_dir)
    if made is None:
        sys.exit(f"program_folder: cannot tell what the build made in {bin_dir}")
    if not keep_others:
        _remove(folder)
    os.makedirs(folder, exist_ok=True)
    for name in sorted(made):
        source = os.path.join(bin_dir, name)
        target = os.path.join(folder, name)
        _remove(target)
        if os.path.isdir(source):
            shutil.copytree(source, target)
        elif os.path.isfile(source):
            try:
                os.link(source, target)
            except OSError:
                shutil.copy2(source, target)
    return folder


def test_folder(bin_dir, test_name):
    """A fresh copy of the program folder for one test, beside the build's
    bin folder: <build>/test-folders/<test_name>."""
    bin_dir = os.path.abspath(bin_dir)
    return fresh_copy(bin_dir, os.path.join(os.path.dirname(bin_dir), "test-folders", test_name))


def install_transport(prefix, dll):
    """The programs find the player's transport as they find the one a
    player's software installs: in the system folder (never among the
    deliverables). A link to the stand-in, not a copy, so that a rebuilt one
    is the one loaded."""
    system = os.path.join(prefix, "drive_c", "windows", "system32")
    if not os.path.isdir(system):
        sys.exit(f"program_folder: {prefix} is not a wine prefix yet (scripts/lib.sh: brindle_wineprefix)")
    if not os.path.isfile(dll):
        sys.exit(f"program_folder: {dll} has not been built")
    target = os.path.join(system, os.path.basename(dll))
    link = target + ".new"
    _remove(link)
    os.symlink(os.path.abspath(dll), link)
    os.replace(link, target)
    return target


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "transport":
        install_transport(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "clean":
        left = clean(sys.argv[2])
        if left:
            print("removed from the program folder:", " ".join(left))
    elif len(sys.argv) == 4 and sys.argv[1] in ("copy", "update"):
        fresh_copy(sys.argv[2], sys.argv[3], keep_others=sys.argv[1] == "update")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
