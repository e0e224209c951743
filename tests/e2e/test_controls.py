"""The user's controls on the real program: the first-run question, the right-click pause and
its label, resuming, stopping, and Ctrl+R while running.

    /usr/bin/python3 tests/e2e/test_controls.py --exe build/bin/duskell
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import OPTIONS, STUB_INI, Desktop, main, required_path, wait_for  # noqa: E402
from screen_frames import desktop_picture  # noqa: E402

WIDTH, HEIGHT = 480, 360
TICK = 0.3


def titled(desktop, start):
    """Visible windows whose title (_NET_WM_NAME, in UTF-8) starts with `start`: xdotool
    matches only the legacy title, which cannot hold text beyond Latin-1."""
    env = dict(desktop.env, LC_ALL="C.UTF-8")
    found = []
    for window in desktop.windows(".*"):
        title = subprocess.run(["xprop", "-id", str(window), "_NET_WM_NAME"], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               timeout=30).stdout
        if title.partition(" = ")[2].startswith('"' + start):
            found.append(window)
    return found


def xdotool(desktop, *args):
    desktop.run(["xdotool"] + [str(a) for a in args], timeout=30)


def label_pixels(shot):
    """Red and white pixels in the corner where the pause label goes."""
    red = white = 0
    for _, _, (r, g, b) in shot.pixels(left=10, top=10, right=200, bottom=40):
        if r > 200 and g < 80 and b < 80:
            red += 1
        elif (r, g, b) == (255, 255, 255):
            white += 1
    return red, white


def shows_label(shot):
    red, white = label_pixels(shot)
    return red > 20 and white > 200 and shot.pixel(10, 10) == (255, 255, 255)


class ControlsTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def test_right_click_pauses_with_the_label_until_a_left_click(self):
        with Desktop(WIDTH, HEIGHT) as desktop:
            desktop.set_root_picture(desktop_picture(WIDTH, HEIGHT))
            program = desktop.prepare_program(self.exe)
            run = desktop.run_program(program, ["--dry-run"])
            desktop.wait_for_window("Duskell")
            time.sleep(2 * TICK)
            xdotool(desktop, "mousemove", 300, 250, "click", 3)
            desktop.wait_until(shows_label, 10, "the pause label")
            xdotool(desktop, "key", "Escape")  # closes the menu, stays paused
            time.sleep(TICK)
            first = desktop.capture()
            time.sleep(5 * TICK)
            second = desktop.capture()
            self.assertTrue(shows_label(second))
            self.assertEqual(first.data, second.data, "the screen changed while paused")
            self.assertTrue(run.alive())

            xdotool(desktop, "mousemove", 300, 250, "click", 1)  # resume
            desktop.wait_until(lambda shot: not shows_label(shot), 5, "the label to vanish")
            self.assertEqual(run.wait(30), 0, run.stderr())
            self.assertIn("would shut down", run.stdout())

    def test_ctrl_z_during_the_darkening_ends_without_any_exit(self):
        with Desktop(WIDTH, HEIGHT) as desktop:
            desktop.start_logind()
            program = desktop.prepare_program(self.exe)
            run = desktop.run_program(program, [])
            window = desktop.wait_for_window("Duskell")
            time.sleep(3 * TICK)
            desktop.key("ctrl+z", window)
            self.assertEqual(run.wait(10), 0, run.stderr())
            time.sleep(2 * TICK)
            self.assertEqual(desktop.all_exit_calls(), [])

    def test_ctrl_r_while_running_keeps_the_pace(self):
        with Desktop(WIDTH, HEIGHT) as desktop:
            logind = desktop.start_logind()
            program = desktop.prepare_program(self.exe)
            run = desktop.run_program(program, [])
            window = desktop.wait_for_window("Duskell")
            mapped = time.time()
            # Were Ctrl+R to restart the interval, no tick would come while it is pressed
            # every 150 ms, and the exit request would come three seconds late.
            until = time.monotonic() + 3.0
            while time.monotonic() < until:
                desktop.key("ctrl+r", window)
                time.sleep(0.15)
            calls = wait_for(lambda: logind.exit_calls(), 20, "the exit request")
            self.assertEqual([c.method for c in calls], ["PowerOff"])
            # "See you... ": 20 ticks after activation.
            elapsed = calls[0].time - mapped
            self.assertGreater(elapsed, 20 * TICK - 0.5)
            self.assertLess(elapsed, 20 * TICK + 1.5)
            self.assertEqual(run.wait(10), 0, run.stderr())

    def start_first_run(self, desktop, locale, mode):
        """Starts a dry run in `locale` without any settings file, up to the screen window;
        answers the program's path and its run."""
        for name in ("LC_ALL", "LC_MESSAGES"):
            desktop.env.pop(name, None)
        desktop.env["LANG"] = locale
        program = desktop.prepare_program(self.exe, ini=None)
        run = desktop.run_program(program, ["--dry-run", mode])
        desktop.wait_for_window("Duskell")
        return program, run

    def test_enter_on_the_first_run_question_goes_on(self):
        with Desktop(WIDTH, HEIGHT) as desktop:
            program, run = self.start_first_run(desktop, "C.UTF-8", "2")
            dialog = wait_for(lambda: desktop.windows("Warning.*"), 10, "the question")[0]
            with open(desktop.user_settings_path(), "rb") as stub:
                self.assertEqual(stub.read(), STUB_INI)
            self.assertFalse(os.path.exists(os.path.join(os.path.dirname(program),
                                                         "Duskell.ini")))
            self.assertTrue(run.alive())
            desktop.key("Return", dialog)
            self.assertEqual(run.wait(30), 0, run.stderr())
            self.assertIn("would not log off", run.stdout())

    def test_a_japanese_locale_asks_in_japanese_and_abort_ends(self):
        with Desktop(WIDTH, HEIGHT) as desktop:
            _, run = self.start_first_run(desktop, "ja_JP.UTF-8", "0")
            # The warning's caption is the translated one: "警告" (warning).
            dialog = wait_for(lambda: titled(desktop, "\u8b66\u544a"), 10,
                              "the Japanese question")[0]
            desktop.key("Tab Return", dialog)  # from Yes (the default) to Abort
            self.assertEqual(run.wait(30), 0, run.stderr())
            self.assertNotIn("dry run", run.stdout())

if __name__ == "__main__":
    main()
