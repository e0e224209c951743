"""The program's own options and its start without a display: nothing on screen, nothing asked
of the session, a clear word and the right exit status.

    /usr/bin/python3 tests/e2e/test_command_line.py --exe build/bin/duskell
"""

import os
import socket
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import OPTIONS, Desktop, main, required_path  # noqa: E402


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def test_options(self):
        # (arguments, exit status, what standard output holds, what standard error holds)
        cases = [
            (["--help"], 0, "--dry-run", ""),
            (["2", "--help"], 0, "--dry-run", ""),
            (["--version"], 0, "0.02", ""),
            (["--dryrun"], 2, "", "--dryrun"),
            (["0", "--force"], 2, "", "--force"),
            # One dash and a letter: a mistyped option, never a mode that shuts down.
            (["-dry-run"], 2, "", "-dry-run"),
            (["2", "-h"], 2, "", "-h"),
        ]
        with Desktop(320, 240) as desktop:
            desktop.start_logind()
            for args, status, out, err in cases:
                with self.subTest(args=args):
                    program = desktop.prepare_program(self.exe)
                    done = desktop.run([program] + args, timeout=30)
                    self.assertEqual(done.returncode, status, done.stderr)
                    self.assertIn(out, done.stdout)
                    self.assertIn(err, done.stderr)
                    if status == 2:
                        self.assertEqual(done.stdout, "")
                        self.assertIn("--help", done.stderr)
            self.assertEqual(desktop.windows("Duskell"), [])
            self.assertEqual(desktop.all_exit_calls(), [])

    def test_closed_standard_descriptors(self):
        # Started with stdout closed, the X connection must not take descriptor 1:
        # the dry-run line would go into it and the program would hang.
        with Desktop(320, 240) as desktop:
            desktop.start_logind()
            program = desktop.prepare_program(self.exe)
            done = desktop.run(["/bin/sh", "-c", 'exec "$0" --dry-run 2 >&-', program],
                               timeout=90)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stderr.strip(), "")
            self.assertEqual(desktop.all_exit_calls(), [])

    def test_a_session_bus_that_never_answers_is_one_line_and_the_dry_run_ends(self):
        # A hung bus daemon: it takes every connection and never says a word. Qt's own
        # connection (the accessibility bridge, as the window shows) would wait for it for ever.
        with Desktop(320, 240, session_bus=False) as desktop:
            desktop.start_logind()
            path = os.path.join(desktop.processes.folder, "hung-bus")
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(path)
            listener.listen(8)
            taken = []

            def take():
                while True:
                    try:
                        taken.append(listener.accept()[0])
                    except OSError:
                        return

            threading.Thread(target=take, daemon=True).start()
            try:
                desktop.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + path
                program = desktop.prepare_program(self.exe)
                done = desktop.run([program, "--dry-run", "1"], timeout=90)
            finally:
                listener.shutdown(socket.SHUT_RDWR)
                listener.close()
                for connection in taken:
                    connection.close()
            self.assertTrue(taken, "the program never reached the hung bus")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stdout, "duskell: dry run: would restart through "
                             "systemd-logind: org.freedesktop.login1.Manager.Reboot"
                             "(interactive=false)\n")
            lines = [line for line in done.stderr.splitlines() if line.strip()]
            self.assertEqual(lines, [f"duskell: the D-Bus session bus (unix:path={path}) did "
                                     "not answer within 3 s; going on as if there were none "
                                     "(what needs it will say so)"])
            self.assertEqual(desktop.all_exit_calls(), [])

    def test_without_a_display_one_line_and_status_1(self):
        with Desktop(display=False) as desktop:
            desktop.start_logind()
            for display in (None, ":97"):
                with self.subTest(display=display):
                    program = desktop.prepare_program(self.exe)
                    env_backup = dict(desktop.env)
                    if display:
                        desktop.env["DISPLAY"] = display
                        desktop.display = display
                    try:
                        done = desktop.run([program, "2"], timeout=60)
                    finally:
                        desktop.env = env_backup
                        desktop.display = None
                    self.assertEqual(done.returncode, 1, done.stderr)
                    lines = [line for line in done.stderr.splitlines() if line.strip()]
                    self.assertEqual(len(lines), 1, done.stderr)
                    self.assertIn("display", lines[0])
                    self.assertEqual(done.stdout, "")
            self.assertEqual(desktop.all_exit_calls(), [])


if __name__ == "__main__":
    main()
