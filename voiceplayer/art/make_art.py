#!/usr/bin/env python3
"""Draws the player's three button faces and its icon (run by hand; the
results are kept beside this script).

The faces are 16-colour bitmaps on the 3-D light grey, so that loading them
with the system's 3-D colour mapping puts them on the button face colour."""
import struct
import sys

# The 16 colours of the standard Windows palette (R, G, B).
PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
           (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, DARK_GREEN, GREY, DARK_GREY, GREEN, WHITE = 0, 2, 7, 8, 10, 15


def bmp4(pixels):
    h, w = len(pixels), len(pixels[0])
    row_bytes = ((w * 4 + 31) // 32) * 4
    rows = b""
    for y in range(h - 1, -1, -1):  # bottom-up
        row = bytearray(row_bytes)
        for x in range(w):
            row[x // 2] |= pixels[y][x] << (0 if x % 2 else 4)
        rows += bytes(row)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 4, 0, len(rows), 0, 0, 16, 16)
    off = 14 + len(info) + len(pal)
    return struct.pack("<2sIHHI", b"BM", off + len(rows), 0, 0, off) + info + pal + rows


def canvas(w, h, colour=GREY):
    return [[colour] * w for _ in range(h)]


def triangle(p, fill, edge, x0=5, y0=3, height=11):
    for y in range(height):
        reach = min(y, height - 1 - y)
        for x in range(reach + 1):
            p[y0 + y][x0 + x] = edge if x == reach or x == 0 else fill


def play_face(fill):
    p = canvas(16, 16)
    triangle(p, fill, BLACK)
    return p


def stop_face():
    p = canvas(16, 16)
    for y in range(4, 12):
        for x in range(4, 12):
            p[y][x] = BLACK if y in (4, 11) or x in (4, 11) else DARK_GREY
    return p


def icon():
    """32 x 32, 32-bit colour with an AND mask: a green play mark on a
    round dark-grey speaker face."""
    size = 32
    px = [[(0, 0, 0, 0)] * size for _ in range(size)]
    c = (size - 1) / 2
    for y in range(size):
        for x in range(size):
            d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            if d <= 15:
                px[y][x] = (64, 64, 64, 255) if d > 13 else (224, 224, 224, 255)
    for y in range(8, 24):
        reach = min(y - 8, 23 - y)
        for x in range(11, 11 + reach + 1):
            px[y][x] = (0, 160, 0, 255)
    xor = b"".join(struct.pack("<BBBB", b, g, r, a)
                   for y in range(size - 1, -1, -1) for (r, g, b, a) in px[y])
    mask = b""
    for y in range(size - 1, -1, -1):
        bits = 0
        for x in range(size):
            if px[y][x][3] == 0:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = info + xor + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 22) + image


def main(out):
    open(f"{out}/play.bmp", "wb").write(bmp4(play_face(DARK_GREEN)))
    open(f"{out}/playing.bmp", "wb").write(bmp4(play_face(GREEN)))
    open(f"{out}/stop.bmp", "wb").write(bmp4(stop_face()))
    open(f"{out}/tessio.ico", "wb").write(icon())


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
