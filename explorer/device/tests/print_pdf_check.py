#!/usr/bin/python3
"""The device list that the explorer printed on the tests' PDF printer
(scripts/pdf-printer), read back on the host, word for word and page by
page.

    print_pdf_check.py <the printer's PDF folder> <list file>

The list file, written by the test that printed, holds today's date as the
user's short date format gives it on its first line and then the names of
the printed list in list order (UTF-8). From them this check builds the
pages the list must make: 50 names a page, each page headed by
"[File List]       Page: p/n     Date: <date>", each row "[number] name"
with the number padded to the digits the list's length asks for. It finds
the PDF of that list among the printer's (another test's list may lie
beside it, and one kept from an earlier run) and compares: the job's
title, portrait pages, the lines of every page in order, the form's font
at 9 points, the header and the rows at one left margin and the rows one
below the other at one spacing, three spacings below the header. The PDF
read is then removed; a PDF that fails is kept for a look. Exit 77
(skipped) when no PDF printer ran or nothing was printed.

The text comes back through the font, not through the PDF's text layer:
wine's PostScript driver sends the TrueType font that stands in for the
form's font with its glyphs by number, and the PDF printer's Ghostscript
embeds it with a character map from one-byte codes to those glyph numbers
only, with no map back to characters (so pdftotext finds no text). The
embedded font keeps the substituted font's glyph numbers: every code's
glyph is looked up in the embedded font, its outline checked against the
glyph of that number in the installed font (fc-match finds the file by the
font's name), and the installed font's own character map, read backwards,
gives the character (fontTools, Debian's python3-fonttools)."""
import glob
import io
import os
import re
import subprocess
import sys
import time
import zlib

from fontTools.ttLib import TTFont

# ---- what the list must print ------------------------------------------------------------------

NAMES_PER_PAGE = 50


def expected_pages(date, names):
    """The lines of every page, top to bottom."""
    count = len(names)
    pages = count // NAMES_PER_PAGE + (0 if count % NAMES_PER_PAGE == 0 else 1)
    digits = 1 if count <= 9 else 2 if count < 100 else 3 if count < 1000 else 0
    result = []
    for page in range(1, pages + 1):
        lines = [f"[File List]       Page: {page}/{pages}     Date: {date}"]
        for index in range((page - 1) * NAMES_PER_PAGE, min(page * NAMES_PER_PAGE, count)):
            lines.append(f"[{index + 1:0{digits}d}] {names[index]}" if digits else f"[{index + 1}] {names[index]}")
        result.append(lines)
    return result


# ---- a small reader of the PDFs Ghostscript writes ---------------------------------------------

TOKEN = re.compile(rb"""
    (?P<space>(?:\s|%[^\r\n]*)+)
  | (?P<dict><<) | (?P<enddict>>>) | (?P<array>\[) | (?P<endarray>\])
  | (?P<hex><[0-9A-Fa-f\s]*>)
  | (?P<string>\()
  | (?P<name>/[^\s/\[\]()<>{}%]*)
  | (?P<number>[+-]?(?:\d+\.?\d*|\.\d+))
  | (?P<word>[^\s/\[\]()<>{}%]+)
""", re.X)
ESCAPES = {b"n": b"\n", b"r": b"\r", b"t": b"\t", b"b": b"\b", b"f": b"\f"}


class Ref:
    def __init__(self, number):
        self.number = number


class Name(str):
    pass


class Word(str):
    pass


def literal_string(data, pos):
    """The bytes of the literal string opened before pos; the position after it."""
    out = bytearray()
    depth = 1
    while True:
        c = data[pos:pos + 1]
        pos += 1
        if c == b"\\":
            e = data[pos:pos + 1]
            pos += 1
            if e in ESCAPES:
                out += ESCAPES[e]
            elif e in b"01234567":
                digits = re.match(rb"[0-7]{1,3}", data[pos - 1:pos + 2]).group()
                out.append(int(digits, 8) & 0xFF)
                pos += len(digits) - 1
            elif e == b"\r":
                if data[pos:pos + 1] == b"\n":
                    pos += 1
            elif e != b"\n":
                out += e
        elif c == b"(":
            depth += 1
            out += c
        elif c == b")":
            depth -= 1
            if depth == 0:
                return bytes(out), pos
            out += c
        elif not c:
            raise ValueError("unterminated string")
        else:
            out += c


