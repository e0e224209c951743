"""Duskell on the real GNOME Shell 43 (headless) with Mutter's scale-monitor-framebuffer, a
1200x900 monitor at scale 1.5 (800x600 in the layout), alone and beside an 800x600 one at 1:
Mutter tells Qt 6.4 a scale of 2 there and would shrink Qt's doubled buffers, so the program's
window draws buffers of the monitor's device size itself. The monitor must show its frozen
picture, each darkening step on its device pixels and the message's black exactly as the
shell's own screenshot takes it. (That screenshot holds the whole layout at 1.5, the scale-1
monitor enlarged with smoothing: that monitor cannot be judged by it.)

    /usr/bin/python3 tests/e2e/test_gnome_fractional.py --exe build/bin/duskell
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import OPTIONS, Desktop, ProgramRun, main, required_path  # noqa: E402
from real_farewell import check_farewell  # noqa: E402
from real_gnome import GnomeShell  # noqa: E402

# Left and top in the logical layout, and the mode of each monitor; their scales; the size of
# the shell's screenshot.
CASES = (
    ("alone", ((0, 0, 1200, 900),), (1.5,), (1200, 900)),
    ("beside 1", ((0, 0, 1200, 900), (800, 0, 800, 600)), (1.5, 1.0), (2400, 900)),
)
# Where the monitor at 1.5 is on the shell's screenshot.
JUDGED = [(0, 0, 1200, 900)]
LOGICAL_LAYOUT = 1


class GnomeFractionalTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def test_the_monitor_is_drawn_on_its_device_pixels(self):
        for name, outputs, scales, picture in CASES:
            with self.subTest(name):
                self.check(outputs, scales, picture)

    def check(self, outputs, scales, picture):
        with Desktop(display=False, standard_session_services=True) as desktop:
            shell = GnomeShell(desktop)
            self.addCleanup(shell.stop)
            shell.start_on_made_up_desktop(outputs=outputs,
                                           experimental=("scale-monitor-framebuffer",))
            self.assertEqual(shell.set_scales(outputs, scales), LOGICAL_LAYOUT)
            shell.set_permission("", "yes")  # started from a terminal: the empty app id
            before = shell.capture()
            self.assertEqual((before.width, before.height), picture)
            program = desktop.prepare_program(self.exe)
            out, err = desktop._path("program.out"), desktop._path("program.err")
            with open(out, "wb") as stdout, open(err, "wb") as stderr:
                process = desktop._spawn([program, "--dry-run"], holdable=True, stdout=stdout,
                                         stderr=stderr, cwd=os.path.dirname(program))
            run = ProgramRun(process, time.time(), out, err)
            check_farewell(self, shell.capture, run, before, JUDGED)


if __name__ == "__main__":
    main()
