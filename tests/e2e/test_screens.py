"""Every screen at once: an X screen cut into two monitors (xrandr --setmonitor), which Qt sees
as two screens. Each shows its own frozen part of the desktop, both darken in the same tick
with the patterns anchored at each screen's own top-left, the message goes to the primary
screen while the other turns black, screens may come and go while the farewell runs, and the
controls work from every screen.

    /usr/bin/python3 tests/e2e/test_screens.py --exe build/bin/duskell
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import (  # noqa: E402
    OPTIONS, STUB_INI, TICK, Desktop, main, required_path, wait_for,
)
from screen_frames import (  # noqa: E402
    FOLLOW_TIMEOUT, MESSAGE, crop, darkened, desktop_picture, follow_fade, inset_picture, is_black,
    is_message_frame, keep_for_later, shows_pause_label, which_step, write_bmp,
)

WIDTH, HEIGHT = 2304, 768
# The layout of the two monitors: the primary 1280x720 at the left, a taller one beside it.
TWO_MONITORS = [("LEFT", "1280/338x720/190+0+0", "screen"),
                ("RIGHT", "1024/270x768/203+1280+0", "none")]
LEFT, RIGHT = (0, 0, 1280, 720), (1280, 0, 1024, 768)
# The same, with the second screen at an offset that is no multiple of 8 in either direction,
# so that a pattern anchored at the X screen's corner instead of the screen's own would show.
ODD_MONITORS = [("LEFT", "1277/338x720/190+0+0", "screen"),
                ("RIGHT", "1021/270x763/203+1277+5", "none")]
ODD_LEFT, ODD_RIGHT = (0, 0, 1277, 720), (1277, 5, 1021, 763)
# A message long enough that the farewell is still running when a test has changed the screens
# or clicked on a busy machine: 100 bytes, 30 s of typing.
LONG_MESSAGE = STUB_INI + b"MESS3=" + b"See you... " * 9 + b"!\r\n"


class ScreensTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def follow(self, desktop, run, areas, frames):
        """Follows the fade until the message phase; in every capture each area must show the
        same darkening step of its own frames (None: black all along). Answers the steps seen
        and the first capture after the darkening, cut into the areas."""
        def classify(shot):
            parts = [crop(shot, *area) for area in areas]
            steps = [which_step(part, own) if own else ("black" if is_black(part) else None)
                     for part, own in zip(parts, frames)]
            steps = [step for step, own in zip(steps, frames) if own] + \
                [step for step, own in zip(steps, frames) if not own and step != "black"]
            if steps[0] is None:
                return MESSAGE if is_message_frame(parts[0]) else None
            if len(set(steps)) != 1:
                kept = keep_for_later(shot, "screens-unexpected")
                self.fail(f"the screens show steps {steps} ({kept})")
            return steps[0]

        seen, shot = follow_fade(self, desktop, run, classify)
        return seen, [crop(shot, *area) for area in areas]

    def test_each_screen_freezes_its_own_part_and_all_darken_together(self):
        cases = [
            ("two monitors", TWO_MONITORS, (LEFT, RIGHT), ()),
            ("offsets no multiple of 8", ODD_MONITORS, (ODD_LEFT, ODD_RIGHT), ()),
            ("no shared memory images", TWO_MONITORS, (LEFT, RIGHT), ("-extension", "MIT-SHM")),
        ]
        for name, monitors, areas, options in cases:
            with self.subTest(name), Desktop(WIDTH, HEIGHT, monitors=monitors,
                                             xvfb_options=options) as desktop:
                picture = desktop_picture(WIDTH, HEIGHT)
                desktop.set_root_picture(picture)
                frames = [[darkened(crop(picture, *area), step) for step in range(9)]
                          for area in areas]
                program = desktop.prepare_program(self.exe)
                run = desktop.run_program(program, ["--dry-run"])
                with desktop.hold_until_windows(run, "Duskell", 2) as (shown, _):
                    self.assertEqual(shown, sorted(areas))
                    # The desktop changing underneath changes no frozen scene.
                    desktop.held_fill_root((0x33, 0x66, 0x99))
                seen, parts = self.follow(desktop, run, areas, frames)
                self.assertEqual(seen, sorted(seen), f"steps went backwards: {seen}")
                # At least one capture caught both screens darkened.
                self.assertTrue(any(1 <= s <= 8 for s in seen), seen)
                self.assertTrue(is_black(parts[1]), "the other screen is not black")
                # Black from the first message tick to the end: the windows close only after
                # the request, which the dry run prints.
                for shot in desktop.still_frames(run, FOLLOW_TIMEOUT):
                    if shot is None or "dry run" in run.stdout():
                        break
                    self.assertTrue(is_black(crop(shot, *areas[1])),
                                    "the other screen showed something")
                else:
                    self.fail(f"the dry run did not end within {FOLLOW_TIMEOUT} s")
                self.assertEqual(run.wait(20), 0, run.stderr())
                self.assertEqual(run.stdout().count("dry run"), 1, run.stdout())

    def test_a_picture_goes_to_the_primary_screen_the_other_is_black(self):
        colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255),
                   (255, 0, 255), (128, 128, 128), (255, 255, 255), (200, 100, 50)]

        def rgb_at(x, y):
            return colours[(x + 3 * y) % len(colours)]

        with Desktop(WIDTH, HEIGHT, monitors=TWO_MONITORS) as desktop:
            desktop.set_root_picture(desktop_picture(WIDTH, HEIGHT))
            path = os.path.join(desktop.folder, "farewell.bmp")
            write_bmp(path, 7, 3, rgb_at)
            inset = inset_picture(LEFT[2], LEFT[3], 7, 3, rgb_at)
            frames = [[darkened(inset, s) for s in range(9)], None]
            program = desktop.prepare_program(self.exe)
            run = desktop.run_program(program, ["--dry-run", "1", path])
            with desktop.hold_until_windows(run, "Duskell", 2):
                pass  # the fade begins once both are up
            # The other screen's window maps showing the frozen desktop and is painted black
            # right after, before the first darkening step: followed from then on.
            for shot in desktop.still_frames(run, FOLLOW_TIMEOUT):
                self.assertIsNotNone(shot, "the program ended before the other went black")
                if is_black(crop(shot, *RIGHT)):
                    break
            else:
                self.fail(f"the other screen did not turn black within {FOLLOW_TIMEOUT} s")
            seen, _ = self.follow(desktop, run, (LEFT, RIGHT), frames)
            self.assertTrue(any(1 <= s <= 8 for s in seen), seen)
            self.assertEqual(run.wait(20), 0, run.stderr())
            self.assertIn("would restart", run.stdout())

    def test_one_session_exit_and_every_window_closes(self):
        with Desktop(WIDTH, HEIGHT, monitors=TWO_MONITORS) as desktop:
            logind = desktop.start_logind()
            program = desktop.prepare_program(self.exe)
            run = desktop.run_program(program, ["0"])
            with desktop.hold_until_windows(run, "Duskell", 2):
                pass
            self.assertEqual(run.wait(30), 0, run.stderr())
            self.assertEqual([c.method for c in logind.exit_calls()], ["PowerOff"])
            self.assertEqual(desktop.all_exit_calls(), [("org.freedesktop.login1",
                                                         logind.exit_calls()[0])])
            self.assertEqual(desktop.window_areas("Duskell"), [])

    def test_menu_and_shortcuts_work_from_the_other_screen(self):
        with Desktop(WIDTH, HEIGHT, monitors=TWO_MONITORS) as desktop:
            desktop.start_logind()
            picture = desktop_picture(WIDTH, HEIGHT)
            desktop.set_root_picture(picture)
            program = desktop.prepare_program(self.exe, LONG_MESSAGE)
            run = desktop.run_program(program, [])
            wait_for(lambda: len(desktop.window_areas("Duskell")) == 2, 20, "two windows")
            other = [w for w in desktop.windows("Duskell")
                     if desktop.window_geometry(w) == RIGHT][0]
            time.sleep(2 * TICK)
            # A right click on the other screen pauses; the label shows on the primary one.
            desktop.xdotool("mousemove", 1700, 400, "click", 3)
            desktop.wait_until(lambda shot: shows_pause_label(crop(shot, *LEFT)), 30, "the label")
            desktop.xdotool("key", "Escape")
            # Once the menu has gone from the other screen and its frame is whole again, the
            # screens stay as they are.
            frames = [darkened(crop(picture, *RIGHT), step) for step in range(9)]

            def menu_gone(shot):
                part = crop(shot, *RIGHT)
                return which_step(part, frames) is not None or is_black(part)

            first = desktop.wait_until(menu_gone, 30, "the menu to go")
            time.sleep(4 * TICK)
            self.assertEqual(first.data, desktop.capture().data, "it went on while paused")
            # Ctrl+R with the other screen's window focused resumes.
            desktop.key("ctrl+r", other)
            desktop.wait_until(lambda shot: not shows_pause_label(crop(shot, *LEFT)), 30,
                               "the fade to go on")
            # Ctrl+Z there stops at once, with no session exit.
            desktop.key("ctrl+z", other)
            self.assertEqual(run.wait(30), 0, run.stderr())
            time.sleep(2 * TICK)
            self.assertEqual(desktop.all_exit_calls(), [])
            self.assertEqual(desktop.window_areas("Duskell"), [])



# Apart from the others: the long message it needs plays to its end beside them.
class ScreensComingAndGoingTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def test_screens_that_come_and_go_while_it_runs(self):
        with Desktop(WIDTH, HEIGHT, monitors=TWO_MONITORS) as desktop:
            desktop.set_root_picture(desktop_picture(WIDTH, HEIGHT))
            program = desktop.prepare_program(self.exe, LONG_MESSAGE)
            run = desktop.run_program(program, ["--dry-run"])
            wait_for(lambda: len(desktop.window_areas("Duskell")) == 2, 20, "two windows")
            desktop.delete_monitor("RIGHT")
            wait_for(lambda: desktop.window_areas("Duskell") == [LEFT], 30,
                     "the removed screen's window to go")
            # A new screen where the old one was, only smaller: a black window of its own.
            desktop.set_monitor("NEW", "800/211x600/159+1280+0")
            new = (1280, 0, 800, 600)
            wait_for(lambda: desktop.window_areas("Duskell") == [LEFT, new], 30,
                     "a window on the new screen")
            self.assertTrue(run.alive())
            desktop.wait_until(lambda shot: is_black(crop(shot, *new)), 30,
                               "the new screen to turn black")
            self.assertEqual(run.wait(120), 0, run.stderr())
            self.assertIn("would shut down", run.stdout())


if __name__ == "__main__":
    main()
