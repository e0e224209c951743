"""Duskell on the real GNOME Shell 43 (headless, two outputs) with its real screenshot portal,
started as GNOME's launcher starts it (in the scope that gives it the app id
org.duskell.Duskell): the first start asks GNOME's question and, once allowed, freezes exactly
the portal's picture on every output; later starts ask nothing; Deny, a refusal stored earlier
and a question nobody answers each end with their own message, status 1, the session alone.

    /usr/bin/python3 tests/e2e/test_real_gnome.py --exe build/bin/duskell
"""

import os
import re
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import (  # noqa: E402
    OPTIONS, Desktop, Picture, ProgramRun, main, required_path, wait_for,
)
from real_gnome import APP_ID, OUTPUTS, GnomeShell, LauncherScope  # noqa: E402
from screen_frames import darkened, which_step  # noqa: E402
from test_screen import is_message_frame  # noqa: E402

QUESTION = '"Allow Duskell to Take Screenshots?"'
SNAPSHOT_FAILED = "Duskell could not take a snapshot of the desktop"


def cut(picture, area):
    left, top, width, height = area
    rows = [picture.data[((top + y) * picture.width + left) * 3:
                         ((top + y) * picture.width + left + width) * 3] for y in range(height)]
    return Picture(width, height, b"".join(rows))


class RealGnomeTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def start_gnome(self, desktop):
        self.program = desktop.prepare_program(self.exe)
        shell = GnomeShell(desktop).start(program=self.program)
        self.addCleanup(shell.stop)
        return shell

    def run_from_launcher(self, desktop, args):
        """The program as GNOME's launcher starts it: in a scope of its own app id."""
        scope = LauncherScope().__enter__()
        self.addCleanup(scope.__exit__, None, None, None)
        desktop.assert_private()
        out, err = desktop._path("program.out"), desktop._path("program.err")
        with open(out, "wb") as stdout, open(err, "wb") as stderr:
            process = desktop._spawn(scope.command([self.program] + list(args)),
                                     stdout=stdout, stderr=stderr,
                                     cwd=os.path.dirname(self.program))
        return ProgramRun(process, time.time(), out, err)

    def questions(self, desktop):
        return desktop.session_monitor.calls(member="AccessDialog",
                                             interface="org.freedesktop.impl.portal.Access")

    def wait_for_question(self, desktop, run, count=1):
        def asked():
            self.assertTrue(run.alive(), (run.wait(0), run.stdout(), run.stderr()))
            return len(self.questions(desktop)) >= count
        wait_for(asked, 60, "GNOME's question")

    def follow_farewell(self, shell, run, desktop_before, timeout=60.0):
        """Captures the desktop, the program held still each time, until the message shows:
        from the first darkened frame on, every output must show a darkening step of its own
        part of `desktop_before` exactly, or the message's black. Answers the steps seen on
        each capture from then on."""
        frames = [[darkened(cut(desktop_before, area), step) for step in range(9)]
                  for area in OUTPUTS]
        deadline = time.monotonic() + timeout
        seen = []
        started = False
        while time.monotonic() < deadline:
            os.kill(run.pid, signal.SIGSTOP)
            try:
                shot = shell.capture()
            finally:
                os.kill(run.pid, signal.SIGCONT)
            steps = []
            for area, own in zip(OUTPUTS, frames):
                part = cut(shot, area)
                step = which_step(part, own)
                if step is None and is_message_frame(part):
                    step = 9
                steps.append(step)
            # Until a darkened frame shows, the screen may show the live desktop (which is step
            # 0), our question, or the white flash GNOME's portal draws over everything after
            # each picture it takes.
            if not started and not any(step is not None and 1 <= step <= 8 for step in steps):
                continue
            started = True
            if None in steps:
                shot.save_ppm("/tmp/duskell-e2e-gnome-unexpected.ppm")
                self.fail(f"a capture after {seen} shows steps {steps}")
            seen.append(tuple(steps))
            if all(step == 9 for step in steps):
                return seen
            time.sleep(0.05)
        self.fail(f"the message did not appear within {timeout} s (seen: {seen})")

    def check_farewell(self, shell, run, desktop_before):
        seen = self.follow_farewell(shell, run, desktop_before)
        darkening = {s for steps in seen for s in steps if 1 <= s <= 7}
        self.assertGreaterEqual(len(darkening), 2, seen)
        self.assertEqual([sorted(steps) for steps in zip(*seen)],
                         [list(steps) for steps in zip(*seen)], seen)
        self.assertEqual(run.wait(60), 0, run.stderr())
        self.assertIn("dry run", run.stdout())

    def test_first_start_asks_then_plays_and_later_starts_are_silent(self):
        with Desktop(display=False, standard_session_services=True) as desktop:
            shell = self.start_gnome(desktop)
            before = shell.capture()
            first = self.run_from_launcher(desktop, ["--dry-run"])
            self.wait_for_question(desktop, first)
            # Deny has the focus: move to Allow.
            shell.key("Tab")
            shell.key("Return")
            self.check_farewell(shell, first, before)
            self.assertEqual(shell.permission(APP_ID), "yes")

            second = self.run_from_launcher(desktop, ["--dry-run"])
            self.check_farewell(shell, second, before)
            self.assertEqual(len(self.questions(desktop)), 1)
            self.assertNotIn("Screenshot", [f for f in os.listdir(desktop.home)
                                            if f.endswith(".png")])

    def test_deny_and_a_refusal_stored_earlier_end_with_their_own_message(self):
        with Desktop(display=False, standard_session_services=True) as desktop:
            logind = desktop.start_logind()
            shell = self.start_gnome(desktop)
            denied = self.run_from_launcher(desktop, ["0"])
            self.wait_for_question(desktop, denied)
            shell.key("Return")  # Deny has the focus
            wait_for(lambda: SNAPSHOT_FAILED in denied.stderr(), 30, "the message")
            self.assertIn(QUESTION + " was answered with Deny", denied.stderr())
            self.assertEqual(shell.permission(APP_ID), "no")
            # Nobody answers the message: it goes away by itself, and the status stays 1.
            self.assertEqual(denied.wait(90), 1, denied.stderr())

            refused = self.run_from_launcher(desktop, ["0"])
            wait_for(lambda: SNAPSHOT_FAILED in refused.stderr(), 30, "the message")
            self.assertIn("answered earlier", refused.stderr())
            self.assertIn(f'"{APP_ID}"', refused.stderr())
            self.assertEqual(len(self.questions(desktop)), 1)
            os.kill(refused.pid, signal.SIGTERM)
            refused.wait(30)
            self.assertEqual(logind.calls(), [])
            self.assertEqual(desktop.all_exit_calls(), [])

    def test_unanswered_question_is_named_and_closed(self):
        with Desktop(display=False, standard_session_services=True) as desktop:
            logind = desktop.start_logind()
            shell = self.start_gnome(desktop)
            run = self.run_from_launcher(desktop, ["0"])
            self.wait_for_question(desktop, run)
            wait_for(lambda: SNAPSHOT_FAILED in run.stderr() or not run.alive(), 90,
                     "the program to stop waiting")
            self.assertIn("nobody answered the desktop's question " + QUESTION, run.stderr())
            handle = re.search(r'"(.*)"', self.questions(desktop)[0].args[0]).group(1)
            closed = wait_for(lambda: [c for c in desktop.session_monitor.calls(
                member="Close", interface="org.freedesktop.impl.portal.Request")
                if c.path == handle], 10, "GNOME's question to be closed")
            self.assertTrue(closed)
            # GNOME Shell shows one question at a time: a new one can come only once ours is
            # gone from the screen.
            run.process.send_signal(signal.SIGTERM)
            run.wait(30)
            self.assertIsNone(shell.permission(APP_ID))
            again = self.run_from_launcher(desktop, ["--dry-run"])
            self.wait_for_question(desktop, again, count=2)
            shell.key("Return")
            wait_for(lambda: "was answered with Deny" in again.stderr(), 30, "the answer")
            again.process.send_signal(signal.SIGTERM)
            again.wait(30)
            self.assertEqual(logind.calls(), [])


if __name__ == "__main__":
    main()
