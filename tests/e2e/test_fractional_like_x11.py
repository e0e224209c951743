"""The message on Wayland outputs at scale 1.5 (real sway 1.7 and KWin 5.27, headless) is the message on X11
at the same device size and ratio (Xvfb cut into two 1200x900 monitors, Qt told their ratio of
1.5 by QT_SCREEN_SCALE_FACTORS): the same desktop on both, the program held still at each frame
it shows (SIGSTOP, or the X server's grab), and every message frame each output shows on sway
is one the same monitor shows on X11, in the same order, to the whole message, pixel for pixel.
(The frozen scene and the darkening are judged against sway's own capture in
test_sway_fractional.py and test_kwin_fractional.py.)

    /usr/bin/python3 tests/e2e/test_fractional_like_x11.py --exe build/bin/duskell \\
        --wallpaper build/tests/e2e/duskell_e2e_wallpaper
"""

import argparse
import hashlib
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import (  # noqa: E402
    OPTIONS, STUB_INI, TICK, Desktop, ProgramRun, main, required_path, wait_for,
)
from holding_still import continue_process, stop_process  # noqa: E402
from kwin_session import allow_screenshots, show_wallpaper, start_kwin  # noqa: E402
from private_x_screen import wait_for_capture  # noqa: E402
from real_farewell import cut  # noqa: E402
from real_sway import Sway  # noqa: E402
from screen_frames import FOLLOW_TIMEOUT, desktop_picture, is_message_frame, keep_for_later  # noqa: E402
from test_sway_scales import side_by_side  # noqa: E402

# Latin letters and kanji, in every mode: whichever mode a dry run plays types them.
MESSAGE = "Bye, 東京".encode("utf-8")
SETTINGS = STUB_INI + b"".join(b"MESS%d=%s\r\n" % (mode, MESSAGE) for mode in range(4))

# Logical left and top, and the mode: 1200x900 at 1.5 is 800x600 in the layout.
OUTPUTS = ((0, 0, 1200, 900), (800, 0, 1200, 900))
SCALES = (1.5, 1.5)
NAMES = ("HEADLESS-1", "HEADLESS-2")
AREAS = ((0, 0, 1200, 900), (1200, 0, 1200, 900))

_parser = argparse.ArgumentParser(add_help=False)
_parser.add_argument("--wallpaper", default="")
EXTRA, _rest = _parser.parse_known_args()
sys.argv[1:] = _rest


def message_frames(captures):
    """The distinct message frames (black with the message's letters, or black) of each output,
    in the order they came, from captures of every output."""
    found = [[] for _ in AREAS]
    for pictures in captures:
        for frames, picture in zip(found, pictures):
            if not is_message_frame(picture):
                continue
            digest = hashlib.sha256(picture.data).digest()
            if not frames or frames[-1][0] != digest:
                frames.append((digest, picture))
    return found


def held_wayland_frames(capture_outputs, run, timeout=FOLLOW_TIMEOUT):
    """Each output as the compositor takes it while the program stands still (SIGSTOP), again
    and again with a third of a tick between two, until the program ends."""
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


def held_x11_frames(desktop, run, timeout=FOLLOW_TIMEOUT):
    """Each monitor, the program held still by the X server's grab on each frame, until the
    program ends."""
    for shot in desktop.still_frames(run, timeout):
        if shot is None:
            return
        yield [cut(shot, area) for area in AREAS]
    raise AssertionError(f"the program did not end within {timeout} s")


def differing(a, b):
    """How many pixels differ, and by how many levels at most."""
    count = most = 0
    for i in range(0, len(a.data), 3):
        if a.data[i:i + 3] != b.data[i:i + 3]:
            count += 1
            most = max(most, *(abs(a.data[i + k] - b.data[i + k]) for k in range(3)))
    return count, most


