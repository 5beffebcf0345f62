#!/usr/bin/env python3
"""Pads the linked player program with zeros to its fixed length.

Self-playing files carry their header at that offset, so the program must
be exactly that long: a linked image that is already longer fails the build.

  pad_image.py BYTES FILE
"""
import os
import sys


def main():
    size, path = int(sys.argv[1]), sys.argv[2]
    have = os.path.getsize(path)
    if have > size:
        sys.exit(f"{path}: the linked image has {have} bytes, more than the {size} it may have")
    with open(path, "ab") as f:
        f.write(b"\0" * (size - have))


if __name__ == "__main__":
    main()
