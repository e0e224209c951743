"""The real program's session exit on Xvfb: the command line chooses the request, it comes
after the whole message has been shown, success ends the program, a refusal or a missing
session manager leaves the final frame on the screen, and a desktop that takes its time keeps
the program responsive without a word of failure.

    /usr/bin/python3 tests/e2e/test_program_exit.py --exe PATH
"""

import contextlib
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import OPTIONS, TICK, Desktop, main, required_path, wait_for  # noqa: E402
from session_requests import (  # noqa: E402
    NO_SESSION_MANAGER_LINE, as_seen, exit_requests, gnome, kde, logind, seen_requests,
)
from screen_frames import shows_pause_label  # noqa: E402

DARKENING_TICKS = 8
# Slack for starting the program and for a busy machine; the request must never come early.
LATE_SLACK = 10.0
# The default messages in bytes: "さらば友よ！" and "また合おう！" in Shift-JIS, "LOG OFF... ",
# "See you... ".
SHUT_DOWN_MESSAGE, RESTART_MESSAGE, LOG_OFF_MESSAGE, OTHER_MESSAGE = 12, 12, 11, 11


def refusal_frame(shot):
    """The final frame with the note of a refusal under the message: light grey letters."""
    def grey(rgb):
        return rgb[0] > 120 and rgb[0] == rgb[1] == rgb[2]
    return final_frame(shot) and shot.count(grey, top=150) > 100


def request_delay(message_bytes):
    """From the window's activation to the exit request: the darkening ticks, one tick per
    byte of the message, and the tick that finds the message complete."""
    return (DARKENING_TICKS + message_bytes + 1) * TICK


def final_frame(shot):
    """Black with the message in yellow: every pixel black or a shade of yellow (the text's
    edges are blended onto black), and plenty of bright yellow from (50, 80) on. After a
    refusal the note stands under the message in grey, which this leaves aside."""
    bright = 0
    for x, y, (r, g, b) in shot.pixels():
        if r == g == b:
            continue  # black, or the note's letters
        if b > 40 or abs(r - g) > 40:
            return False
        if r >= 200 and g >= 200:
            if x < 40 or y < 70:
                return False
            bright += 1
    return bright >= 100


class ProgramExitCase(unittest.TestCase):
    """Starting the program on a desktop, and stopping it with Ctrl+Z."""

    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def start(self, desktop, args):
        program = desktop.prepare_program(self.exe)
        return desktop.run_program(program, args)

    def stop_with_ctrl_z(self, desktop, run):
        window = desktop.wait_for_window("Duskell")
        desktop.key("ctrl+z", window)
        self.assertEqual(run.wait(15), 0, "Ctrl+Z did not end the program with status 0")


