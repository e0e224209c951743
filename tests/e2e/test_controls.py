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

from duskell_e2e import (  # noqa: E402
    OPTIONS, STUB_INI, TICK, Desktop, main, required_path, wait_for,
)
from screen_frames import (  # noqa: E402
    FOLLOW_TIMEOUT, MESSAGE_LEFT, MESSAGE_TOP, darkened, desktop_picture, which_step,
)

WIDTH, HEIGHT = 480, 360
# Where the pause label may stand: the rest of the screen is the fade's own frame.
LABEL_CORNER = (0, 0, 240, 60)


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


def whole_frame_besides_the_label(shot, frames):
    """Whether everything but the label's corner is one frame of the fade: a darkening step
    of `frames`, or black with yellow glyphs right of and below the message's corner. A
    menu, or what it leaves behind until the window has painted there again, is neither."""
    left, top, right, bottom = LABEL_CORNER

    def outside(x, y):
        return not (left <= x < right and top <= y < bottom)

    for step_frame in frames:
        if all(rgb == step_frame.pixel(x, y) for x, y, rgb in shot.pixels() if outside(x, y)):
            return True
    for x, y, (r, g, b) in shot.pixels():
        if not outside(x, y) or (r, g, b) == (0, 0, 0):
            continue
        if x < MESSAGE_LEFT or y < MESSAGE_TOP or b >= 48 or abs(r - g) >= 48:
            return False
    return True


class ControlsTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def test_right_click_pauses_with_the_label_until_a_left_click(self):
        with Desktop(WIDTH, HEIGHT) as desktop:
            picture = desktop_picture(WIDTH, HEIGHT)
            desktop.set_root_picture(picture)
            frames = [darkened(picture, step) for step in range(9)]
            program = desktop.prepare_program(self.exe)
            run = desktop.run_program(program, ["--dry-run"])
            # The click comes while the screen darkens: typed while the program is held on a
            # darkened frame, it is read before another tick could end the darkening.
            self.hold_on_a_darkened_frame(desktop, run, frames,
                                          lambda: desktop.xtest_click(300, 250, 3))
            desktop.wait_until(shows_label, 30, "the pause label")
            desktop.xdotool("key", "Escape")  # closes the menu, stays paused
            # Once the menu has gone and the window has painted there again, nothing changes.
            first = desktop.wait_until(lambda shot: whole_frame_besides_the_label(shot, frames),
                                       30, "the menu to go")
            time.sleep(5 * TICK)
            second = desktop.capture()
            self.assertTrue(shows_label(second))
            self.assertEqual(first.data, second.data, "the screen changed while paused")
            self.assertTrue(run.alive())

            desktop.xdotool("mousemove", 300, 250, "click", 1)  # resume
            desktop.wait_until(lambda shot: not shows_label(shot), 30, "the label to vanish")
            self.assertEqual(run.wait(60), 0, run.stderr())
            self.assertIn("would shut down", run.stdout())

    def hold_on_a_darkened_frame(self, desktop, run, frames, action):
        """Holds the program still on one frame after another until one shows a darkening
        step from 1 to 7, and does `action` (xtest_key or xtest_click) there: the program reads
        it before another tick could end the darkening."""
        seen = []
        for shot in desktop.still_frames(run, FOLLOW_TIMEOUT):
            self.assertIsNotNone(shot, "the program ended before its screen darkened")
            step = which_step(shot, frames)
            if step is not None and 1 <= step <= 7:
                action()
                return
            if step is not None:
                seen.append(step)
            self.assertFalse(seen and step is None, f"the darkening ended after {seen}")
        self.fail(f"no darkened frame within {FOLLOW_TIMEOUT} s")

    def test_ctrl_z_during_the_darkening_ends_without_any_exit(self):
        with Desktop(WIDTH, HEIGHT) as desktop:
            desktop.start_logind()
            picture = desktop_picture(WIDTH, HEIGHT)
            desktop.set_root_picture(picture)
            frames = [darkened(picture, step) for step in range(9)]
            program = desktop.prepare_program(self.exe)
            run = desktop.run_program(program, [])
            self.hold_on_a_darkened_frame(
                desktop, run, frames,
                lambda: desktop.xtest_key("ctrl+z", desktop.held_windows("Duskell")[0]))
            self.assertEqual(run.wait(30), 0, run.stderr())
            time.sleep(2 * TICK)
            self.assertEqual(desktop.all_exit_calls(), [])

    def test_ctrl_r_while_running_keeps_the_pace(self):
        with Desktop(WIDTH, HEIGHT) as desktop:
            logind = desktop.start_logind()
            program = desktop.prepare_program(self.exe)
            run = desktop.run_program(program, [])
            window = desktop.wait_for_window("Duskell")
            # Were Ctrl+R to restart the interval, no tick would come while it is pressed
            # every 150 ms: it is pressed so until the request comes, which must come all the
            # same. (Typed through our own connection: starting a program for each press
            # would space them out on a busy machine.)
            keyboard = desktop.x_connection()
            deadline = time.monotonic() + 60
            while not logind.exit_calls():
                self.assertLess(time.monotonic(), deadline,
                                "no exit request while Ctrl+R was pressed every 150 ms")
                if run.alive():
                    keyboard.key("ctrl+r", window)
                time.sleep(0.15)
            calls = logind.exit_calls()
            self.assertEqual([c.method for c in calls], ["PowerOff"])
            # "See you... ": 20 ticks after activation, which comes after the start.
            self.assertGreater(calls[0].time - run.started_at, 20 * TICK - 0.5)
            self.assertEqual(run.wait(30), 0, run.stderr())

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
