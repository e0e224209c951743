"""The farewell on a Wayland output at scale 2 beside one at scale 1 (real sway 1.7 and KWin
5.27, headless) is the farewell on X11 at the same device sizes and ratios (Xvfb cut into two
monitors, Qt told each monitor's ratio by QT_SCREEN_SCALE_FACTORS): the same desktop on both,
the program held still (SIGSTOP, or the X server's grab) at every frame it shows, and each
output's frames, one after another from the frozen scene through the eight darkening steps to
the whole message, equal pixel for pixel with the same monitor's frames on X11.

    /usr/bin/python3 tests/e2e/test_scaled_like_x11.py --exe build/bin/duskell \\
        --build-dir build --wallpaper build/tests/e2e/duskell_e2e_wallpaper
"""

import argparse
import hashlib
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import OPTIONS, STUB_INI, TICK, Desktop, ProgramRun, main, required_path  # noqa: E402
from holding_still import continue_process, stop_process  # noqa: E402
from kwin_session import install_build, start_scaled_kwin  # noqa: E402
from real_farewell import areas_side_by_side, cut, side_by_side  # noqa: E402
from real_sway import Sway  # noqa: E402
from screen_frames import FOLLOW_TIMEOUT, desktop_picture, keep_for_later  # noqa: E402

_parser = argparse.ArgumentParser(add_help=False)
_parser.add_argument("--build-dir", default="")
_parser.add_argument("--wallpaper", default="")
EXTRA, _rest = _parser.parse_known_args()
sys.argv[1:] = _rest

# Latin letters and kanji, in every mode: whichever mode a dry run plays types them.
MESSAGE = "Bye, 東京".encode("utf-8")
SETTINGS = STUB_INI + b"".join(b"MESS%d=%s\r\n" % (mode, MESSAGE) for mode in range(4))

# sway: logical left and top, and the mode; 1024x768 at scale 2 is 512x384 in the layout.
SWAY_OUTPUTS = ((0, 0, 1024, 768), (512, 0, 640, 480))
SWAY_SCALES = (2, 1)
SWAY_NAMES = ("HEADLESS-1", "HEADLESS-2")
# KWin: both outputs of one mode, the first at scale 2.
KWIN_WIDTH, KWIN_HEIGHT = 1024, 768


def x11_monitors(sizes):
    """Monitors for Desktop(monitors=...) side by side from the left, of `sizes` (device
    pixels), named SCREEN0, SCREEN1, ...: the first holds the X screen's one output and is
    the primary one."""
    monitors, left = [], 0
    for index, (width, height) in enumerate(sizes):
        monitors.append((f"SCREEN{index}", f"{width}/{width // 4}x{height}/{height // 4}+{left}+0",
                         "screen" if index == 0 else "none"))
        left += width
    return monitors