def tokens(data):
    pos = 0
    while pos < len(data):
        m = TOKEN.match(data, pos)
        if not m:
            raise ValueError(f"cannot read the PDF at {pos}")
        pos = m.end()
        kind = m.lastgroup
        if kind == "space":
            continue
        if kind == "string":
            value, pos = literal_string(data, pos)
            yield "value", value
        elif kind == "hex":
            digits = re.sub(rb"\s", b"", m.group()[1:-1])
            yield "value", bytes.fromhex((digits + b"0" * (len(digits) % 2)).decode())
        elif kind == "name":
            yield "value", Name(m.group()[1:].decode("latin-1"))
        elif kind == "number":
            text = m.group().decode()
            yield "value", float(text) if "." in text else int(text)
        elif kind == "word":
            yield "word", Word(m.group().decode("latin-1"))
        else:
            yield kind, None


def objects(stream):
    """Values and operators in order, arrays and dictionaries built, "n g R"
    made references."""
    stack = [[]]
    for kind, value in stream:
        if kind in ("dict", "array"):
            stack.append([kind])
        elif kind in ("enddict", "endarray"):
            items = stack.pop()
            body = items[1:]
            stack[-1].append(dict(zip(body[0::2], body[1::2])) if items[0] == "dict" else body)
        elif kind == "word" and value == "R" and len(stack[-1]) >= 2:
            stack[-1].pop()
            stack[-1][-1] = Ref(stack[-1][-1])
        elif kind == "word" and len(stack) == 1:
            yield value, stack[0]
            stack[0] = []
        else:
            stack[-1].append(value)


def lzw_decode(data):
    """LZWDecode with the early code change (PDF's default)."""
    out = bytearray()
    table = [bytes([i]) for i in range(256)] + [b"", b""]
    bits, buffer, held, previous = 9, 0, 0, None
    for byte in data:
        buffer = (buffer << 8) | byte
        held += 8
        while held >= bits:
            held -= bits
            code = (buffer >> held) & ((1 << bits) - 1)
            if code == 256:
                table, bits, previous = table[:258], 9, None
                continue
            if code == 257:
                return bytes(out)
            if previous is None:
                entry = table[code]
            else:
                entry = table[code] if code < len(table) else previous + previous[:1]
                table.append(previous + entry[:1])
            out += entry
            previous = entry
            if len(table) + 1 >= (1 << bits) and bits < 12:
                bits += 1
    return bytes(out)


class Pdf:
    def __init__(self, path):
        data = open(path, "rb").read()
        if b"/ObjStm" in data:
            raise ValueError("object streams are not read here")
        self.objects = {}
        for m in re.finditer(rb"(\d+) \d+ obj(.*?)endobj", data, re.S):
            body = m.group(2)
            stream = re.search(rb"stream\r?\n", body)
            head = body[:stream.start()] if stream else body
            value = next(objects(tokens(head + b" endobj")))[1][0]
            if stream:
                raw = body[stream.end():]
                raw = raw[:raw.rfind(b"endstream")]
                value = (value, raw)
            self.objects[int(m.group(1))] = value
        self.catalog = next(v for v in self.objects.values() if isinstance(v, dict) and v.get("Type") == "Catalog")

    def get(self, value):
        while isinstance(value, Ref):
            value = self.objects[value.number]
        return value

    def stream(self, value):
        head, raw = self.get(value)
        filters = self.get(head.get("Filter", []))
        for f in filters if isinstance(filters, list) else [filters]:
            raw = zlib.decompress(raw) if f == "FlateDecode" else lzw_decode(raw) if f == "LZWDecode" else None
            if raw is None:
                raise ValueError(f"filter {f} is not read here")
        return raw

    def pages(self):
        def walk(node):
            node = self.get(node)
            if node.get("Type") == "Pages":
                for kid in self.get(node["Kids"]):
                    yield from walk(kid)
            else:
                yield node
        yield from walk(self.catalog["Pages"])


# ---- the printed lines of a page ---------------------------------------------------------------

