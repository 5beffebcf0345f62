#!/usr/bin/env python3
"""Draws the explorer's small bitmaps as 16-colour BMP files.

    make-bitmaps.py [output folder]

GENERICLED and LEDON are the device LED (15 x 15, olive background, which
the LED control draws transparent); ARROWDOWN and ARROWUP are the transfer
dialog's direction pictures; PLAYER is the about box's picture (32 x 32);
the BTN... glyphs (16 x 16) are the device pane's tool buttons, the SH...
glyphs those of the PC pane; BM_PLAY, BM_PAUSE and BM_EOF the player's
play-state pictures.
"""
import math
import os
import struct
import sys

# The Windows 16-colour palette, (R, G, B) by index.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GRAY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)


def write_bmp(path, pixels):
    """pixels: rows top to bottom of palette indices."""
    height, width = len(pixels), len(pixels[0])
    stride = ((width + 1) // 2 + 3) // 4 * 4
    data = bytearray()
    for row in reversed(pixels):
        line = bytearray(stride)
        for x, index in enumerate(row):
            line[x // 2] |= index << (0 if x % 2 else 4)
        data += line
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(data), 2835, 2835, 16, 0)
    with open(path, "wb") as f:
        f.write(header + info + palette + data)


def led(lit):
    size, centre, radius = 15, 7.0, 6.6
    body, light = (LIME, WHITE) if lit else (GREEN, GRAY)
    shade = GREEN
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - centre, y - centre)
            if d > radius:
                row.append(OLIVE)  # shows the parent's background
            elif d > radius - 1.2:
                row.append(GRAY if y < centre else BLACK)  # rim, lit from above
            elif math.hypot(x - 5, y - 5) < 1.6:
                row.append(light)  # highlight
            elif x + y > 17:
                row.append(shade)
            else:
                row.append(body)
        rows.append(row)
    return rows


def arrow(down):
    """A page (the file) with an arrow towards or away from the player."""
    rows = [[SILVER] * 32 for _ in range(32)]
    for y in range(3, 29):  # the page
        for x in range(4, 20):
            rows[y][x] = BLACK if x in (4, 19) or y in (3, 28) else WHITE
    for y in range(7, 26, 3):  # its lines of text
        for x in range(7, 17):
            rows[y][x] = GRAY
    for y in range(6, 26):  # the arrow, right of the page
        t = (y - 6) if down else (25 - y)
        for x in range(20, 31):
            if t >= 12:  # head
                half = (19 - t) * 5 // 7
                if abs(x - 25) <= half:
                    rows[y][x] = BLUE if abs(x - 25) < half else NAVY
            elif 23 <= x <= 27:  # shaft
                rows[y][x] = BLUE if 23 < x < 27 else NAVY
    return rows


def player():
    """The player itself: a small case with a display and a round button."""
    rows = [[SILVER] * 32 for _ in range(32)]
    for y in range(2, 30):
        for x in range(8, 24):
            edge = x in (8, 23) or y in (2, 29)
            rows[y][x] = BLACK if edge else GRAY
    for y in range(5, 14):
        for x in range(11, 21):
            rows[y][x] = TEAL if y in (5, 13) or x in (11, 20) else AQUA
    for y in range(17, 27):
        for x in range(11, 21):
            d = math.hypot(x - 15.5, y - 21.5)
            if d < 4.5:
                rows[y][x] = BLACK if d > 3.6 else SILVER
    return rows


def blank16():
    return [[OLIVE] * 16 for _ in range(16)]  # olive: the lower-left pixel, transparent


def glyph_transfer(down):
    """The player (a small case) with an arrow into it or out of it."""
    g = blank16()
    for y in range(7, 15):  # the player
        for x in range(5, 12):
            g[y][x] = BLACK if x in (5, 11) or y in (7, 14) else GRAY
    for y in range(9, 12):
        for x in range(7, 10):
            g[y][x] = AQUA
    colour = NAVY if down else GREEN
    for y in range(0, 7):  # the arrow above it
        t = y if down else 6 - y
        if t >= 3:
            half = 6 - t
            for x in range(8 - half - 1, 8 + half):
                g[y][x] = colour
        else:
            g[y][7] = g[y][8] = colour
    return g


