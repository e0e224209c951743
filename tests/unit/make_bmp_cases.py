#!/usr/bin/python3
"""Writes Windows BMP test pictures with the pixels each must decode to.

Every picture starts from a grid of logical pixels chosen here; the file is encoded from it,
and the expected rendering is written beside it as a binary PPM (name.ppm). Pictures that
must be refused get no PPM. MANIFEST lists every file with "pixels" or "refused".

Covered: 1/2/4/8-bit palettes (full and small), RLE8 and RLE4 (runs, absolute stretches,
line ends, skips, end of picture), 16-bit 5-5-5 and 5-6-5 (plain and bit fields), 24-bit,
32-bit (plain and bit fields, also 10-bit channels), bottom-up and top-down, the OS/2
BITMAPCOREHEADER, V4 and V5 headers; cut files and hostile headers.

Usage: make_bmp_cases.py OUTPUT_DIR
"""
import os
import struct
import sys

BLACK = (0, 0, 0)
BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS = 0, 1, 2, 3


def palette_of(count, seed):
    """`count` distinct colours."""
    return [((i * 37 + seed) % 256, (i * 91 + 2 * seed) % 256, (255 - i * 13 - seed) % 256)
            for i in range(count)]


def index_grid(width, height, colours):
    return [[(x * 3 + y * 5 + x * y) % colours for x in range(width)] for y in range(height)]


def colour_grid(width, height):
    return [[((x * 29 + y * 3) % 256, (y * 47 + x) % 256, (x * y * 7 + 11) % 256)
             for x in range(width)] for y in range(height)]


def info_header(size, width, height, bpp, compression, colours_used=0, masks=None):
    header = struct.pack('<IiiHHIIiiII', size, width, height, 1, bpp, compression, 0, 2835,
                         2835, colours_used, 0)
    if size >= 52:
        header += struct.pack('<III', *(masks or (0, 0, 0)))
    if size >= 56:
        header += struct.pack('<I', 0)  # alpha mask
    if size >= 108:
        header += struct.pack('<I', 0x73524742) + bytes(36) + bytes(12)  # 'sRGB', unused
    if size >= 124:
        header += struct.pack('<IIII', 4, 0, 0, 0)  # intent, no profile
    assert len(header) == size, (len(header), size)
    return header


def core_header(width, height, bpp):
    return struct.pack('<IHHHH', 12, width, height, 1, bpp)


def palette_bytes(palette, entry_size=4):
    return b''.join(bytes((b, g, r)) + bytes(entry_size - 3) for r, g, b in palette)


def bmp_file(header, between, pixels):
    offset = 14 + len(header) + len(between)
    return b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset) + header + \
        between + pixels


def pack_rows(rows, bpp, top_down=False):
    """Rows given top first, each a list of pixel values (indexes, or bytes per pixel)."""
    out = b''
    for row in (rows if top_down else reversed(rows)):
        if bpp <= 8:
            bits = ''.join(format(v, '0%db' % bpp) for v in row)
            bits += '0' * (-len(bits) % 8)
            data = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
        else:
            data = b''.join(row)
        out += data + bytes(-len(data) % 4)
    return out


def paletted(name, width, height, bpp, colours, header='info', top_down=False):
    palette = palette_of(colours, width + bpp)
    indexes = index_grid(width, height, colours)
    pixels = pack_rows(indexes, bpp, top_down)
    if header == 'core':
        head, between = core_header(width, height, bpp), palette_bytes(palette, 3)
    else:
        size = {'info': 40, 'v4': 108, 'v5': 124}[header]
        used = 0 if colours == 1 << bpp else colours
        head = info_header(size, width, -height if top_down else height, bpp, BI_RGB, used)
        between = palette_bytes(palette)
    expected = [[palette[i] for i in row] for row in indexes]
    return name, bmp_file(head, between, pixels), expected


def widen(value, bits):
    """A channel of `bits` bits widened to 8 by repeating its bits."""
    if bits >= 8:
        return value >> (bits - 8)
    out, filled = 0, 0
    while filled < 8:
        out, filled = (out << bits) | value, filled + bits
    return out >> (filled - 8)