def installed_font(base_name):
    """The installed font an embedded one was made from (its name after the
    subset's six-letter tag)."""
    name = base_name.split("+", 1)[-1]
    path = subprocess.run(["fc-match", "-f", "%{file}", name], capture_output=True, text=True).stdout
    return TTFont(path, lazy=True)


class FontReader:
    """Characters of one embedded TrueType font's one-byte codes."""
    fonts = {}

    def __init__(self, pdf, font):
        embedded = TTFont(io.BytesIO(pdf.stream(pdf.get(font["FontDescriptor"])["FontFile2"])))
        base = str(font["BaseFont"])
        original = self.fonts.setdefault(base.split("+", 1)[-1], installed_font(base))
        to_char = {}
        for code, name in sorted(original.getBestCmap().items(), reverse=True):
            to_char[original.getGlyphID(name)] = chr(code)
        symbolic = embedded["cmap"].getcmap(3, 0)
        mac = embedded["cmap"].getcmap(1, 0)
        self.chars = {}
        for code in range(256):
            glyph = (symbolic.cmap.get(0xF000 + code) or symbolic.cmap.get(code)) if symbolic else None
            glyph = glyph or (mac.cmap.get(code) if mac else None)
            if glyph is None:
                continue
            gid = embedded.getGlyphID(glyph)
            mine = embedded["glyf"][glyph].getCoordinates(embedded["glyf"])[0]
            theirs = original["glyf"][original.getGlyphOrder()[gid]].getCoordinates(original["glyf"])[0]
            if list(mine) != list(theirs):
                raise ValueError(f"the embedded {base} does not keep the installed font's glyph numbers")
            self.chars[code] = to_char.get(gid, "\ufffd")
        self.to_char = to_char
        self.original = original

    def text(self, codes):
        return "".join(self.chars.get(c, "\ufffd") for c in codes)

    def as_printed(self, text):
        """The text as this font prints it: characters that share a glyph
        come back as the first of them."""
        cmap = self.original.getBestCmap()
        return "".join(self.to_char.get(self.original.getGlyphID(cmap[ord(c)]), c) if ord(c) in cmap else c
                       for c in text)


def multiply(a, b):
    return [a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],
            a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3],
            a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]]


def page_lines(pdf, page, readers):
    """The shown texts of a page in drawing order, each with where it
    begins on the page (points, from the lower left corner) and its font
    size in points."""
    fonts = pdf.get(pdf.get(page.get("Resources", {})).get("Font", {}))
    contents = pdf.get(page["Contents"])
    data = b"".join(pdf.stream(c) for c in (contents if isinstance(contents, list) else [page["Contents"]]))
    ctm, saved, tm, reader, size, lines = [1, 0, 0, 1, 0, 0], [], [1, 0, 0, 1, 0, 0], None, 0, []
    for op, args in objects(tokens(data)):
        if op == "q":
            saved.append(ctm)
        elif op == "Q":
            ctm = saved.pop()
        elif op == "cm":
            ctm = multiply(args, ctm)
        elif op == "BT":
            tm = [1, 0, 0, 1, 0, 0]
        elif op == "Tm":
            tm = list(args)
        elif op == "Td":
            tm = multiply([1, 0, 0, 1, args[0], args[1]], tm)
        elif op == "Tf":
            size = args[1]
            key = id(pdf.get(fonts[args[0]]))
            if key not in readers:
                readers[key] = FontReader(pdf, pdf.get(fonts[args[0]]))
            reader = readers[key]
        elif op in ("Tj", "TJ"):
            codes = b"".join(a for a in (args[0] if op == "TJ" else args) if isinstance(a, bytes))
            at = multiply(tm, ctm)
            lines.append((reader.text(codes), round(at[4], 2), round(at[5], 2), round(size * abs(at[3]), 2)))
    return lines


# ---- the check ---------------------------------------------------------------------------------

def read(path):
    pdf = Pdf(path)
    readers = {}
    pages = [page_lines(pdf, page, readers) for page in pdf.pages()]
    boxes = [pdf.get(page["MediaBox"]) for page in pdf.pages()]
    title = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
    title = next((line.split(":", 1)[1].strip() for line in title.splitlines() if line.startswith("Title:")), "")
    return title, boxes, pages, next(iter(readers.values()), None)


