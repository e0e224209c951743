#!/usr/bin/env python3
"""Writes res/brushes/BRUSH0.dib .. BRUSH7.dib: the eight 8x8 darkening patterns as
136-byte device-independent bitmaps (40-byte info header, 16-colour palette, 4-bit rows,
bottom row first). Run it only to regenerate the committed files."""
import pathlib
import struct

PATTERNS = [  # rows top to bottom, '#' black, '.' white
    ["........", ".#...#..", "........", "........", "........", ".#...#..", "........", "........"],
    ["........", ".#...#..", "........", "...#...#", "........", ".#...#..", "........", "...#...#"],
    ["........", ".#.#.#.#", "........", ".#.#.#.#", "........", ".#.#.#.#", "........", ".#.#.#.#"],
    ["#.#.#.#.", ".#.#.#.#", "#.#.#.#.", ".#.#.#.#", "#.#.#.#.", ".#.#.#.#", "#.#.#.#.", ".#.#.#.#"],
    ["#.#.#.#.", ".###.###", "#.#.#.#.", "##.###.#", "#.#.#.#.", ".###.###", "#.#.#.#.", "##.###.#"],
    ["#.#.#.#.", "########", "#.#.#.#.", "########", "#.#.#.#.", "########", "#.#.#.#.", "########"],
    ["#.###.##", "########", "###.###.", "########", "#.###.##", "########", "###.###.", "########"],
    ["########", "########", "###.###.", "########", "########", "########", "###.###.", "########"],
]

# The standard 16-colour palette as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def dib(rows):
    header = struct.pack("<IiiHHIIiiII", 40, 8, 8, 1, 4, 0, 32, 0, 0, 0, 0)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    body = b""
    for row in reversed(rows):
        idx = [0 if c == "#" else 15 for c in row]
        body += bytes((idx[i] << 4) | idx[i + 1] for i in range(0, 8, 2))
    data = header + palette + body
    assert len(data) == 136
    return data


if __name__ == "__main__":
    out = pathlib.Path(__file__).resolve().parent.parent / "res" / "brushes"
    out.mkdir(parents=True, exist_ok=True)
    for i, rows in enumerate(PATTERNS):
        (out / f"BRUSH{i}.dib").write_bytes(dib(rows))
