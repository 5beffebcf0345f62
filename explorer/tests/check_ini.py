#!/usr/bin/env python3
"""Reads a settings file that the explorer wrote, with Python's own INI
parser, decoding it as code page 932, and compares section "Main" with the
values the writer expected.

    check_ini.py <written.ini> <expected.txt>

expected.txt is UTF-8, one "key=value" per line; a value "<absent>" means the
key must not be there.
"""
import configparser
import sys


def main():
    written, expected = sys.argv[1], sys.argv[2]
    raw = open(written, "rb").read()
    if raw.startswith(b"\xff\xfe") or raw.startswith(b"\xef\xbb\xbf"):
        sys.exit(f"{written}: not an ANSI file")
    text = raw.decode("cp932")  # raises on bytes that are not Shift-JIS
    ini = configparser.ConfigParser(interpolation=None, strict=False)
    ini.optionxform = str  # keys keep their case
    ini.read_string(text)
    if not ini.has_section("Main"):
        sys.exit(f"{written}: no section Main")
    main_section = ini["Main"]
    failures = []
    for line in open(expected, encoding="utf-8").read().splitlines():
        if not line.strip():
            continue
        key, value = line.split("=", 1)
        got = main_section.get(key)
        if value == "<absent>":
            if got is not None:
                failures.append(f"{key}: expected absent, found {got!r}")
        elif got != value:
            failures.append(f"{key}: expected {value!r}, found {got!r}")
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
