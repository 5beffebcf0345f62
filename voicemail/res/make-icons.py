#!/usr/bin/env python3
"""Draws the voice mail program's icons as 16-colour ICO files.

    make-icons.py [output folder]

Pellori.ico is the program's own icon (32 x 32 and 16 x 16: a letter that
speaks); mail0.ico to mail4.ico are the mail program dialog's pictures of
the five mail programs, in the dialog's order: a letter in the in-tray, a
letter before the globe, a letter on a calendar page, a letter on the way
(an arrow) and the globe with a paper clip (attached by hand).
"""
import importlib.util
import math
import os
import struct
import sys

# The Windows 16-colour palette and its colours' names, as the explorer's
# bitmaps use them.
_bitmaps_spec = importlib.util.spec_from_file_location(
    "explorer_bitmaps", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "explorer", "res",
                                     "make-bitmaps.py"))
_bitmaps = importlib.util.module_from_spec(_bitmaps_spec)
_bitmaps_spec.loader.exec_module(_bitmaps)
PALETTE = _bitmaps.PALETTE
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GRAY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)


class Picture:
    """A square of palette indices (None: transparent), drawn in the
    coordinates of a 32 x 32 picture whatever its size."""

    def __init__(self, size):
        self.size = size
        self.scale = size / 32
        self.pixels = [[None] * size for _ in range(size)]

    def dot(self, x, y, colour):
        x, y = int(x * self.scale), int(y * self.scale)
        if 0 <= x < self.size and 0 <= y < self.size:
            self.pixels[y][x] = colour

    def fill(self, x0, y0, x1, y1, colour):
        """Fills the rectangle with corners (x0, y0) and (x1, y1), both in."""
        step = 1 / self.scale
        y = y0
        while y <= y1:
            x = x0
            while x <= x1:
                self.dot(x, y, colour)
                x += step
            y += step

    def line(self, x0, y0, x1, y1, colour):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(steps + 1):
            t = i / steps
            self.dot(round(x0 + (x1 - x0) * t), round(y0 + (y1 - y0) * t), colour)

    def frame(self, x0, y0, x1, y1, colour):
        for a, b, c, d in ((x0, y0, x1, y0), (x1, y0, x1, y1), (x0, y1, x1, y1), (x0, y0, x0, y1)):
            self.line(a, b, c, d, colour)

    def disc(self, cx, cy, r, colour):
        step = 1 / self.scale
        y = cy - r
        while y <= cy + r:
            x = cx - r
            while x <= cx + r:
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.dot(x, y, colour)
                x += step
            y += step

    def arc(self, cx, cy, r, start, end, colour):
        """An arc from angle start to end (degrees, counter-clockwise from east)."""
        for i in range(int(abs(end - start)) * 2 + 1):
            a = math.radians(start + (end - start) * i / (abs(end - start) * 2 or 1))
            self.dot(round(cx + r * math.cos(a)), round(cy - r * math.sin(a)), colour)


def letter(p, x0, y0, x1, y1):
    """A white envelope with its flap."""
    p.fill(x0, y0, x1, y1, WHITE)
    p.frame(x0, y0, x1, y1, BLACK)
    middle = (x0 + x1) / 2
    p.line(x0, y0, middle, (y0 + y1) / 2 + 1, BLACK)
    p.line(x1, y0, middle, (y0 + y1) / 2 + 1, BLACK)


def globe(p, cx, cy, r):
    p.disc(cx, cy, r, AQUA)
    p.fill(cx - r / 2, cy - r / 2, cx, cy + r / 3, GREEN)
    p.fill(cx + 2, cy - 1, cx + r / 2 + 2, cy + r / 2, GREEN)
    p.arc(cx, cy, r, 0, 360, NAVY)
    p.line(cx - r, cy, cx + r, cy, NAVY)
    p.line(cx, cy - r, cx, cy + r, NAVY)


def program(size):
    p = Picture(size)
    letter(p, 1, 13, 23, 29)
    p.disc(17, 9, 6, YELLOW)
    p.arc(17, 9, 6, 0, 360, BLACK)
    for r in (9, 10, 13, 14):
        p.arc(17, 9, r, -45, 45, BLUE)
    return p


def exchange():
    p = Picture(32)
    letter(p, 6, 4, 25, 18)
    p.fill(1, 16, 30, 28, SILVER)
    p.fill(5, 16, 26, 22, GRAY)
    p.frame(1, 16, 30, 28, BLACK)
    p.line(5, 16, 5, 22, BLACK)
    p.line(26, 16, 26, 22, BLACK)
    p.line(5, 22, 26, 22, BLACK)
    return p


def internet_mail():
    p = Picture(32)
    globe(p, 19, 12, 11)
    letter(p, 1, 16, 22, 30)
    return p


def outlook():
    p = Picture(32)
    p.fill(10, 2, 30, 24, WHITE)
    p.fill(10, 2, 30, 6, RED)
    p.frame(10, 2, 30, 24, BLACK)
    for x in range(14, 30, 4):
        p.line(x, 6, x, 24, GRAY)
    for y in range(10, 24, 4):
        p.line(10, y, 30, y, GRAY)
    letter(p, 1, 14, 20, 29)
    return p


def outlook_express():
    p = Picture(32)
    letter(p, 1, 8, 22, 24)
    for y in range(13, 20):
        p.line(22, y, 26, y, GREEN)
    for i in range(6):
        p.line(26 + i, 10 + i, 26 + i, 22 - i, GREEN)
    return p


def netscape():
    p = Picture(32)
    globe(p, 15, 17, 13)
    p.frame(22, 1, 27, 17, GRAY)
    p.frame(24, 4, 25, 13, GRAY)
    return p


def write_ico(path, pictures):
    """pictures: Picture objects of different sizes, 4 bits a pixel with
    their AND masks."""
    images = []
    for p in pictures:
        n = p.size
        xor_stride = ((n + 1) // 2 + 3) // 4 * 4
        and_stride = ((n + 7) // 8 + 3) // 4 * 4
        xor, mask = bytearray(), bytearray()
        for row in reversed(p.pixels):
            line, bits = bytearray(xor_stride), bytearray(and_stride)
            for x, index in enumerate(row):
                if index is None:
                    bits[x // 8] |= 0x80 >> (x % 8)
                else:
                    line[x // 2] |= index << (0 if x % 2 else 4)
            xor += line
            mask += bits
        header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
        palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
        images.append((n, header + palette + xor + mask))
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, body in images:
        data += struct.pack("<BBBBHHII", n, n, 16, 0, 1, 4, len(body), offset)
        offset += len(body)
    for _, body in images:
        data += body
    with open(path, "wb") as f:
        f.write(data)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    write_ico(os.path.join(out, "Pellori.ico"), [program(32), program(16)])
    for i, make in enumerate((exchange, internet_mail, outlook, outlook_express, netscape)):
        write_ico(os.path.join(out, f"mail{i}.ico"), [make()])


if __name__ == "__main__":
    main()
