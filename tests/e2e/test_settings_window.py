"""The settings window from the launcher, on Xvfb: the action "Settings…" of the desktop file
opens it, a message typed there and saved is what the farewell of that mode then shows, pixel
for pixel as the same message written into the file by hand.

    /usr/bin/python3 tests/e2e/test_settings_window.py --exe PATH
"""

import configparser
import os
import shlex
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import (  # noqa: E402
    OPTIONS, STUB_INI, Desktop, main, required_path, wait_for,
)
from screen_frames import FOLLOW_TIMEOUT, is_message_frame  # noqa: E402

WIDTH, HEIGHT = 800, 600
DESKTOP_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res",
                            "desktop", "org.duskell.Duskell.desktop.in")
MESSAGE = "Good night"


def settings_action_arguments():
    """The arguments of the launcher's "Settings…" action, after the program."""
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(DESKTOP_FILE, encoding="utf-8")
    action = entry["Desktop Action Settings"]
    assert action["Name"] == "Settings…", action["Name"]
    arguments = shlex.split(action["Exec"])
    assert arguments[0] == "@DUSKELL_EXEC@", arguments
    return arguments[1:]


def last_message_frame(desktop, run):
    """The whole message: held still on one frame after another until the dry run has made
    its request, the last frame with text."""
    shot = None
    for capture in desktop.still_frames(run, FOLLOW_TIMEOUT):
        if capture is None or "dry run" in run.stdout():
            break
        if is_message_frame(capture) and any(capture.data):
            shot = capture
    return shot


class SettingsWindowTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def test_a_message_saved_in_the_window_is_the_farewell_shown(self):
        with Desktop(WIDTH, HEIGHT) as desktop:
            program = desktop.prepare_program(self.exe, ini=None)  # the user's file, none yet
            window_run = desktop.run_program(program, settings_action_arguments())
            window = desktop.wait_for_window("Duskell Settings")
            x, y, width, height = desktop.window_geometry(window)
            # Without a window manager keys go to the window under the pointer.
            desktop.xdotool("mousemove", x + width // 2, y + height // 2)
            # The first field is the shut-down message.
            desktop.key("ctrl+a BackSpace", window)
            desktop.xdotool("type", "--delay", "30", MESSAGE)
            desktop.key("Return", window)  # Save is the window's default button
            self.assertEqual(window_run.wait(30), 0, window_run.stderr())
            with open(desktop.user_settings_path(), "rb") as saved:
                self.assertEqual(saved.read(), f"MESS0={MESSAGE}\n".encode())

            run = desktop.run_program(program, ["--dry-run", "0"])
            shown = last_message_frame(desktop, run)
            self.assertEqual(run.wait(20), 0, run.stderr())
            self.assertIsNotNone(shown, "no frame with the message")

            # The same message written by hand, beside another copy of the program.
            by_hand = desktop.prepare_program(self.exe, STUB_INI + f"MESS0={MESSAGE}\r\n".encode())
            reference_run = desktop.run_program(by_hand, ["--dry-run", "0"])
            reference = last_message_frame(desktop, reference_run)
            self.assertEqual(reference_run.wait(20), 0, reference_run.stderr())
            self.assertIsNotNone(reference)
            self.assertTrue(shown.data == reference.data,
                            "the farewell differs from the message written by hand")
            # And not the default message of that mode.
            default_copy = desktop.prepare_program(self.exe)
            default_run = desktop.run_program(default_copy, ["--dry-run", "0"])
            default = last_message_frame(desktop, default_run)
            self.assertEqual(default_run.wait(20), 0, default_run.stderr())
            self.assertFalse(default.data == shown.data)

    def test_cancel_writes_nothing(self):
        with Desktop(WIDTH, HEIGHT) as desktop:
            program = desktop.prepare_program(self.exe, ini=None)
            run = desktop.run_program(program, settings_action_arguments())
            window = desktop.wait_for_window("Duskell Settings")
            x, y, width, height = desktop.window_geometry(window)
            desktop.xdotool("mousemove", x + width // 2, y + height // 2)
            desktop.xdotool("type", "--delay", "30", "x")
            desktop.key("Escape", window)
            self.assertEqual(run.wait(30), 0, run.stderr())
            wait_for(lambda: not desktop.windows("Duskell Settings"), 10, "the window to close")
            self.assertFalse(os.path.exists(desktop.user_settings_path()))


if __name__ == "__main__":
    main()
