#!/usr/bin/env python3
# Draws keyless-performer.png, the input of the "Luma_Key" sheet: footage as a camera gives it,
# opaque everywhere, with no alpha key. A bright figure (lit from the left, so its own brightness
# runs from about 0.45 to 0.9) stands before a backdrop that darkens from about 0.16 at the left to
# black at the right, so each threshold of the key leaves a different part of the backdrop in the
# performer. Python's standard library only; run it again to remake the file byte for byte.
import math
import struct
import zlib

W, H = 384, 216


def luminance_of_backdrop(x, y):
    return 0.16 * (1.0 - x / (W - 1)) + 0.02 * math.sin(y / 9.0)


def inside_figure(x, y):
    cx = W * 0.5
    def capsule(ax, ay, bx, by, r):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= r * r
    head = (x - cx) ** 2 + (y - 42) ** 2 <= 17 ** 2
    body = capsule(cx, 70, cx, 130, 22)
    arms = capsule(cx - 14, 72, cx - 62, 40, 8) or capsule(cx + 14, 72, cx + 58, 112, 8)
    legs = capsule(cx - 10, 130, cx - 34, 200, 10) or capsule(cx + 10, 130, cx + 30, 200, 10)
    return head or body or arms or legs


def pixel(x, y):
    if inside_figure(x, y):
        lum = 0.45 + 0.45 * (1.0 - (x - W * 0.5 + 70) / 140.0)  # lit from the left
        lum = max(0.45, min(0.9, lum))
        return (min(1.0, lum * 1.1), lum, lum * 0.85)
    lum = max(0.0, luminance_of_backdrop(x, y))
    return (lum * 0.8, lum, lum * 1.25)


rows = bytearray()
for y in range(H):
    rows.append(0)
    for x in range(W):
        for c in pixel(x, y):
            rows.append(max(0, min(255, int(round(c * 255)))))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
with open(__file__.rsplit("/", 1)[0] + "/keyless-performer.png" if "/" in __file__ else "keyless-performer.png",
          "wb") as f:
    f.write(png)