def glyph_delete():
    g = blank16()
    for i in range(3, 13):
        for d in (0, 1):
            g[i][i + d - 1 if i + d - 1 < 16 else 15] = RED
            g[i][15 - i - d] = RED
    return g


def glyph_refresh():
    """Two arrows turning round."""
    g = blank16()
    for y in range(16):
        for x in range(16):
            d = math.hypot(x - 7.5, y - 7.5)
            if 4.2 <= d <= 6.2 and not (abs(x - y) <= 1 and x > 8) and not (abs(x - y) <= 1 and x < 7):
                g[y][x] = GREEN
    for x, y in ((12, 9), (13, 9), (14, 9), (13, 10), (1, 6), (2, 6), (3, 6), (2, 5)):
        g[y][x] = GREEN
    return g


def glyph_print():
    g = blank16()
    for y in range(1, 7):  # paper
        for x in range(4, 12):
            g[y][x] = BLACK if x in (4, 11) or y == 1 else WHITE
    for y in range(6, 12):  # body
        for x in range(1, 15):
            g[y][x] = BLACK if x in (1, 14) or y in (6, 11) else SILVER
    g[8][12] = LIME
    for y in range(11, 15):  # paper out
        for x in range(4, 12):
            g[y][x] = BLACK if x in (4, 11) or y == 14 else WHITE
    return g


def folder(g, x0, y0, open_=False):
    """A yellow folder, 10 x 8, at (x0, y0)."""
    for y in range(y0, y0 + 8):
        for x in range(x0, x0 + 11):
            if y == y0 and x > x0 + 4:
                continue
            g[y][x] = BLACK if y in (y0, y0 + 7) or x in (x0, x0 + 10) else YELLOW
    return g


def glyph_parent():
    """A folder with an arrow going up out of it."""
    g = folder(blank16(), 1, 7)
    for y in range(1, 9):
        g[y][12] = g[y][13] = NAVY
    for d in range(1, 3):
        g[1 + d][12 - d] = g[1 + d][13 + d] = NAVY
    return g


def glyph_properties():
    """A sheet with a hand-written tick."""
    g = blank16()
    for y in range(1, 15):
        for x in range(3, 13):
            g[y][x] = BLACK if x in (3, 12) or y in (1, 14) else WHITE
    for y in range(4, 12, 2):
        for x in range(5, 11):
            g[y][x] = GRAY
    return g


