"""Duskell on the real sway 1.7 (headless, two outputs) with xdg-desktop-portal-wlr, all run
as an unprivileged user (sway refuses root): with the portal there too, Duskell still has
sway copy its outputs, the frozen scene is sway's picture exactly on every output, and the
portal's file (/tmp/out.png, for every user to read) is never left behind.

    /usr/bin/python3 tests/e2e/test_real_sway.py --exe build/bin/duskell
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import OPTIONS, Desktop, ProgramRun, main, required_path  # noqa: E402
from real_farewell import check_farewell  # noqa: E402
from real_sway import OUTPUTS, PORTAL_FILE, Sway  # noqa: E402


class RealSwayTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def test_farewell_is_the_portal_picture_on_every_output_and_its_file_goes(self):
        with Desktop(display=False) as desktop:
            sway = Sway(desktop)
            sway.start_on_made_up_desktops()
            self.addCleanup(sway.stop)
            before = sway.capture()
            program = desktop.prepare_program(self.exe)
            os.chown(os.path.dirname(program), sway.user.pw_uid, sway.user.pw_gid)
            out, err = desktop._path("program.out"), desktop._path("program.err")
            with open(out, "wb") as stdout, open(err, "wb") as stderr:
                process = desktop._spawn(sway.as_user([program, "--dry-run"]), holdable=True,
                                         stdout=stdout, stderr=stderr,
                                         cwd=os.path.dirname(program))
            run = ProgramRun(process, time.time(), out, err)
            check_farewell(self, sway.capture, run, before, OUTPUTS)
            self.assertFalse(os.path.lexists(PORTAL_FILE), "the portal's file was left behind")


if __name__ == "__main__":
    main()
