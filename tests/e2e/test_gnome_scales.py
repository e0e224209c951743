"""Duskell on the real GNOME Shell 43 (headless) with its portal, a 1600x1200 monitor at
scale 2 beside an 800x600 one at scale 1, in GNOME's default layout (monitors placed in device
pixels: the logical size GNOME gives an output is its native one). Each monitor must show its
own picture at its native resolution, darkened on its device pixels, to the message, as the
shell's own screenshot of the whole desktop shows it. And the outputs are asked once: the
program reaches the shell on Qt's connection, the one made before Qt that says what the outputs
are, and the session exit's own.

    /usr/bin/python3 tests/e2e/test_gnome_scales.py --exe build/bin/duskell
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import OPTIONS, Desktop, ProgramRun, main, required_path  # noqa: E402
from real_farewell import check_farewell  # noqa: E402
from real_gnome import GnomeShell  # noqa: E402
from wayland_connections import connections_to, strace_works, traced  # noqa: E402

# Left and top in the default layout (device pixels), and the mode.
OUTPUTS = ((0, 0, 1600, 1200), (1600, 0, 800, 600))
SCALES = (2.0, 1.0)
PHYSICAL_LAYOUT = 2


class GnomeScalesTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def test_each_monitor_shows_its_own_picture_at_its_native_resolution(self):
        with Desktop(display=False, standard_session_services=True) as desktop:
            shell = GnomeShell(desktop)
            self.addCleanup(shell.stop)
            shell.start_on_made_up_desktop(outputs=OUTPUTS)
            self.assertEqual(shell.set_scales(OUTPUTS, SCALES), PHYSICAL_LAYOUT)
            shell.set_permission("", "yes")  # started from a terminal: the empty app id
            before = shell.capture()
            self.assertEqual((before.width, before.height), (2400, 1200))
            program = desktop.prepare_program(self.exe)
            out, err = desktop._path("program.out"), desktop._path("program.err")
            with open(out, "wb") as stdout, open(err, "wb") as stderr:
                process = desktop._spawn([program, "--dry-run"], holdable=True, stdout=stdout,
                                         stderr=stderr, cwd=os.path.dirname(program))
            run = ProgramRun(process, time.time(), out, err)
            check_farewell(self, shell.capture, run, before, OUTPUTS)
            # GNOME offers no screen copy; the connection made before Qt still says what the
            # outputs are (the portal's picture is cut by it), and besides Qt's own no other
            # connection asks the shell again.
            self.assertTrue(strace_works(), "strace cannot trace programs here")
            log = desktop._path("connections.log")
            done = desktop.run(traced([program, "--dry-run"], log), timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("dry run", done.stdout)
            socket_path = os.path.join(desktop.env["XDG_RUNTIME_DIR"],
                                       desktop.env["WAYLAND_DISPLAY"])
            # The third is the session exit's own: with no session manager here, the dry run
            # looks for the compositor's list of windows to ask (none is offered).
            self.assertEqual(connections_to(log, socket_path), 3)


if __name__ == "__main__":
    main()