def with_masks(name, width, height, bpp, masks, compression, header_size=40,
               between_extra=b'', top_down=False):
    """16- or 32-bit pixels packed with `masks`; every channel value used, white included."""
    rows, expected = [], []
    for y in range(height):
        row, expected_row = [], []
        for x in range(width):
            pixel, colour = 0, []
            for c, mask in enumerate(masks):
                shift = (mask & -mask).bit_length() - 1
                bits = bin(mask).count('1')
                top = (1 << bits) - 1
                value = top if (x + y) % 5 == 0 else (x * 7 + y * 13 + c * 5) % (top + 1)
                pixel |= value << shift
                colour.append(widen(value, bits))
            row.append(pixel.to_bytes(bpp // 8, 'little'))
            expected_row.append(tuple(colour))
        rows.append(row)
        expected.append(expected_row)
    h = -height if top_down else height
    if compression == BI_BITFIELDS and header_size >= 52:
        head, between = info_header(header_size, width, h, bpp, compression, 0, masks), b''
    else:
        head = info_header(header_size, width, h, bpp, compression)
        between = struct.pack('<III', *masks) if compression == BI_BITFIELDS else b''
    return name, bmp_file(head, between + between_extra, pack_rows(rows, bpp, top_down)), expected


def rgb24(name, width, height, header='info', top_down=False, with_palette=False):
    grid = colour_grid(width, height)
    rows = [[bytes((b, g, r)) for r, g, b in row] for row in grid]
    if header == 'core':
        head, between = core_header(width, height, 24), b''
    else:
        head = info_header(40, width, -height if top_down else height, 24, BI_RGB,
                           256 if with_palette else 0)
        between = palette_bytes(palette_of(256, 1)) if with_palette else b''
    return name, bmp_file(head, between, pack_rows(rows, 24, top_down)), grid


class Rle:
    """An RLE8 or RLE4 stream built op by op, remembering which byte gives each pixel."""

    def __init__(self, width, height, four):
        self.width, self.height, self.four = width, height, four
        self.data = bytearray()
        self.x, self.row = 0, 0          # row 0 is the bottom row
        self.pixels = {}                 # (x, row) -> (palette index, byte that gives it)
        self.ended = False

    def _set(self, x, index, at):
        if x < self.width and self.row < self.height and not self.ended:
            self.pixels[(x, self.row)] = (index, at)

    def run(self, count, first, second=None):
        at = len(self.data) + 1
        self.data += bytes((count, (first << 4 | second) if self.four else first))
        for k in range(count):
            self._set(self.x + k, first if k % 2 == 0 or not self.four else second, at)
        self.x += count

    def absolute(self, indexes):
        assert len(indexes) >= 3
        self.data += bytes((0, len(indexes)))
        start = len(self.data)
        if self.four:
            padded = indexes + [0] * (len(indexes) % 2)
            body = bytes(padded[i] << 4 | padded[i + 1] for i in range(0, len(padded), 2))
            for k, index in enumerate(indexes):
                self._set(self.x + k, index, start + k // 2)
        else:
            body = bytes(indexes)
            for k, index in enumerate(indexes):
                self._set(self.x + k, index, start + k)
        self.data += body + bytes(len(body) % 2)
        self.x += len(indexes)

    def end_of_line(self):
        self.data += b'\x00\x00'
        self.x, self.row = 0, self.row + 1

    def skip(self, dx, dy):
        self.data += bytes((0, 2, dx, dy))
        self.x, self.row = self.x + dx, self.row + dy

    def end(self):
        self.data += b'\x00\x01'
        self.ended = True

    def picture(self, name, palette, cut=None):
        data = bytes(self.data[:cut] if cut is not None else self.data)
        head = info_header(40, self.width, self.height, 4 if self.four else 8,
                           BI_RLE4 if self.four else BI_RLE8, len(palette))
        expected = [[BLACK] * self.width for _ in range(self.height)]
        for (x, row), (index, at) in self.pixels.items():
            if at < len(data):
                expected[self.height - 1 - row][x] = palette[index]
        return name, bmp_file(head, palette_bytes(palette), data), expected


def rle_cases():
    cases = []
    for four in (False, True):
        kind = 'rle4' if four else 'rle8'
        colours = 16 if four else 256
        palette = palette_of(colours, 3 if four else 5)
        width, height = 23, 9
        # Every row covered: runs and absolute stretches only.
        full = Rle(width, height, four)
        for row in range(height):
            full.run(5, row % colours, (row + 1) % colours)
            full.absolute([(row * 3 + k) % colours for k in range(7)])  # odd: padded
            full.run(width - 12, (row + 9) % colours, 2)
            full.end_of_line()
        full.end()
        cases.append(full.picture(kind, palette))
        # Line ends before the right edge, skips, a run past the edge, an early end.
        holes = Rle(width, height, four)
        holes.run(4, 1, 2)
        holes.end_of_line()
        holes.absolute([3, 4, 5, 6, 7, 8])
        holes.skip(5, 2)
        holes.run(30, 9, 10)  # runs past the right edge: clipped
        holes.end_of_line()
        holes.skip(7, 1)
        holes.absolute([11, 12, 13])
        holes.end()
        holes.run(3, 14, 15)  # after the end of the picture: not drawn
        cases.append(holes.picture(kind + '-skips', palette))
        # Cut in the middle of an absolute stretch.
        cases.append(full.picture(kind + '-cut', palette, cut=len(full.data) // 2 + 3))
    return cases


def good_cases():
    cases = [
        paletted('pal1', 31, 5, 1, 2),
        paletted('pal1-topdown', 17, 4, 1, 2, top_down=True),
        paletted('pal2', 9, 4, 2, 4),
        paletted('pal4', 7, 6, 4, 16),
        paletted('pal4-small-palette', 10, 3, 4, 12),
        paletted('pal8', 13, 5, 8, 256),
        paletted('pal8-small-palette', 11, 4, 8, 20),
        paletted('pal8-w124', 124, 3, 8, 256),
        paletted('pal8-w125', 125, 3, 8, 256),
        paletted('pal8-w126', 126, 3, 8, 256),
        paletted('pal8-topdown', 13, 5, 8, 256, top_down=True),
        paletted('pal1-core', 19, 3, 1, 2, header='core'),
        paletted('pal4-core', 9, 3, 4, 16, header='core'),
        paletted('pal8-core', 13, 5, 8, 256, header='core'),
        paletted('pal8-v4', 13, 5, 8, 256, header='v4'),
        paletted('pal8-v5', 13, 5, 8, 256, header='v5'),
        with_masks('rgb16-555', 12, 5, 16, (0x7C00, 0x03E0, 0x001F), BI_RGB),
        with_masks('rgb16-555-bitfields', 12, 5, 16, (0x7C00, 0x03E0, 0x001F), BI_BITFIELDS),
        with_masks('rgb16-565', 12, 5, 16, (0xF800, 0x07E0, 0x001F), BI_BITFIELDS),
        with_masks('rgb16-565-palette', 11, 5, 16, (0xF800, 0x07E0, 0x001F), BI_BITFIELDS,
                   between_extra=palette_bytes(palette_of(256, 9))),
        with_masks('rgb16-565-v5', 12, 4, 16, (0xF800, 0x07E0, 0x001F), BI_BITFIELDS, 124),
        with_masks('rgb16-444-topdown', 10, 4, 16, (0x0F00, 0x00F0, 0x000F), BI_BITFIELDS,
                   top_down=True),
        rgb24('rgb24', 11, 6),
        rgb24('rgb24-topdown', 11, 6, top_down=True),
        rgb24('rgb24-palette', 9, 4, with_palette=True),
        rgb24('rgb24-core', 7, 3, header='core'),
        with_masks('rgb32', 9, 5, 32, (0xFF0000, 0x00FF00, 0x0000FF), BI_RGB),
        with_masks('rgb32-bitfields', 9, 5, 32, (0xFF0000, 0x00FF00, 0x0000FF), BI_BITFIELDS),
        with_masks('rgb32-bitfields-bgr', 9, 5, 32, (0xFF000000, 0x00FF0000, 0x0000FF00),
                   BI_BITFIELDS),
        with_masks('rgb32-10bit', 9, 5, 32, (0x3FF00000, 0x000FFC00, 0x000003FF), BI_BITFIELDS),
        with_masks('rgb32-v4', 9, 5, 32, (0x0000FF00, 0x00FF0000, 0xFF000000), BI_BITFIELDS, 108),
    ]
    return cases + rle_cases()


def cut(name, case, keep):
    """The file cut after `keep` pixel bytes; pixels whose bytes are gone are black."""
    _, data, expected = case
    offset = struct.unpack_from('<I', data, 10)[0]
    width, height = len(expected[0]), len(expected)
    bpp = struct.unpack_from('<H', data, 28)[0]
    stride = (width * bpp + 31) // 32 * 4
    top_down = struct.unpack_from('<i', data, 22)[0] < 0
    kept = [row[:] for row in expected]
    for y in range(height):
        file_row = y if top_down else height - 1 - y
        for x in range(width):
            last_byte = file_row * stride + ((x + 1) * bpp + 7) // 8 - 1
            if last_byte >= keep:
                kept[y][x] = BLACK
    return name, data[:offset + keep], kept


def truncated_cases():
    return [
        cut('rgb24-cut-mid-row', rgb24('', 10, 8), 5 * 32 + 13),  # 8 rows of 32 bytes
        cut('pal8-cut-mid-row', paletted('', 13, 6, 8, 256), 16 * 4 + 5),
        cut('rgb16-cut', with_masks('', 12, 6, 16, (0xF800, 0x07E0, 0x001F), BI_BITFIELDS),
            24 * 4 + 3),
        cut('pal8-topdown-cut', paletted('', 13, 6, 8, 256, top_down=True), 16 * 4 + 1),
    ]


def refused_cases():
    pal8 = paletted('', 13, 5, 8, 256)[1]
    rgb = rgb24('', 11, 6)[1]

    def patched(data, offset, fmt, value):
        out = bytearray(data)
        struct.pack_into(fmt, out, offset, value)
        return bytes(out)

    huge = bmp_file(info_header(40, 11000, 11000, 24, BI_RGB), b'', bytes(1024 - 54))
    beyond_limit_rle = bmp_file(info_header(40, 8193, 8193, 8, BI_RLE8, 2),
                                palette_bytes(palette_of(2, 1)), b'\x00\x01' * 33000)
    sparse_rle = bmp_file(info_header(40, 2000, 2000, 8, BI_RLE8, 2),
                          palette_bytes(palette_of(2, 1)), b'\x00\x01' * 50)
    topdown_rle = patched(rle_cases()[0][1], 22, '<i', -9)
    return [
        ('gif-named-bmp', b'GIF89a\x02\x00\x02\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,'
         b'\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x02\x84Q\x00;'),
        ('empty', b''),
        ('magic-only', b'BM'),
        ('cut-in-header', pal8[:30]),
        ('huge-header-small-file', huge),
        ('beyond-pixel-limit', beyond_limit_rle),
        ('rle-too-little-data', sparse_rle),
        ('rle-top-down', topdown_rle),
        ('less-than-half-the-pixels', rgb[:54 + 11 * 6 * 3 // 2 - 40]),
        ('jpeg-compression', patched(rgb, 30, '<I', 4)),
        ('png-compression', patched(rgb, 30, '<I', 5)),
        ('24-bit-with-bitfields', patched(rgb, 30, '<I', BI_BITFIELDS)),
        ('rle8-with-4-bits', patched(pal8, 30, '<I', BI_RLE4)),
        ('7-bits-per-pixel', patched(pal8, 28, '<H', 7)),
        ('two-planes', patched(pal8, 26, '<H', 2)),
        ('zero-width', patched(pal8, 18, '<i', 0)),
        ('negative-width', patched(pal8, 18, '<i', -13)),
        ('zero-height', patched(pal8, 22, '<i', 0)),
        ('most-negative-height', patched(pal8, 22, '<i', -2**31)),
        ('header-size-200', patched(pal8, 14, '<I', 200)),
        ('header-size-beyond-file', patched(pal8[:60], 14, '<I', 124)),
    ]


def write_ppm(path, pixels):
    with open(path, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (len(pixels[0]), len(pixels)))
        f.write(b''.join(bytes(p) for row in pixels for p in row))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    manifest = []
    for name, data, expected in good_cases() + truncated_cases():
        with open(os.path.join(out, name + '.bmp'), 'wb') as f:
            f.write(data)
        write_ppm(os.path.join(out, name + '.ppm'), expected)
        manifest.append('%s.bmp pixels' % name)
    for name, data in refused_cases():
        with open(os.path.join(out, name + '.bmp'), 'wb') as f:
            f.write(data)
        manifest.append('%s.bmp refused' % name)
    with open(os.path.join(out, 'MANIFEST'), 'w') as f:
        f.write('\n'.join(manifest) + '\n')


if __name__ == '__main__':
    main()