def main():
    folder, list_file = sys.argv[1], sys.argv[2]
    if not os.environ.get("CUPS_SERVER") or not os.path.isdir(folder) or not os.path.exists(list_file):
        print("no PDF printer ran, or the list was not printed")
        sys.exit(77)
    with open(list_file, encoding="utf-8") as f:
        date, *names = f.read().splitlines()
    want = expected_pages(date, names)

    # The printer writes the PDF once the job has left the program; the PDF
    # of another test's list may lie beside it, and one kept from an earlier
    # run: the one printed after the list was written whose first row is
    # this list's.
    since = os.path.getmtime(list_file) - 2
    deadline = time.time() + 90
    seen, unread, found = {}, {}, None
    while time.time() < deadline and not found:
        for path in glob.glob(os.path.join(folder, "Ravelin*.pdf")):
            if path in seen or os.path.getmtime(path) < since:
                continue
            try:
                seen[path] = read(path)
            except Exception as e:  # a PDF that cannot be read is told below, and tried again
                unread[path] = e
                continue
            unread.pop(path, None)
            title, boxes, pages, reader = seen[path]
            if reader and pages and len(pages[0]) > 1 and pages[0][1][0] == reader.as_printed(want[0][1]):
                found = path
                break
        else:
            time.sleep(0.5)
    if not found:
        for path, got in seen.items():
            print(f"{path}: begins {[line[0] for line in got[2][0][:2]] if got[2] else None}")
        for path, e in unread.items():
            print(f"{path}: cannot be read: {e!r}")
        sys.exit(f"no PDF of this list in {folder}")

    title, boxes, pages, reader = seen[found]
    print(f"{found}: title {title!r}, {len(pages)} pages")
    failures = []
    if title != "Ravelin [File List]":
        failures.append(f"title {title!r}")
    if any(box[2] - box[0] >= box[3] - box[1] for box in boxes):
        failures.append("not portrait")
    if len(pages) != len(want):
        failures.append(f"{len(pages)} pages for {len(names)} names, not {len(want)}")
    for number, (lines, wanted) in enumerate(zip(pages, want), 1):
        texts = [line[0] for line in lines]
        wanted = [reader.as_printed(line) for line in wanted]
        for k in range(max(len(texts), len(wanted))):
            a = texts[k] if k < len(texts) else "<nothing>"
            b = wanted[k] if k < len(wanted) else "<nothing>"
            if a != b:
                failures.append(f"page {number} line {k + 1}: {a!r}, not {b!r}")
        # The form's font at its size on paper, 9 points (the printer's
        # dots round it).
        sizes_pt = sorted({line[3] for line in lines})
        if any(abs(pt - 9) > 0.3 for pt in sizes_pt):
            failures.append(f"page {number}: the font at {sizes_pt} points, not 9")
        # One left margin; rows one spacing apart, the first three spacings
        # below the header (30 and 84 + 18 k in the form's units).
        if len({line[1] for line in lines}) != 1:
            failures.append(f"page {number}: lines at {sorted({line[1] for line in lines})} from the left")
        ys = [line[2] for line in lines]
        if len(ys) > 2:
            spacing = ys[1] - ys[2]
            gaps = [ys[i] - ys[i + 1] for i in range(1, len(ys) - 1)]
            if spacing <= 0 or any(abs(g - spacing) > 0.05 for g in gaps):
                failures.append(f"page {number}: rows not evenly spaced: {gaps}")
            if abs((ys[0] - ys[1]) - 3 * spacing) > 0.05:
                failures.append(f"page {number}: the first row {ys[0] - ys[1]} pt below the header, "
                                f"not three rows of {spacing} pt")
        if number > 1 and ys and ys[0] != pages[0][0][2]:
            failures.append(f"page {number}: the header at {ys[0]} pt, the first page's at {pages[0][0][2]} pt")
    for f in failures[:40]:
        print("FAILED:", f)
    if failures:
        print(f"kept for a look: {found}")
        sys.exit(1)
    print(f"{sum(len(p) for p in pages)} lines as printed at {pages[0][0][3]} points, the last: {pages[-1][-1][0]!r}")
    os.remove(found)


main()
