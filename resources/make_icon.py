#!/usr/bin/env python3
"""Draws the program icon, a disc sliding into a drive, and writes resources/corvanth.ico.

The drawing is the shapes below, in a 256-unit square; every size is rendered from them with
4x4 supersampling, so the output depends on nothing but this file and Python's zlib. The 16,
32 and 48 pixel images are stored as 32-bit bitmaps, the 256 pixel one as PNG, which is how
Windows expects an icon with a large image.

    python3 resources/make_icon.py [output.ico]
"""
import math
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)
SUPERSAMPLE = 4

# The drawing, in units of a 256 x 256 square (y grows downwards).
DISC_CENTRE = (128.0, 104.0)
DISC_RADIUS = 92.0
DISC_HOLE = 14.0
DISC_HUB = 30.0
DRIVE_TOP, DRIVE_BOTTOM = 150.0, 236.0
DRIVE_LEFT, DRIVE_RIGHT = 14.0, 242.0
DRIVE_CORNER = 18.0
SLOT_TOP, SLOT_BOTTOM = 164.0, 174.0
SLOT_LEFT, SLOT_RIGHT = 40.0, 216.0
LIGHT_CENTRE, LIGHT_RADIUS = (206.0, 210.0), 8.0


def inside_rounded_rect(x, y, left, top, right, bottom, r):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def disc_colour(x, y):
    """The disc's colour at a point, or None outside it."""
    dx, dy = x - DISC_CENTRE[0], y - DISC_CENTRE[1]
    d = math.hypot(dx, dy)
    if d > DISC_RADIUS or d < DISC_HOLE:
        return None
    if d < DISC_HUB:
        return (214, 218, 224, 255) if d > DISC_HUB - 3 or d < DISC_HOLE + 3 else (236, 238, 242, 255)
    if d > DISC_RADIUS - 2.5:
        return (120, 126, 138, 255)
    # Silver with a rainbow sheen that turns with the angle.
    a = math.atan2(dy, dx)
    sheen = 0.5 + 0.5 * math.cos(2 * a - 0.6)
    base = 178 + 60 * sheen
    tint = (math.sin(3 * a) * 26, math.sin(3 * a + 2.1) * 26, math.sin(3 * a + 4.2) * 26)
    return tuple(int(max(0, min(255, base + t))) for t in tint) + (255,)


def drive_colour(x, y):
    if not inside_rounded_rect(x, y, DRIVE_LEFT, DRIVE_TOP, DRIVE_RIGHT, DRIVE_BOTTOM, DRIVE_CORNER):
        return None
    if inside_rounded_rect(x, y, DRIVE_LEFT + 5, DRIVE_TOP + 5, DRIVE_RIGHT - 5, DRIVE_BOTTOM - 5,
                           DRIVE_CORNER - 5):
        if SLOT_LEFT <= x <= SLOT_RIGHT and SLOT_TOP <= y <= SLOT_BOTTOM:
            return (18, 20, 26, 255)
        if math.hypot(x - LIGHT_CENTRE[0], y - LIGHT_CENTRE[1]) <= LIGHT_RADIUS:
            return (64, 200, 96, 255)
        shade = 92 - (y - DRIVE_TOP) * 0.35
        return (int(shade), int(shade + 6), int(shade + 18), 255)
    return (40, 44, 56, 255)


def sample(x, y):
    # The drive's front hides the lower part of the disc: the disc is going in.
    colour = drive_colour(x, y)
    if colour is not None:
        return colour
    colour = disc_colour(x, y)
    return colour if colour is not None else (0, 0, 0, 0)


def render(size):
    """Rows of premultiplied-then-unpremultiplied RGBA pixels, top row first."""
    scale = 256.0 / size
    step = scale / SUPERSAMPLE
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    r, g, b, a = sample(px * scale + (sx + 0.5) * step, py * scale + (sy + 0.5) * step)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SUPERSAMPLE * SUPERSAMPLE
            alpha = acc[3] / n
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(c / acc[3])) for c in acc[:3]) + (int(round(alpha)),))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def dib(rows):
    """A BITMAPINFOHEADER image of twice the height: BGRA rows bottom-up, then the AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + pixels + mask


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else __file__.rsplit("/", 1)[0] + "/corvanth.ico"
    images = [png(render(s)) if s == 256 else dib(render(s)) for s in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    for size, data in zip(SIZES, images):
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(directory + b"".join(images))


if __name__ == "__main__":
    main()
