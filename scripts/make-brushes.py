#!/usr/bin/env python3
"""Writes res/brushes/BRUSH0.dib .. BRUSH7.dib from the table res/brushes/patterns.txt: the
eight 8x8 darkening patterns as 136-byte device-independent bitmaps (40-byte info header,
16-colour palette, 4-bit rows, bottom row first). Run it only to regenerate the committed
files after changing the table."""
import pathlib
import struct

TABLE = pathlib.Path(__file__).resolve().parent.parent / "res" / "brushes" / "patterns.txt"


def read_patterns(path=TABLE):
    """The eight patterns of the table, each 8 rows top to bottom, '#' black, '.' white."""
    rows = [r for r in path.read_text("ascii").splitlines() if r.strip() and r[:2] != "//"]
    if len(rows) != 64 or any(len(r) != 8 or set(r) - set("#.") for r in rows):
        raise SystemExit(f"{path}: expected 8 patterns of 8 rows of 8 '#' or '.' characters")
    return [rows[i:i + 8] for i in range(0, 64, 8)]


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
    for i, rows in enumerate(read_patterns()):
        (out / f"BRUSH{i}.dib").write_bytes(dib(rows))