class ProgramExitTest(ProgramExitCase):
    def test_the_argument_chooses_the_request_made_after_the_message(self):
        # (arguments, the session manager that runs, the request, bytes of the message first)
        cases = [
            (["0"], "gnome", gnome("Shutdown"), SHUT_DOWN_MESSAGE),
            (["1"], None, logind("Reboot"), RESTART_MESSAGE),
            (["2"], "gnome", gnome("Logout"), LOG_OFF_MESSAGE),
            ([], None, logind("PowerOff"), OTHER_MESSAGE),
        ]
        # Each on a desktop of its own, all at once: each waits for its own timer.
        with contextlib.ExitStack() as desktops:
            runs = []
            for args, manager, _, _ in cases:
                desktop = desktops.enter_context(Desktop())
                desktop.start_logind()
                if manager:
                    desktop.env["XDG_CURRENT_DESKTOP"] = "GNOME"
                    desktop.start_session_manager(manager)
                runs.append((desktop, self.start(desktop, args)))
            for (args, _, request, message_bytes), (desktop, run) in zip(cases, runs):
                with self.subTest(args=args):
                    delay = request_delay(message_bytes)
                    status = run.wait(delay + LATE_SLACK + 20)
                    self.assertEqual(status, 0, f"exit status; stderr: {run.stderr()}")
                    self.assertEqual(seen_requests(desktop, 0, 1), [as_seen(request)])
                    monitor = (desktop.system_monitor if request.bus == "system"
                               else desktop.session_monitor)
                    sent = monitor.calls(member=request.member, interface=request.interface)
                    self.assertEqual(len(sent), 1)
                    self.assertGreaterEqual(sent[0].time - run.started_at, delay, "too early")
                    self.assertLess(sent[0].time - run.started_at, delay + LATE_SLACK,
                                    "too late")
                    self.assertNotIn("duskell:", run.stderr())

    def test_a_refusal_leaves_the_final_frame_and_the_program_running(self):
        with Desktop() as desktop:
            desktop.start_logind()
            kde_stand_in = desktop.start_session_manager("kde", refusals={
                "logoutAndShutdown": ("org.freedesktop.DBus.Error.Failed",
                                      "Logout cancelled by the user")})
            run = self.start(desktop, ["0"])
            window = desktop.wait_for_window("Duskell")
            self.assertEqual(desktop.window_geometry(window),
                             (0, 0, desktop.width, desktop.height))
            wait_for(kde_stand_in.exit_calls, request_delay(SHUT_DOWN_MESSAGE) + 20,
                     "the request to KDE")
            time.sleep(1.0)
            self.assertTrue(run.alive(), "the program ended after a refusal")
            self.assertIn(
                "duskell: could not ask the KDE Plasma session manager to shut down "
                "(org.kde.Shutdown.logoutAndShutdown()): refused: Logout cancelled by the user "
                "(org.freedesktop.DBus.Error.Failed)", run.stderr().splitlines())
            desktop.wait_until(refusal_frame, 10, "the yellow message with the note under it")
            # Asked once: the timer stopped, and logind was not asked instead.
            time.sleep(3 * TICK)
            self.assertEqual(seen_requests(desktop, 0, 1), [as_seen(kde("logoutAndShutdown"))])
            self.stop_with_ctrl_z(desktop, run)
            self.assertEqual(len(exit_requests(desktop)), 1)

    def test_log_off_without_a_session_manager_fails_cleanly(self):
        with Desktop() as desktop:
            logind_stand_in = desktop.start_logind()
            run = self.start(desktop, ["2"])
            wait_for(lambda: NO_SESSION_MANAGER_LINE in run.stderr().splitlines(),
                     request_delay(LOG_OFF_MESSAGE) + 20, "the line on standard error")
            time.sleep(1.0)
            self.assertTrue(run.alive(), "the program ended after a failed log off")
            desktop.wait_until(refusal_frame, 10, "the yellow message with the note under it")
            self.assertEqual(logind_stand_in.calls(), [], "logind was asked for something")
            self.assertEqual(exit_requests(desktop), [])
            self.stop_with_ctrl_z(desktop, run)

    def test_output_nobody_reads_any_more_is_no_failure(self):
        # A script that stopped reading (`duskell --dry-run 2 | head -c0`): the line written
        # into the pipe fails, and the run still ends with status 0, not killed by SIGPIPE.
        with Desktop() as desktop:
            program = desktop.prepare_program(self.exe, ini=b"MESS2=x\r\n")
            read_end, write_end = os.pipe()
            os.close(read_end)
            try:
                process = desktop._spawn([program, "--dry-run", "2"], stdout=write_end,
                                         stderr=subprocess.PIPE, cwd=os.path.dirname(program))
            finally:
                os.close(write_end)
            self.assertEqual(process.wait(request_delay(1) + 30), 0)
            self.assertEqual(process.stderr.read(), b"")



# Apart from the others: half a minute of waiting for the desktop's answer passes beside them.
class SlowDesktopTest(ProgramExitCase):
    def test_a_desktop_that_takes_its_time_leaves_the_program_responsive(self):
        # The stand-in answers 30 s after the request, past the bus's usual 25 s timeout, as a
        # session manager does while its applications ask the user about unsaved work.
        with Desktop() as desktop:
            desktop.start_logind()
            desktop.env["XDG_CURRENT_DESKTOP"] = "KDE"
            kde_stand_in = desktop.start_session_manager("kde", reply_after=30)
            run = self.start(desktop, ["0"])
            asked = wait_for(kde_stand_in.exit_calls, request_delay(SHUT_DOWN_MESSAGE) + 20,
                             "the request to KDE")[0].time
            desktop.wait_until(final_frame, 10, "black with the yellow message")
            # A right-click still pauses: the window answers while the request waits.
            desktop.xdotool("mousemove", 300, 250, "click", 3)
            desktop.wait_until(shows_pause_label, 10, "the pause label")
            desktop.xdotool("key", "Escape")
            # Past the usual timeout: still running, no failure, no second request.
            time.sleep(max(0.0, asked + 27 - time.time()))
            self.assertTrue(run.alive(), "the program ended while the request waited")
            self.assertNotIn("duskell:", run.stderr())
            # The answer comes at 30 s and ends the program.
            self.assertEqual(run.wait(20), 0, f"exit status; stderr: {run.stderr()}")
            self.assertGreaterEqual(time.time() - asked, 30)
            self.assertNotIn("duskell:", run.stderr())
            self.assertEqual(seen_requests(desktop, 0, 1), [as_seen(kde("logoutAndShutdown"))])


if __name__ == "__main__":
    main()
