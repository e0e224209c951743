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

from duskell_e2e import OPTIONS, Desktop, main, required_path, wait_for  # noqa: E402
from screen_frames import (  # noqa: E402
    crop, darkened, desktop_picture, inset_picture, shows_pause_label, which_step, write_bmp,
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
MESSAGE_LEFT, MESSAGE_TOP = 50, 80
TICK = 0.3


def xdotool(desktop, *args):
    desktop.run(["xdotool"] + [str(a) for a in args], timeout=30)


def is_black(picture):
    return not any(picture.data)


def is_message_frame(picture):
    """Black but for the message's glyphs to the right of and below its corner."""
    if any(picture.data[: MESSAGE_TOP * picture.width * 3]):
        return False
    return all(rgb == (0, 0, 0) for _, _, rgb in picture.pixels(right=MESSAGE_LEFT))


class ScreensTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def follow(self, desktop, areas, frames, timeout=20.0):
        """Captures the screen until the message phase; in every capture each area must show
        the same darkening step of its own frames (None: black all along). Answers the steps
        seen and the first capture after the darkening, cut into the areas."""
        deadline = time.monotonic() + timeout
        seen = []
        while time.monotonic() < deadline:
            shot = desktop.capture_quick()
            parts = [crop(shot, *area) for area in areas]
            steps = [which_step(part, own) if own else ("black" if is_black(part) else None)
                     for part, own in zip(parts, frames)]
            steps = [step for step, own in zip(steps, frames) if own] + \
                [step for step, own in zip(steps, frames) if not own and step != "black"]
            if steps[0] is None and seen and is_message_frame(parts[0]):
                return seen, parts
            if steps[0] is None and not seen:
                continue  # the windows are not up yet
            if len(set(steps)) != 1 or steps[0] is None:
                kept = "/tmp/duskell-e2e-screens-unexpected.ppm"
                shot.save_ppm(kept)
                self.fail(f"after steps {seen} the screens show steps {steps} ({kept})")
            if not seen or seen[-1] != steps[0]:
                seen.append(steps[0])
        self.fail(f"the message did not appear within {timeout} s (steps seen: {seen})")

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
                program = desktop.prepare_program(self.exe)
                run = desktop.run_program(program, ["--dry-run"])
                wait_for(lambda: len(desktop.window_areas("Duskell")) == 2, 20, "two windows")
                self.assertEqual(desktop.window_areas("Duskell"), sorted(areas))
                # The desktop changing underneath changes no frozen scene.
                desktop.run(["xsetroot", "-solid", "#336699"])
                frames = [[darkened(crop(picture, *area), step) for step in range(9)]
                          for area in areas]
                seen, parts = self.follow(desktop, areas, frames)
                self.assertEqual(seen, sorted(seen), f"steps went backwards: {seen}")
                # At least one capture caught both screens darkened (a busy machine takes a
                # large screen's picture only every few ticks).
                self.assertTrue(any(1 <= s <= 8 for s in seen), seen)
                self.assertTrue(is_black(parts[1]), "the other screen is not black")
                # Black from the first message tick to the end.
                while run.alive():
                    other = crop(desktop.capture_quick(), *areas[1])
                    if run.alive():
                        self.assertTrue(is_black(other), "the other screen showed something")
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
            program = desktop.prepare_program(self.exe)
            run = desktop.run_program(program, ["--dry-run", "1", path])
            inset = inset_picture(LEFT[2], LEFT[3], 7, 3, rgb_at)
            frames = [[darkened(inset, s) for s in range(9)], None]
            seen, _ = self.follow(desktop, (LEFT, RIGHT), frames)
            self.assertTrue(any(1 <= s <= 8 for s in seen), seen)
            self.assertEqual(run.wait(20), 0, run.stderr())
            self.assertIn("would restart", run.stdout())

    def test_one_session_exit_and_every_window_closes(self):
        with Desktop(WIDTH, HEIGHT, monitors=TWO_MONITORS) as desktop:
            logind = desktop.start_logind()
            program = desktop.prepare_program(self.exe)
            run = desktop.run_program(program, ["0"])
            wait_for(lambda: len(desktop.window_areas("Duskell")) == 2, 20, "two windows")
            self.assertEqual(run.wait(30), 0, run.stderr())
            self.assertEqual([c.method for c in logind.exit_calls()], ["PowerOff"])
            self.assertEqual(desktop.all_exit_calls(), [("org.freedesktop.login1",
                                                         logind.exit_calls()[0])])
            self.assertEqual(desktop.window_areas("Duskell"), [])

    def test_screens_that_come_and_go_while_it_runs(self):
        with Desktop(WIDTH, HEIGHT, monitors=TWO_MONITORS) as desktop:
            desktop.set_root_picture(desktop_picture(WIDTH, HEIGHT))
            program = desktop.prepare_program(self.exe)
            run = desktop.run_program(program, ["--dry-run"])
            wait_for(lambda: len(desktop.window_areas("Duskell")) == 2, 20, "two windows")
            desktop.delete_monitor("RIGHT")
            wait_for(lambda: desktop.window_areas("Duskell") == [LEFT], 10,
                     "the removed screen's window to go")
            # A new screen where the old one was, only smaller: a black window of its own.
            desktop.set_monitor("NEW", "800/211x600/159+1280+0")
            new = (1280, 0, 800, 600)
            wait_for(lambda: desktop.window_areas("Duskell") == [LEFT, new], 10,
                     "a window on the new screen")
            self.assertTrue(run.alive())
            desktop.wait_until(lambda shot: is_black(crop(shot, *new)), 10,
                               "the new screen to turn black")
            self.assertEqual(run.wait(30), 0, run.stderr())
            self.assertIn("would shut down", run.stdout())

    def test_menu_and_shortcuts_work_from_the_other_screen(self):
        with Desktop(WIDTH, HEIGHT, monitors=TWO_MONITORS) as desktop:
            desktop.start_logind()
            desktop.set_root_picture(desktop_picture(WIDTH, HEIGHT))
            program = desktop.prepare_program(self.exe)
            run = desktop.run_program(program, [])
            wait_for(lambda: len(desktop.window_areas("Duskell")) == 2, 20, "two windows")
            other = [w for w in desktop.windows("Duskell")
                     if desktop.window_geometry(w) == RIGHT][0]
            time.sleep(2 * TICK)
            # A right click on the other screen pauses; the label shows on the primary one.
            xdotool(desktop, "mousemove", 1700, 400, "click", 3)
            desktop.wait_until(lambda shot: shows_pause_label(crop(shot, *LEFT)), 10, "the label")
            xdotool(desktop, "key", "Escape")
            time.sleep(TICK)
            first = desktop.capture()
            time.sleep(4 * TICK)
            self.assertEqual(first.data, desktop.capture().data, "it went on while paused")
            # Ctrl+R with the other screen's window focused resumes.
            desktop.key("ctrl+r", other)
            desktop.wait_until(lambda shot: not shows_pause_label(crop(shot, *LEFT)), 5,
                               "the fade to go on")
            # Ctrl+Z there stops at once, with no session exit.
            desktop.key("ctrl+z", other)
            self.assertEqual(run.wait(10), 0, run.stderr())
            time.sleep(2 * TICK)
            self.assertEqual(desktop.all_exit_calls(), [])
            self.assertEqual(desktop.window_areas("Duskell"), [])


if __name__ == "__main__":
    main()
