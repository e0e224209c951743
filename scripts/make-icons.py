#!/usr/bin/env python3
"""Writes res/icons/duskell-32.png and duskell-16.png: the application icon, a dusk sun
sinking behind a horizon over dark water, as 4-bit PNGs with a 16-colour palette. Run it
only to regenerate the committed files."""
import math
import pathlib
import struct
import zlib

# The 16 colours, by palette index.
PALETTE = [
    0x140C2A,  # 0 night sky at the top
    0x24164A,  # 1
    0x3B1E63,  # 2
    0x5E2670,  # 3
    0x8A3070,  # 4
    0xB8405F,  # 5
    0xE05A4A,  # 6 glow right above the horizon
    0xF4883A,  # 7 sun rim
    0xFBB43C,  # 8 sun
    0xFFE07A,  # 9 sun core
    0x0A0616,  # 10 horizon line
    0x1A1236,  # 11 water
    0x2A1C50,  # 12 water, lighter swell
    0xD8643E,  # 13 reflection
    0xF7B24A,  # 14 reflection highlight
    0x000000,  # 15 unused: completes the 16-colour palette
]

SKY = [0, 1, 2, 3, 4, 5, 6]  # bands from the top of the sky down to the horizon


def pixel(x, y, size):
    """Palette index at pixel (x, y) of a size x size icon."""
    unit = size / 32.0  # icon pixels per 32-pixel unit
    cx = (x + 0.5) / unit  # centre of the pixel in 32-pixel units
    cy = (y + 0.5) / unit
    horizon = 21.0
    sun_x, sun_y, sun_r = 16.0, 21.0, 9.0 if size >= 32 else 10.0
    if cy < horizon:
        d = math.hypot(cx - sun_x, cy - sun_y)
        # Haze stripes across the lower half of the sun, every third pixel row.
        stripe = cy > 15.0 and y % 3 == (1 if size >= 32 else 2)
        if d < sun_r and not stripe:
            if d < sun_r * 0.45:
                return 9
            return 8 if d < sun_r * 0.8 else 7
        band = int(cy / horizon * len(SKY))
        return SKY[min(band, len(SKY) - 1)]
    if y == int(horizon * unit):
        return 10
    # Water: the sun's reflection narrows with depth and breaks into every other row.
    depth = cy - horizon
    half = max(0.0, sun_r * (1.0 - depth / 12.0))
    if abs(cx - sun_x) < half and y % 2 == 0:
        return 14 if abs(cx - sun_x) < half * 0.5 else 13
    swell = size >= 32 and y % 4 == 1 and (x + y) % 7 < 2
    return 12 if swell else 11


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(size):
    """A size x size PNG, colour type 3 (palette), 4 bits per pixel."""
    header = struct.pack(">IIBBBBB", size, size, 4, 3, 0, 0, 0)
    palette = b"".join(struct.pack(">I", colour)[1:] for colour in PALETTE)
    raw = b""
    for y in range(size):
        indices = [pixel(x, y, size) for x in range(size)]
        row = bytes((indices[x] << 4) | indices[x + 1] for x in range(0, size, 2))
        raw += b"\0" + row  # filter type 0: none
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", palette)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    folder = pathlib.Path(__file__).resolve().parent.parent / "res" / "icons"
    folder.mkdir(parents=True, exist_ok=True)
    for size in (32, 16):
        (folder / f"duskell-{size}.png").write_bytes(png(size))


if __name__ == "__main__":
    main()