def held_wayland_frames(capture_outputs, run, timeout=FOLLOW_TIMEOUT):
    """Each output's picture, captured through the compositor while the program stands still
    (SIGSTOP), again and again with a third of a tick between two, until the program ends."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not stop_process(run.process):
            return
        try:
            yield capture_outputs()
        finally:
            continue_process(run.process)
        time.sleep(TICK / 3)
    raise AssertionError(f"the program did not end within {timeout} s")


def held_x11_frames(desktop, run, areas, timeout=FOLLOW_TIMEOUT):
    """Each monitor's picture, the program held still by the X server's grab on each frame,
    until the program ends."""
    for shot in desktop.still_frames(run, timeout):
        if shot is None:
            return
        yield [cut(shot, area) for area in areas]
    raise AssertionError(f"the program did not end within {timeout} s")


class Frames:
    """The pictures one output showed, each once, in the order they came (a digest each, and
    the pictures themselves by digest)."""

    def __init__(self):
        self.order = []
        self.pictures = {}

    def add(self, picture):
        digest = hashlib.sha256(picture.data).digest()
        if not self.order or self.order[-1] != digest:
            self.order.append(digest)
            self.pictures.setdefault(digest, picture)


def each_outputs_frames(frames):
    """Frames of each output from a run of captures of every output."""
    found = None
    for pictures in frames:
        if found is None:
            found = [Frames() for _ in pictures]
        for output, picture in zip(found, pictures):
            output.add(picture)
    return found


def the_farewell(frames, desktop):
    """The part of an output's frames that the program drew: from the desktop (the frozen
    scene looks like it) to the last frame before the desktop came back."""
    digest = hashlib.sha256(desktop.data).digest()
    order = frames.order
    start = order.index(digest) if digest in order else 0
    end = len(order)
    while end > start + 1 and order[end - 1] == digest:
        end -= 1
    return order[start:end]


def differing_pixels(a, b):
    if (a.width, a.height) != (b.width, b.height):
        return f"{a.width}x{a.height} against {b.width}x{b.height}"
    return sum(1 for i in range(0, len(a.data), 3) if a.data[i:i + 3] != b.data[i:i + 3])


class ScaledLikeX11Test(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def x11_farewell(self, before, sizes):
        """The frames of each monitor of an X11 farewell on `before` (the desktops of the
        outputs, side by side), the first monitor at ratio 2 and the second at 1."""
        areas = areas_side_by_side(sizes)
        with Desktop(sum(w for w, _ in sizes), max(h for _, h in sizes),
                     monitors=x11_monitors(sizes)) as desktop:
            desktop.set_root_picture(before)
            program = desktop.prepare_program(self.exe, SETTINGS)
            desktop.env["QT_SCREEN_SCALE_FACTORS"] = "SCREEN0=2;SCREEN1=1"
            run = desktop.run_program(program, ["--dry-run"])
            frames = each_outputs_frames(held_x11_frames(desktop, run, areas))
            self.assertEqual(run.wait(30), 0, run.stderr())
            self.assertIn("dry run", run.stdout())
        return frames

    def compare(self, wayland, x11, desktops, where):
        """Each output's farewell on Wayland against the same monitor's on X11, frame by
        frame."""
        for index, (ours, theirs, desktop) in enumerate(zip(wayland, x11, desktops)):
            mine, reference = the_farewell(ours, desktop), the_farewell(theirs, desktop)
            # The frozen scene, eight darkening steps, the black, and the message's letters
            # (the scale-1 output shows only black after the darkening).
            self.assertGreaterEqual(len(reference), 11 if index == 0 else 10,
                                    f"output {index}: too few frames on X11")
            for number, (a, b) in enumerate(zip(mine, reference)):
                if a != b:
                    shown, expected = ours.pictures[a], theirs.pictures[b]
                    kept = keep_for_later(shown, f"{where}-{index}-frame-{number}")
                    keep_for_later(expected, f"{where}-{index}-frame-{number}-x11")
                    self.fail(f"{where}: output {index}, frame {number} of {len(reference)}: "
                              f"{differing_pixels(shown, expected)} pixels differ from X11 "
                              f"({kept})")
            self.assertEqual(len(mine), len(reference), f"{where}: output {index}")

    def test_sway_two_beside_one(self):
        sizes = [(width, height) for _, _, width, height in SWAY_OUTPUTS]
        with Desktop(display=False) as desktop:
            sway = Sway(desktop, portal=False)
            wallpapers = []
            for index, (width, height) in enumerate(sizes):
                ppm = os.path.join(desktop.folder, f"wallpaper-{index}.ppm")
                desktop_picture(width + index, height).save_ppm(ppm)
                wallpapers.append(ppm)
            sway.start(wallpapers=wallpapers, outputs=SWAY_OUTPUTS, scales=SWAY_SCALES)
            self.addCleanup(sway.stop)

            def capture():
                return [sway.capture_output(name) for name in SWAY_NAMES]

            desktops = capture()
            self.assertEqual([(p.width, p.height) for p in desktops], sizes)
            program = desktop.prepare_program(self.exe, SETTINGS)
            os.chown(os.path.dirname(program), sway.user.pw_uid, sway.user.pw_gid)
            out, err = desktop._path("program.out"), desktop._path("program.err")
            with open(out, "wb") as stdout, open(err, "wb") as stderr:
                process = desktop._spawn(sway.as_user([program, "--dry-run"]), holdable=True,
                                         stdout=stdout, stderr=stderr,
                                         cwd=os.path.dirname(program))
            run = ProgramRun(process, time.time(), out, err)
            wayland = each_outputs_frames(held_wayland_frames(capture, run))
            self.assertEqual(run.wait(30), 0, run.stderr())
        x11 = self.x11_farewell(side_by_side(desktops), sizes)
        self.compare(wayland, x11, desktops, "sway")

    def test_kwin_two_beside_one(self):
        wallpaper = required_path(EXTRA.wallpaper, "the wallpaper client", "--wallpaper")
        with Desktop(display=False, standard_session_services=True) as desktop:
            prefix = install_build(desktop, EXTRA.build_dir, SETTINGS)
            kwin, outputs, desktops = start_scaled_kwin(
                desktop, wallpaper, KWIN_WIDTH, KWIN_HEIGHT, [os.path.join(prefix, "share")])
            self.addCleanup(kwin.stop)
            run = desktop.run_program(os.path.join(prefix, "bin", "duskell"), ["--dry-run"])
            wayland = each_outputs_frames(
                held_wayland_frames(lambda: kwin.capture_all(outputs), run))
            self.assertEqual(run.wait(30), 0, run.stderr())
        sizes = [(p.width, p.height) for p in desktops]
        x11 = self.x11_farewell(side_by_side(desktops), sizes)
        self.compare(wayland, x11, desktops, "KWin")


if __name__ == "__main__":
    main()
