#!/usr/bin/env python3
"""Reads the settings that settings_test.cpp wrote under wine, with a parser
of its own: the INI file as bytes in the locale's code page, the saved
registry key in wine's text format."""
import re
import sys

EXPECTED = {
    "ja": ("cp932", "ﾌｧｲﾙ変換ｴﾗｰ 表示ソフト", "表示", "C:\\音楽\\表示.mp3"),
    "ko": ("cp949", "변경된 파일을 저장하시겠습니까?", "확인", "C:\\음악\\편지.dvf"),
}


def check_ini(path, codec, value, key, file_path):
    raw = open(path, "rb").read()
    # One line per entry, CR LF between them; the text is the code page's
    # bytes, so that "表" is 95 5C.
    text = raw.decode(codec)
    sections, current = {}, None
    for line in re.split(r"\r\n|\n", text):
        line = line.strip()
        if not line:
            continue
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        else:
            k, _, v = line.partition("=")
            current[k.strip()] = v.strip()
    main = sections["Main"]
    assert main["Text"] == value, main
    assert main[key] == file_path, main
    assert main["CardNum"] == "5" and main["StayOnTop"] == "1" and main["ColWidthM1"] == "-99", main
    assert "Temp" not in sections, sections
    assert value.encode(codec) in raw


def unescape_wine(s):
    # wine writes non-ASCII characters as \xXXXX and escapes \ and ".
    out, i = [], 0
    while i < len(s):
        if s[i] == "\\" and i + 1 < len(s):
            if s[i + 1] == "x":
                m = re.match(r"[0-9a-fA-F]{1,4}", s[i + 2:])
                out.append(chr(int(m.group(0), 16)))
                i += 2 + len(m.group(0))
                continue
            out.append({"n": "\n", "r": "\r", "t": "\t", "0": "\0"}.get(s[i + 1], s[i + 1]))
            i += 2
            continue
        out.append(s[i])
        i += 1
    return "".join(out)


def check_reg(path, value, key):
    text = open(path, "rb").read().decode("utf-8")
    values = {}
    for line in text.splitlines():
        m = re.match(r'^(@|"(?:[^"\\]|\\.)*")=(.*)$', line)
        if not m:
            continue
        name = "" if m.group(1) == "@" else unescape_wine(m.group(1)[1:-1])
        data = m.group(2)
        if data.startswith('"'):
            values[name] = unescape_wine(data[1:-1])
        elif data.startswith("dword:"):
            values[name] = int(data[6:], 16)
    assert values.get("") == value, values
    assert values.get(key) == value, values
    assert values.get("Count") == 3, values


def main():
    build, lang = sys.argv[1], sys.argv[2]
    codec, value, key, file_path = EXPECTED[lang]
    check_ini(f"{build}/vcl_settings_{lang}.ini", codec, value, key, file_path)
    check_reg(f"{build}/vcl_settings_{lang}.reg", value, key)
    print(f"{lang}: settings read back")


if __name__ == "__main__":
    main()
