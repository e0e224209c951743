"""Expected screens of the farewell, computed independently of the program: test pictures,
the eight darkening patterns, and the frames they give."""

import os
import pathlib
import struct
import tempfile

from duskell_e2e import Picture

# The darkening patterns as the repository's one table holds them, rows top to bottom, '#' black
# and '.' white: read here rather than from the program.
PATTERN_TABLE = pathlib.Path(__file__).resolve().parents[2] / "res" / "brushes" / "patterns.txt"


def read_patterns(path=PATTERN_TABLE):
    rows = [r for r in path.read_text("ascii").splitlines() if r.strip() and r[:2] != "//"]
    if len(rows) != 64 or any(len(r) != 8 or set(r) - set("#.") for r in rows):
        raise ValueError(f"{path}: expected 8 patterns of 8 rows of 8 '#' or '.' characters")
    return [rows[i:i + 8] for i in range(0, 64, 8)]


PATTERNS = read_patterns()

# The message's top-left corner on the primary screen: nothing is drawn above or left of it.
MESSAGE_LEFT, MESSAGE_TOP = 50, 80
# What follow_fade's classify answers for the message's black.
MESSAGE = "message"
# A safety net only: the program stands still while each capture is looked at, so on a busy
# machine the fade takes longer to follow, never a different course.
FOLLOW_TIMEOUT = 240.0


def desktop_picture(width, height):
    """A desktop whose neighbouring pixels all differ, so that any shift or scaling shows."""
    return Picture.from_function(
        width, height, lambda x, y: ((x * 7 + y) & 0xFF, (y * 5 + 3) & 0xFF, (x + y * 11) & 0xFF))


def darkened(picture, step):
    """`picture` after darkening steps 1..step: pattern step-1 ANDed over it (they nest)."""
    if step == 0:
        return picture
    rows = PATTERNS[step - 1]
    width = picture.width
    mask = bytearray()
    for y in range(picture.height):
        row = rows[y % 8]
        line = b"".join(b"\xff\xff\xff" if row[x % 8] == "." else b"\0\0\0" for x in range(8))
        mask += (line * (width // 8 + 1))[: width * 3]
    data = int.from_bytes(picture.data, "big") & int.from_bytes(mask, "big")
    return Picture(width, picture.height, data.to_bytes(len(picture.data), "big"))


def which_step(shot, frames):
    """The darkening step (0..8) whose frame `shot` is exactly, or None."""
    for step, frame in enumerate(frames):
        if shot.data == frame.data:
            return step
    return None


def write_bmp(path, width, height, rgb_at):
    """A 24-bit Windows BMP file, rows bottom-up, each padded to four bytes."""
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            r, g, b = rgb_at(x, y)
            row += bytes((b, g, r))
        body += row + b"\0" * (stride - len(row))
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + body)


def inset_picture(width, height, source_width, source_height, rgb_at, margin=100):
    """The screen with a picture stretched into the rectangle `margin` inside each edge on
    black, each screen pixel taking the picture's pixel under its centre."""
    inner_w, inner_h = width - 2 * margin, height - 2 * margin

    def at(x, y):
        if margin <= x < width - margin and margin <= y < height - margin:
            sx = (2 * (x - margin) + 1) * source_width // (2 * inner_w)
            sy = (2 * (y - margin) + 1) * source_height // (2 * inner_h)
            return rgb_at(sx, sy)
        return (0, 0, 0)

    return Picture.from_function(width, height, at)


def crop(picture, x, y, width, height):
    """The part of `picture` with its top-left at (x, y)."""
    row = picture.width * 3
    data = b"".join(picture.data[(y + line) * row + x * 3:(y + line) * row + (x + width) * 3]
                    for line in range(height))
    return Picture(width, height, data)


def shows_pause_label(picture):
    """The red pause label on white at the top-left corner of `picture`."""
    red = sum(1 for _, _, (r, g, b) in picture.pixels(left=10, top=10, right=200, bottom=40)
              if r > 200 and g < 80 and b < 80)
    return red > 20 and picture.pixel(10, 10) == (255, 255, 255)


def is_black(picture):
    return not any(picture.data)


def is_message_frame(picture):
    """Black, with nothing but the message's glyphs to the right of and below its corner (no
    glyph at all while only the lead byte of a double-byte character is revealed)."""
    if any(picture.data[: MESSAGE_TOP * picture.width * 3]):
        return False
    return all(rgb == (0, 0, 0) for _, _, rgb in picture.pixels(right=MESSAGE_LEFT))


def keep_for_later(picture, name):
    """Saves a capture that failed a test where a person can look at it; answers the path."""
    path = os.path.join(tempfile.gettempdir(), f"duskell-e2e-{name}.ppm")
    picture.save_ppm(path)
    return path


def follow_fade(test, desktop, run, classify, timeout=FOLLOW_TIMEOUT):
    """Follows the fade frame by frame until the message replaces it, holding the program
    still (Desktop.held) on each frame while it is captured and looked at; between two
    captures the program goes on for a moment, which is a tick at most. `classify(shot)`
    names what a capture shows: a darkening step (or one per screen), MESSAGE, or None for
    anything else. Before the fade's first frame anything may show; from then on every
    capture must show a step or the message. Answers the steps seen, in order and without
    repeats, and the first capture of the message."""
    seen = []
    for shot in desktop.still_frames(run, timeout):
        if shot is None:
            test.fail(f"the program ended (status {run.wait(0)}) after steps {seen}, before "
                      f"its message; it said: {run.stdout()!r} {run.stderr()!r}")
        shown = classify(shot)
        if shown == MESSAGE and seen:
            return seen, shot
        if shown is None or shown == MESSAGE:
            if seen:
                kept = keep_for_later(shot, "unexpected")
                test.fail(f"a capture after steps {seen} shows no darkening frame ({kept})")
            continue  # the fade has not begun
        if not seen or seen[-1] != shown:
            seen.append(shown)
    test.fail(f"the message did not appear within {timeout} s (steps seen: {seen})")