class FractionalLikeX11Test(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def sway_farewell(self):
        with Desktop(display=False) as desktop:
            sway = Sway(desktop, portal=False)
            sway.start_on_made_up_desktops(outputs=OUTPUTS, scales=SCALES)
            self.addCleanup(sway.stop)

            def shows_wallpapers(shot):
                return all(shot.pixel(x + w // 2, y + h // 2) != shot.pixel(x, y)
                           for x, y, w, h in AREAS)

            before = wait_for_capture(
                lambda: side_by_side([sway.capture_output(name) for name in NAMES]),
                shows_wallpapers, what="swaybg's wallpapers")
            program = desktop.prepare_program(self.exe, SETTINGS)
            os.chown(os.path.dirname(program), sway.user.pw_uid, sway.user.pw_gid)
            out, err = desktop._path("program.out"), desktop._path("program.err")
            with open(out, "wb") as stdout, open(err, "wb") as stderr:
                process = desktop._spawn(sway.as_user([program, "--dry-run"]), holdable=True,
                                         stdout=stdout, stderr=stderr,
                                         cwd=os.path.dirname(program))
            run = ProgramRun(process, time.time(), out, err)
            frames = message_frames(held_wayland_frames(
                lambda: [sway.capture_output(name) for name in NAMES], run))
            self.assertEqual(run.wait(30), 0, run.stderr())
        return before, frames

    def kwin_farewell(self):
        wallpaper = required_path(EXTRA.wallpaper, "the wallpaper client", "--wallpaper")
        with Desktop(display=False, standard_session_services=True) as desktop:
            program = desktop.prepare_program(self.exe, SETTINGS)
            # KWin lets the program take its own screenshot of each output.
            data = os.path.join(desktop.folder, "duskell-data")
            allow_screenshots(data, "duskell", program)
            # 800x600 in the layout at 1.5: 1200x900 outputs.
            kwin = start_kwin(desktop, 800, 600, 2, [data], scale=1.5)
            self.addCleanup(kwin.stop)
            _, areas = show_wallpaper(desktop, wallpaper, desktop_picture(1600, 600), 2)
            outputs = sorted(areas, key=lambda output: areas[output][0])

            def settled():
                first = kwin.capture_all(outputs)
                return first if [p.data for p in first] == \
                    [p.data for p in kwin.capture_all(outputs)] else None

            before = side_by_side(wait_for(settled, 30, "KWin to show the desktop picture", 0.2))
            run = desktop.run_program(program, ["--dry-run"])
            frames = message_frames(held_wayland_frames(lambda: kwin.capture_all(outputs), run))
            self.assertEqual(run.wait(30), 0, run.stderr())
        return before, frames

    def x11_farewell(self, before):
        monitors = [(f"SCREEN{i}", f"{w}/{w // 4}x{h}/{h // 4}+{x}+0",
                     "screen" if i == 0 else "none") for i, (x, _, w, h) in enumerate(AREAS)]
        with Desktop(before.width, before.height, monitors=monitors) as desktop:
            desktop.set_root_picture(before)
            program = desktop.prepare_program(self.exe, SETTINGS)
            desktop.env["QT_SCREEN_SCALE_FACTORS"] = "SCREEN0=1.5;SCREEN1=1.5"
            run = desktop.run_program(program, ["--dry-run"])
            frames = message_frames(held_x11_frames(desktop, run))
            self.assertEqual(run.wait(30), 0, run.stderr())
            self.assertIn("dry run", run.stdout())
        return frames

    def test_sway(self):
        self.compare(*self.sway_farewell(), "sway")

    def test_kwin(self):
        self.compare(*self.kwin_farewell(), "KWin")

    def compare(self, before, wayland, where):
        """Each output's message frames on Wayland against the same monitor's on X11."""
        self.assertEqual((before.width, before.height), (2400, 900))
        x11 = self.x11_farewell(before)
        for index, (ours, theirs) in enumerate(zip(wayland, x11)):
            with self.subTest(output=index):
                # Black, then the message's letters one step after another (the second
                # output shows black only).
                self.assertGreaterEqual(len(theirs), 3 if index == 0 else 1, "X11's frames")
                order = [digest for digest, _ in theirs]
                # The whole message, which stands until the program ends, is seen on both.
                if ours[-1][0] != order[-1]:
                    kept = keep_for_later(ours[-1][1], f"fractional-{where}-message-{index}")
                    keep_for_later(theirs[-1][1], f"fractional-{where}-message-{index}-x11")
                    count, most = differing(ours[-1][1], theirs[-1][1])
                    self.fail(f"{where}, output {index}: the whole message differs from X11's in "
                              f"{count} pixels, by up to {most} levels ({kept})")
                # Every frame between is one of X11's, in X11's order.
                places = [order.index(d) if d in order else None for d, _ in ours]
                self.assertNotIn(None, places,
                                 f"{where}, output {index}: a message frame X11 never shows")
                self.assertEqual(places, sorted(places), f"{where}, output {index}")


if __name__ == "__main__":
    main()
