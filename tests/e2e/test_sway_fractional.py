"""Duskell on the real sway 1.7 (headless) with outputs at scale 1.5 (and 1.25): the program's
windows must show buffers of each output's own device size drawn 1:1, so that every output shows
its frozen picture, each darkening step on its device pixels and the message exactly as grim
takes that output alone. sway tells Qt 6.4 a scale of 2 there, and would shrink Qt's doubled
buffers.

    /usr/bin/python3 tests/e2e/test_sway_fractional.py --exe build/bin/duskell
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import OPTIONS, Desktop, ProgramRun, main, required_path  # noqa: E402
from private_x_screen import wait_for_capture  # noqa: E402
from real_farewell import check_farewell  # noqa: E402
from real_sway import Sway  # noqa: E402
from test_sway_scales import side_by_side  # noqa: E402

NAMES = ("HEADLESS-1", "HEADLESS-2")
# (logical left, top, mode width, height) of each output, and their scales: 1200x900 at 1.5 is
# 800x600 in the layout.
CASES = (
    ("both at 1.5", ((0, 0, 1200, 900), (800, 0, 1200, 900)), (1.5, 1.5)),
    ("1.5 beside 1", ((0, 0, 1200, 900), (800, 0, 800, 600)), (1.5, 1)),
    ("both at 1.25", ((0, 0, 1000, 750), (800, 0, 1000, 750)), (1.25, 1.25)),
)


class SwayFractionalTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def test_each_output_is_drawn_on_its_device_pixels(self):
        for name, outputs, scales in CASES:
            with self.subTest(name):
                self.check(outputs, scales)

    def check(self, outputs, scales):
        with Desktop(display=False) as desktop:
            sway = Sway(desktop, portal=False)
            sway.start_on_made_up_desktops(outputs=outputs, scales=scales)
            self.addCleanup(sway.stop)

            def capture():
                return side_by_side([sway.capture_output(n) for n in NAMES])

            areas, left = [], 0
            for _, _, width, height in outputs:
                areas.append((left, 0, width, height))
                left += width

            def shows_wallpapers(shot):
                # swaybg draws a moment after sway starts: its picture is in the middle of each
                # output, on sway's grey.
                return all(shot.pixel(x + w // 2, y + h // 2) != shot.pixel(x, y)
                           for x, y, w, h in areas)

            before = wait_for_capture(capture, shows_wallpapers, what="swaybg's wallpapers")
            self.assertEqual((before.width, before.height),
                             (sum(o[2] for o in outputs), max(o[3] for o in outputs)))
            program = desktop.prepare_program(self.exe)
            os.chown(os.path.dirname(program), sway.user.pw_uid, sway.user.pw_gid)
            out, err = desktop._path("program.out"), desktop._path("program.err")
            with open(out, "wb") as stdout, open(err, "wb") as stderr:
                process = desktop._spawn(sway.as_user([program, "--dry-run"]), holdable=True,
                                         stdout=stdout, stderr=stderr,
                                         cwd=os.path.dirname(program))
            run = ProgramRun(process, time.time(), out, err)
            check_farewell(self, capture, run, before, areas)


if __name__ == "__main__":
    main()
