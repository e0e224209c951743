"""What the program shows, captured from a private Xvfb screen: the frozen desktop, a chosen
picture inside its black border, the darkening frames pixel for pixel, and the message.

    /usr/bin/python3 tests/e2e/test_screen.py --exe build/bin/duskell
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import OPTIONS, STUB_INI, Desktop, main, required_path  # noqa: E402
from ends_checked_later import EndsCheckedLater  # noqa: E402
from screen_frames import (  # noqa: E402
    FOLLOW_TIMEOUT, MESSAGE, MESSAGE_TOP, darkened, desktop_picture, follow_fade, inset_picture,
    is_message_frame, which_step, write_bmp,
)

WIDTH, HEIGHT = 400, 300


def is_black(rgb):
    return rgb == (0, 0, 0)


def is_yellowish(rgb):
    r, g, b = rgb
    return b < 48 and abs(r - g) < 48


def shows_text(shot):
    return is_message_frame(shot) and any(shot.data)


def follow_darkening(test, desktop, run, frames):
    """Follows the fade from its first frame until the message appears; every capture must
    be one of `frames` exactly. Answers the darkening steps seen."""
    def classify(shot):
        step = which_step(shot, frames)
        if step is None and is_message_frame(shot):
            return MESSAGE
        return step

    seen, _ = follow_fade(test, desktop, run, classify)
    return seen


class ScreenTest(EndsCheckedLater, unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")
        self.start_ends()

    def start(self, desktop, args, ini=STUB_INI, env=None):
        program = desktop.prepare_program(self.exe, ini)
        if env:
            desktop.env.update(env)
        return program, desktop.run_program(program, ["--dry-run"] + list(args))

    def check_darkening(self, desktop, run, frames, case):
        """The darkening of `run` on `desktop`; its end is checked by check_the_ends()."""
        seen = follow_darkening(self, desktop, run, frames)
        self.assertTrue(seen == sorted(seen), f"steps went backwards: {seen}")
        self.assertGreaterEqual(len([s for s in seen if 1 <= s <= 7]), 2, seen)

        def the_end():
            self.assertEqual(run.wait(20), 0, run.stderr())
            self.assertIn("dry run", run.stdout())
        self.check_at_the_end(case, the_end)

    def test_desktop_is_frozen_pixel_for_pixel_and_darkened_by_the_patterns(self):
        for scale in ("1", "1.5", "2"):
            with self.subTest(device_pixel_ratio=scale), \
                    self.kept_open(Desktop(WIDTH, HEIGHT)) as desktop:
                picture = desktop_picture(WIDTH, HEIGHT)
                desktop.set_root_picture(picture)
                frames = [darkened(picture, step) for step in range(9)]
                _, run = self.start(desktop, [], env={"QT_SCALE_FACTOR": scale})
                with desktop.hold_until_windows(run, "Duskell", 1):
                    # The desktop changing underneath does not change the frozen scene.
                    desktop.held_fill_root((0x33, 0x66, 0x99))
                self.check_darkening(desktop, run, frames, f"device pixel ratio {scale}")
        self.check_the_ends()

    def test_under_a_real_window_manager_with_and_without_its_compositor(self):
        # xfwm4 maps our window itself, and with its compositor the screen is what it draws.
        # The window maps showing the screen as it was, and every capture is that AND pattern k.
        for compositor in (False, True):
            with self.subTest(compositor=compositor), \
                    self.kept_open(Desktop(WIDTH, HEIGHT)) as desktop:
                desktop.set_root_picture(desktop_picture(WIDTH, HEIGHT))
                desktop.start_window_manager(compositor)
                before = desktop.capture_quick()  # the desktop as the window manager shows it
                frames = [darkened(before, step) for step in range(9)]
                _, run = self.start(desktop, [])
                self.check_darkening(desktop, run, frames, f"compositor: {compositor}")
        self.check_the_ends()

    def test_picture_fills_the_inset_rectangle_on_black(self):
        colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255),
                   (255, 0, 255), (128, 128, 128), (255, 255, 255), (200, 100, 50)]

        def rgb_at(x, y):
            return colours[(x + 3 * y) % len(colours)]

        # The 24-bit BMP, and the same pixels as a PNG (named .bmp: the content decides).
        for kind in ("bmp", "png"):
            with self.subTest(kind), \
                    self.kept_open(Desktop(WIDTH, HEIGHT)) as desktop:
                desktop.set_root_picture(desktop_picture(WIDTH, HEIGHT))
                path = os.path.join(desktop.folder, "farewell.bmp")
                write_bmp(path, 7, 3, rgb_at)
                if kind == "png":
                    desktop.run(["convert", path, "png24:" + path + ".png"])
                    os.replace(path + ".png", path)
                    with open(path, "rb") as png:
                        self.assertEqual(png.read(8), b"\x89PNG\r\n\x1a\n")
                expected = inset_picture(WIDTH, HEIGHT, 7, 3, rgb_at)
                frames = [darkened(expected, s) for s in range(9)]
                _, run = self.start(desktop, ["1", f"  {path}  "])
                self.check_darkening(desktop, run, frames, kind)
        self.check_the_ends()

    def test_unusable_picture_gives_the_snapshot(self):
        for kind in ("missing", "gif named .bmp"):
            with self.subTest(kind), \
                    self.kept_open(Desktop(WIDTH, HEIGHT)) as desktop:
                picture = desktop_picture(WIDTH, HEIGHT)
                desktop.set_root_picture(picture)
                path = os.path.join(desktop.folder, "picture.bmp")
                if kind != "missing":
                    desktop.run(["convert", "-size", "64x48", "xc:red", "gif:" + path])
                    self.assertTrue(os.path.getsize(path) > 0)
                frames = [darkened(picture, s) for s in range(9)]
                _, run = self.start(desktop, ["0", path])
                self.check_darkening(desktop, run, frames, kind)
                # Said on standard error, with the reason.
                self.assertIn(f'duskell: the picture "{path}" is not shown: ', run.stderr())
        self.check_the_ends()

    def test_message_is_yellow_on_black(self):
        ini = STUB_INI + b"MESS3=Duskell\r\n"
        with Desktop(WIDTH, HEIGHT) as desktop:
            _, run = self.start(desktop, [], ini=ini)
            desktop.wait_for_window("Duskell")
            # The last frame before the window closes holds the whole message: held still on
            # one frame after another until the program has made its request (it closes the
            # window only after that), the last one with text is it.
            shot = None
            for capture in desktop.still_frames(run, FOLLOW_TIMEOUT):
                if capture is None or "dry run" in run.stdout():
                    break
                if shows_text(capture):
                    shot = capture
            self.assertIsNotNone(shot)
            lit = [(x, y, rgb) for x, y, rgb in shot.pixels() if not is_black(rgb)]
            self.assertTrue(all(is_yellowish(rgb) for _, _, rgb in lit),
                            [rgb for _, _, rgb in lit if not is_yellowish(rgb)][:5])
            bright = [(x, y) for x, y, rgb in lit if rgb[0] > 200 and rgb[1] > 200]
            self.assertGreater(len(bright), 300)
            # One line of 96-pixel letters from (50, 80), running to the right.
            self.assertLess(max(y for _, y in bright), MESSAGE_TOP + 140)
            self.assertGreater(max(x for x, _ in bright), 250)
            self.assertEqual(run.wait(20), 0, run.stderr())


if __name__ == "__main__":
    main()
