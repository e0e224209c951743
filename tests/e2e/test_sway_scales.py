"""Duskell on the real sway 1.7 (headless) with an output at scale 2 beside one at scale 1: each
output must show its own picture at its native resolution, darkened on its device pixels, to
the message, exactly as grim takes that output alone (sway copies each output for us natively).
(grim's picture of the whole layout, which the portal hands, holds the scale-1 output enlarged
twice with a smoothing filter; the unit tests cover cutting such a picture.) And the program
reaches sway on two connections only: Qt's, and the screen copy's, made before Qt, which also
says what the outputs are.

    /usr/bin/python3 tests/e2e/test_sway_scales.py --exe build/bin/duskell
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import OPTIONS, Desktop, ProgramRun, main, required_path  # noqa: E402
from real_farewell import areas_side_by_side, check_farewell, cut, side_by_side  # noqa: E402
from real_sway import Sway  # noqa: E402
from wayland_connections import connections_to, strace_works, traced  # noqa: E402

# Logical left and top, and the mode: 1600x1200 at scale 2 is 800x600 in the layout.
OUTPUTS = ((0, 0, 1600, 1200), (800, 0, 800, 600))
SCALES = (2, 1)
NAMES = ("HEADLESS-1", "HEADLESS-2")


def native_areas():
    """Where side_by_side puts each output's native picture."""
    return areas_side_by_side([(width, height) for _, _, width, height in OUTPUTS])


class SwayScalesTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def test_each_output_shows_its_own_picture_at_its_native_resolution(self):
        with Desktop(display=False) as desktop:
            sway = Sway(desktop)
            sway.start_on_made_up_desktops(outputs=OUTPUTS, scales=SCALES)
            self.addCleanup(sway.stop)

            def capture():
                return side_by_side([sway.capture_output(name) for name in NAMES])

            # What the portal will hand: both outputs at scale 2, the scale-1 one enlarged.
            whole = sway.capture()
            self.assertEqual((whole.width, whole.height), (3200, 1200))
            doubled = sway.capture_output(NAMES[0])
            self.assertEqual(cut(whole, (0, 0, 1600, 1200)).data, doubled.data)
            single = sway.capture_output(NAMES[1])
            self.assertEqual((single.width, single.height), (800, 600))
            before = side_by_side([doubled, single])
            program = desktop.prepare_program(self.exe)
            os.chown(os.path.dirname(program), sway.user.pw_uid, sway.user.pw_gid)
            out, err = desktop._path("program.out"), desktop._path("program.err")
            with open(out, "wb") as stdout, open(err, "wb") as stderr:
                process = desktop._spawn(sway.as_user([program, "--dry-run"]), holdable=True,
                                         stdout=stdout, stderr=stderr,
                                         cwd=os.path.dirname(program))
            run = ProgramRun(process, time.time(), out, err)
            check_farewell(self, capture, run, before, native_areas())

    def test_the_compositor_is_asked_on_one_connection_before_qt(self):
        # The early connection copies the outputs and says what they are: besides Qt's own,
        # no other connection asks the compositor again.
        self.assertTrue(strace_works(), "strace cannot trace programs here")
        with Desktop(display=False) as desktop:
            sway = Sway(desktop, portal=False)
            sway.start(wallpapers=[], outputs=OUTPUTS, scales=SCALES)
            self.addCleanup(sway.stop)
            program = desktop.prepare_program(self.exe)
            os.chown(os.path.dirname(program), sway.user.pw_uid, sway.user.pw_gid)
            log = desktop._path("connections.log")
            done = desktop.run(traced(sway.as_user([program, "--dry-run"]), log), timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("dry run", done.stdout)
            socket_path = os.path.join(desktop.env["XDG_RUNTIME_DIR"],
                                       desktop.env["WAYLAND_DISPLAY"])
            self.assertEqual(connections_to(log, socket_path), 2)


if __name__ == "__main__":
    main()