def glyph_cut():
    """Scissors."""
    g = blank16()
    for i in range(8):
        g[1 + i][4 + i // 2] = BLACK
        g[1 + i][11 - i // 2] = BLACK
    for cx in (4, 11):
        for y in range(10, 15):
            for x in range(cx - 2, cx + 3):
                if 1.2 <= math.hypot(x - cx, y - 12) <= 2.3:
                    g[y][x] = NAVY
    return g


def page(g, x0, y0):
    for y in range(y0, y0 + 9):
        for x in range(x0, x0 + 7):
            g[y][x] = BLACK if x in (x0, x0 + 6) or y in (y0, y0 + 8) else WHITE
    return g


def glyph_copy():
    return page(page(blank16(), 2, 2), 7, 6)


def glyph_paste():
    """A clipboard with a page on it."""
    g = blank16()
    for y in range(2, 15):
        for x in range(2, 12):
            g[y][x] = BLACK if x in (2, 11) or y in (2, 14) else MAROON
    for x in range(5, 9):
        g[1][x] = g[2][x] = GRAY
    return page(g, 7, 6)


def glyph_new_folder():
    g = folder(blank16(), 1, 7)
    for x, y in ((12, 1), (12, 2), (12, 4), (12, 5), (9, 3), (10, 3), (14, 3), (15, 3), (10, 1), (14, 5), (14, 1), (10, 5)):
        g[y][x] = YELLOW if (x, y) in ((12, 2), (12, 4), (10, 3), (14, 3)) else OLIVE
    for x, y in ((12, 1), (12, 5), (9, 3), (15, 3)):
        g[y][x] = BLACK
    return g


def glyph_view(kind):
    """The four view styles: large icons, small icons, list, details."""
    g = blank16()
    if kind == 0:
        for x0, y0 in ((1, 1), (9, 1), (1, 9), (9, 9)):
            for y in range(y0, y0 + 5):
                for x in range(x0, x0 + 5):
                    g[y][x] = NAVY if x in (x0, x0 + 4) or y in (y0, y0 + 4) else AQUA
    elif kind in (1, 2):
        columns = (1, 9) if kind == 1 else (1, 9)
        rows = (2, 7, 12) if kind == 1 else (1, 5, 9, 13)
        for x0 in columns:
            for y0 in rows:
                g[y0][x0] = g[y0][x0 + 1] = g[y0 + 1][x0] = g[y0 + 1][x0 + 1] = NAVY
                if kind == 1 and x0 == 9:
                    continue
                for x in range(x0 + 3, x0 + 6):
                    g[y0][x] = BLACK
    else:
        for y0 in (1, 5, 9, 13):
            g[y0][1] = g[y0][2] = g[y0 + 1][1] = g[y0 + 1][2] = NAVY
            for x in range(4, 15):
                if x not in (8, 11):
                    g[y0][x] = BLACK
    return g


def state(kind):
    """The player's play-state pictures (12 x 12), white on black with a
    silver edge; the player recolours white to aqua and the rest to black.
    kind: "play" (a triangle), "pause" (two bars) or "eof" (a bar and a
    triangle against it)."""
    size = 12
    g = [[BLACK] * size for _ in range(size)]
    for i in range(size):
        g[0][i] = g[size - 1][i] = g[i][0] = g[i][size - 1] = SILVER
    if kind == "play":
        for y in range(2, 10):
            for x in range(3, 3 + 1 + min(y - 2, 9 - y)):
                g[y][x] = WHITE
    elif kind == "pause":
        for y in range(2, 10):
            for x in (3, 4, 7, 8):
                g[y][x] = WHITE
    else:
        for y in range(2, 10):
            for x in range(2, 2 + 1 + min(y - 2, 9 - y)):
                g[y][x] = WHITE
            g[y][8] = g[y][9] = WHITE
    return g


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    write_bmp(os.path.join(out, "ledoff.bmp"), led(False))
    write_bmp(os.path.join(out, "ledon.bmp"), led(True))
    write_bmp(os.path.join(out, "arrowdown.bmp"), arrow(True))
    write_bmp(os.path.join(out, "arrowup.bmp"), arrow(False))
    write_bmp(os.path.join(out, "player.bmp"), player())
    write_bmp(os.path.join(out, "btndown.bmp"), glyph_transfer(True))
    write_bmp(os.path.join(out, "btnup.bmp"), glyph_transfer(False))
    write_bmp(os.path.join(out, "btndelete.bmp"), glyph_delete())
    write_bmp(os.path.join(out, "btnrefresh.bmp"), glyph_refresh())
    write_bmp(os.path.join(out, "btnprint.bmp"), glyph_print())
    write_bmp(os.path.join(out, "shparent.bmp"), glyph_parent())
    write_bmp(os.path.join(out, "shproperties.bmp"), glyph_properties())
    write_bmp(os.path.join(out, "shrefresh.bmp"), glyph_refresh())
    write_bmp(os.path.join(out, "shdelete.bmp"), glyph_delete())
    write_bmp(os.path.join(out, "shcut.bmp"), glyph_cut())
    write_bmp(os.path.join(out, "shcopy.bmp"), glyph_copy())
    write_bmp(os.path.join(out, "shpaste.bmp"), glyph_paste())
    write_bmp(os.path.join(out, "shnewfolder.bmp"), glyph_new_folder())
    for kind in ("play", "pause", "eof"):
        write_bmp(os.path.join(out, "bm" + kind + ".bmp"), state(kind))
    for i, name in enumerate(("shlarge", "shsmall", "shlist", "shreport")):
        write_bmp(os.path.join(out, name + ".bmp"), glyph_view(i))


if __name__ == "__main__":
    main()
