"""Duskell on the real sway 1.7 (headless, two outputs, run as an unprivileged user) with no
screenshot portal on the bus nor anywhere the bus could start one: sway copies its outputs for
Duskell itself. Every output's frozen frame is sway's own picture of it (grim's) exactly, and
darkens exactly; no file appears under /tmp, the home folder or the runtime folder meanwhile.
Then the same with an output at scale 2 and one turned a quarter (transform 90).

    /usr/bin/python3 tests/e2e/test_real_sway_screencopy.py --exe build/bin/duskell
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import (OPTIONS, Desktop, ProgramRun, main,  # noqa: E402
                         required_path, wait_for)
from file_watch import FileWatch  # noqa: E402
from real_farewell import areas_side_by_side, check_farewell  # noqa: E402
from real_farewell import side_by_side as joined  # noqa: E402
from real_sway import OUTPUTS, Sway  # noqa: E402

NAMES = ("HEADLESS-1", "HEADLESS-2")


def shows_wallpaper(picture):
    """Whether `picture` shows a wallpaper of desktop_picture(), not sway's plain grey: its
    middle row has many colours."""
    row = picture.height // 2 * picture.width * 3
    return len({picture.data[row + i:row + i + 3] for i in range(0, 3 * 64, 3)}) > 16


def side_by_side(pictures):
    """`pictures` next to each other, tops aligned, on black: one Picture, and the area
    (left, top, width, height) of each in it."""
    return joined(pictures), areas_side_by_side([(p.width, p.height) for p in pictures])


class RealSwayScreencopyTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def farewell(self, output_options):
        with Desktop(display=False) as desktop:
            sway = Sway(desktop, portal=False, output_options=output_options)
            sway.start_on_made_up_desktops()
            self.addCleanup(sway.stop)
            names = {o["name"] for o in sway.outputs()}
            self.assertEqual(names, set(NAMES))

            def capture():
                return side_by_side([sway.capture_output(name) for name in NAMES])[0]

            # swaybg draws each wallpaper a moment after sway starts, on a scaled output once
            # more at the output's scale: the desktop as it stays, twice the same.
            last = []

            def settled():
                shots = [sway.capture_output(name) for name in NAMES]
                same = all(map(shows_wallpaper, shots)) and [s.data for s in shots] == last
                last[:] = [s.data for s in shots]
                time.sleep(0.3)
                return shots if same else None

            before, areas = side_by_side(wait_for(settled, 30, "the wallpapers"))
            program = desktop.prepare_program(self.exe)
            os.chown(os.path.dirname(program), sway.user.pw_uid, sway.user.pw_gid)
            out, err = desktop._path("program.out"), desktop._path("program.err")
            watched = (desktop.home, desktop.env["XDG_RUNTIME_DIR"])
            with FileWatch(recursive=watched, flat=("/tmp",), owner=sway.user.pw_uid) as watch:
                with open(out, "wb") as stdout, open(err, "wb") as stderr:
                    process = desktop._spawn(sway.as_user([program, "--dry-run"]),
                                             holdable=True, stdout=stdout, stderr=stderr,
                                             cwd=os.path.dirname(program))
                run = ProgramRun(process, time.time(), out, err)
                check_farewell(self, capture, run, before, areas)
            self.assertEqual(watch.seen, [], "files appeared while the program ran")
            self.assertNotIn("portal", run.stderr())
            return areas

    def test_every_output_copied_exactly_without_a_portal_or_a_file(self):
        areas = self.farewell(("", ""))
        self.assertEqual([a[2:] for a in areas], [o[2:] for o in OUTPUTS])

    def test_an_output_at_scale_2_and_one_turned_a_quarter(self):
        areas = self.farewell(("scale 2", "transform 90"))
        # Native pixels: the first at its mode's size, the second upright, so turned.
        (_, _, w1, h1), (_, _, w2, h2) = OUTPUTS
        self.assertEqual([a[2:] for a in areas], [(w1, h1), (h2, w2)])


if __name__ == "__main__":
    main()
