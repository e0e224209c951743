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

from duskell_e2e import OPTIONS, Desktop, ProgramRun, main, required_path, wait_for  # noqa: E402
from real_farewell import check_farewell  # noqa: E402
from real_gnome import APP_ID, OUTPUTS, GnomeShell, LauncherScope  # noqa: E402

QUESTION = '"Allow Duskell to Take Screenshots?"'
SNAPSHOT_FAILED = "Duskell could not take a snapshot of the desktop"


class GnomeShellCase(unittest.TestCase):
    """Starting GNOME Shell and the program as its launcher does, and watching its questions."""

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
                                     holdable=True, stdout=stdout, stderr=stderr,
                                     cwd=os.path.dirname(self.program))
        return ProgramRun(process, time.time(), out, err)

    def questions(self, desktop):
        return desktop.session_monitor.calls(member="AccessDialog",
                                             interface="org.freedesktop.impl.portal.Access")

    def wait_for_question(self, desktop, shell, run, count=1):
        """Waits until GNOME Shell shows the `count`th question, ready for keys; answers the
        question's request handle."""
        def asked():
            self.assertTrue(run.alive(), (run.wait(0), run.stdout(), run.stderr()))
            questions = self.questions(desktop)
            if len(questions) < count:
                return None
            handle = re.search(r'"(.*)"', questions[count - 1].args[0]).group(1)
            return handle if shell.shows_question(handle) else None
        return wait_for(asked, 60, "GNOME's question")

    def check_farewell(self, shell, run, desktop_before):
        check_farewell(self, shell.capture, run, desktop_before, OUTPUTS)


class RealGnomeTest(GnomeShellCase):
    def test_first_start_asks_then_plays_and_later_starts_are_silent(self):
        with Desktop(display=False, standard_session_services=True) as desktop:
            shell = self.start_gnome(desktop)
            before = shell.capture()
            first = self.run_from_launcher(desktop, ["--dry-run"])
            self.wait_for_question(desktop, shell, first)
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
            desktop.start_logind()
            shell = self.start_gnome(desktop)
            denied = self.run_from_launcher(desktop, ["0"])
            self.wait_for_question(desktop, shell, denied)
            shell.key("Return")  # Deny has the focus
            wait_for(lambda: SNAPSHOT_FAILED in denied.stderr(), 30, "the message")
            self.assertIn(QUESTION + " was answered with Deny", denied.stderr())
            self.assertEqual(shell.permission(APP_ID), "no")

            # The refusal is stored: a second start meanwhile finds it without asking. It runs
            # while the first one's message stands, which it does for a minute.
            refused = self.run_from_launcher(desktop, ["0"])
            wait_for(lambda: SNAPSHOT_FAILED in refused.stderr(), 30, "the message")
            self.assertIn("answered earlier", refused.stderr())
            self.assertIn(f'"{APP_ID}"', refused.stderr())
            self.assertEqual(len(self.questions(desktop)), 1)
            os.kill(refused.pid, signal.SIGTERM)
            refused.wait(30)

            # Nobody answers the first one's message: it goes away by itself, and the status
            # stays 1.
            self.assertEqual(denied.wait(90), 1, denied.stderr())
            self.assertEqual(desktop.all_exit_calls(), [])


# Apart from the others, so that its minute of waiting for the program's time limit and theirs
# for the message's can pass side by side.
class UnansweredGnomeQuestionTest(GnomeShellCase):
    def test_unanswered_question_is_named(self):
        with Desktop(display=False, standard_session_services=True) as desktop:
            desktop.start_logind()
            shell = self.start_gnome(desktop)
            run = self.run_from_launcher(desktop, ["0"])
            handle = self.wait_for_question(desktop, shell, run)
            wait_for(lambda: SNAPSHOT_FAILED in run.stderr() or not run.alive(), 90,
                     "the program to stop waiting")
            self.assertIn("nobody answered the desktop's question " + QUESTION, run.stderr())
            # GNOME's portal gave up on its question after 25 seconds, but GNOME Shell keeps it
            # on the screen and lets only the portal close it: the message says so.
            self.assertIn("still on the screen, but an answer there no longer counts",
                          run.stderr())
            self.assertTrue(shell.shows_question(handle))
            shell.key("Escape")
            wait_for(lambda: not shell.shows_question(handle), 30, "GNOME's question to close")
            self.assertIsNone(shell.permission(APP_ID))
            self.assertTrue(run.alive(), "ended before its message was answered")
            run.process.send_signal(signal.SIGTERM)
            run.wait(30)
            self.assertEqual(desktop.all_exit_calls(), [])


if __name__ == "__main__":
    main()
