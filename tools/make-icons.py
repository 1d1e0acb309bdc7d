#!/usr/bin/env python3
"""Draws the program's icon (a blue globe with an orange up-arrow: an address kept current) at
16, 32 and 48 pixels, as PNG files and one Windows .ico holding all three; and the same globe
with a warning mark in place of the arrow (ddns-warn-*), which the tray shows after a failure.
Pure Python, so it runs anywhere: python3 tools/make-icons.py src/ui/icons"""
import math
import struct
import sys
import zlib

def inside_arrow(x, y):
    # An arrow pointing up in the lower right quarter, in unit coordinates.
    cx, top, bottom = 0.74, 0.42, 0.97
    if top <= y <= 0.66 and abs(x - cx) <= (y - top) * 0.95:
        return True
    return 0.66 <= y <= bottom and abs(x - cx) <= 0.085

def warning_mark(x, y):
    """Colour of the warning triangle at a point, or None outside it."""
    cx, top, bottom, half = 0.72, 0.36, 0.98, 0.29
    def inside(margin):
        t, b = top + margin * 2.2, bottom - margin
        return t <= y <= b and abs(x - cx) <= (y - t) / (b - t) * (half - margin * 1.2)
    if not inside(0):
        return None
    if not inside(0.045):
        return (122, 74, 0, 255)  # outline
    if abs(x - cx) <= 0.036 and (0.56 <= y <= 0.80 or 0.85 <= y <= 0.91):
        return (0, 0, 0, 255)  # the exclamation mark
    return (245, 184, 0, 255)

def pixel(x, y, warning=False):
    """Colour at a point of the unit square, RGBA 0..255, before antialiasing."""
    if warning:
        mark = warning_mark(x, y)
        if mark:
            return mark
    elif inside_arrow(x, y):
        return (245, 140, 20, 255)
    dx, dy = x - 0.44, y - 0.46
    r = math.hypot(dx, dy)
    if r > 0.42:
        return (0, 0, 0, 0)
    if r > 0.385:
        return (16, 60, 140, 255)  # rim
    # Meridians and parallels of the globe.
    on_line = abs(dy) < 0.018 or abs(dx) < 0.018 or abs(abs(dy) - 0.2) < 0.016 \
        or abs(math.hypot(dx * 2.2, dy) - 0.385) < 0.02
    if on_line:
        return (225, 240, 255, 255)
    shade = int(60 * (dx + dy))
    return (max(0, 40 - shade), max(0, 120 - shade), min(255, 225 - shade), 255)

def render(size, warning=False, samples=4):
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = pixel((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size,
                              warning)
                    a = c[3]
                    for i in range(3):
                        acc[i] += c[i] * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            rgb = [int(acc[i] / acc[3]) if acc[3] else 0 for i in range(3)]
            row += bytes(rgb + [int(round(alpha))])
        rows.append(bytes(row))
    return rows

def png(rows, size):
    raw = b"".join(b"\0" + r for r in rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, blob in images:
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return header + entries + data

def main(folder):
    for name, warning in (("ddns", False), ("ddns-warn", True)):
        images = []
        for size in (16, 32, 48):
            blob = png(render(size, warning), size)
            with open(f"{folder}/{name}-{size}.png", "wb") as f:
                f.write(blob)
            images.append((size, blob))
        with open(f"{folder}/{name}.ico", "wb") as f:
            f.write(ico(images))

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
