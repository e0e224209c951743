"""Pictures as the tests compare them: RGB, 8 bits a channel, from a capture or made up."""

from harness_basics import HarnessError


class Picture:
    """An RGB picture, 8 bits a channel, rows top to bottom: a screen capture or a test image."""

    def __init__(self, width, height, data):
        if len(data) != width * height * 3:
            raise HarnessError(f"{len(data)} bytes are no {width}x{height} RGB picture")
        self.width = width
        self.height = height
        self.data = bytes(data)

    @classmethod
    def from_function(cls, width, height, rgb_at):
        data = bytearray(width * height * 3)
        index = 0
        for y in range(height):
            for x in range(width):
                data[index:index + 3] = bytes(rgb_at(x, y))
                index += 3
        return cls(width, height, data)

    @classmethod
    def from_xrgb(cls, width, height, pixels, stride):
        """From 32-bit pixels as X keeps them on a little-endian machine (blue, green, red,
        unused), `stride` bytes a row."""
        if stride != width * 4:
            pixels = b"".join(pixels[y * stride:y * stride + width * 4] for y in range(height))
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = pixels[2::4], pixels[1::4], pixels[0::4]
        return cls(width, height, rgb)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def pixels(self, left=0, top=0, right=None, bottom=None):
        """Yields (x, y, (r, g, b)) over the rectangle [left, right) x [top, bottom)."""
        right = self.width if right is None else right
        bottom = self.height if bottom is None else bottom
        for y in range(top, bottom):
            for x in range(left, right):
                yield x, y, self.pixel(x, y)

    def count(self, predicate, **rectangle):
        return sum(1 for _, _, rgb in self.pixels(**rectangle) if predicate(rgb))

    def save_ppm(self, path):
        with open(path, "wb") as out:
            out.write(b"P6\n%d %d\n255\n" % (self.width, self.height))
            out.write(self.data)


def picture_from_ppm(data):
    """A Picture from a binary PPM (P6, maxval 255), as ImageMagick writes it."""
    fields = []
    index = 0
    while len(fields) < 4:
        while data[index:index + 1].isspace():
            index += 1
        if data[index:index + 1] == b"#":
            index = data.index(b"\n", index) + 1
            continue
        start = index
        while not data[index:index + 1].isspace():
            index += 1
        fields.append(data[start:index])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise HarnessError(f"not an 8-bit PPM: {fields}")
    width, height = int(fields[1]), int(fields[2])
    return Picture(width, height, data[index + 1:index + 1 + width * height * 3])
