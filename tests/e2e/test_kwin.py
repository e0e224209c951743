"""Duskell on a real KWin (kwin_wayland, headless, two outputs) with its real KDE screenshot
portal: installed with its launcher, the program takes KWin's own screenshot, the frozen scene
is KWin's picture of each output without the pointer, a noisy desktop three times in a row, and
no file is written; a copy KWin does not know gets the portal's picture and says why.

    /usr/bin/python3 tests/e2e/test_kwin.py --exe build/bin/duskell --build-dir build \\
        --wallpaper build/tests/e2e/duskell_e2e_wallpaper
"""

import argparse
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import OPTIONS, Desktop, Picture, main, required_path, wait_for  # noqa: E402
from kwin_session import install_build, show_wallpaper, start_kwin  # noqa: E402
from screen_frames import darkened, which_step  # noqa: E402

WIDTH, HEIGHT = 1280, 720  # each of the two outputs
KWIN_REFUSED = "KWin did not allow Duskell its own screenshot"
PORTAL_INSTEAD = "the desktop's screenshot portal takes the picture instead"

_parser = argparse.ArgumentParser(add_help=False)
_parser.add_argument("--build-dir", default="")
_parser.add_argument("--wallpaper", default="")
EXTRA, _rest = _parser.parse_known_args()
sys.argv[1:] = _rest


def noise(width, height):
    """A desktop no picture format compresses: every byte random."""
    return Picture(width, height, os.urandom(width * height * 3))


def crop(picture, area):
    x, y, width, height = area
    rows = [picture.data[((y + row) * picture.width + x) * 3:
                         ((y + row) * picture.width + x + width) * 3] for row in range(height)]
    return Picture(width, height, b"".join(rows))


def pictures_under(*folders):
    """Every picture file under `folders`."""
    found = set()
    for folder in folders:
        for parent, _, names in os.walk(folder):
            found.update(os.path.join(parent, name) for name in names
                         if name.lower().endswith((".png", ".jpg", ".jpeg", ".ppm", ".bmp")))
    return found


class KWinTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")
        self.wallpaper = required_path(EXTRA.wallpaper, "the wallpaper client", "--wallpaper")
        if not os.path.isfile(os.path.join(EXTRA.build_dir, "cmake_install.cmake")):
            self.fail(f"pass --build-dir BUILD, a built tree (got {EXTRA.build_dir!r})")

    def start(self, desktop, data_dirs=()):
        kwin = start_kwin(desktop, WIDTH, HEIGHT, 2, data_dirs)
        picture = noise(2 * WIDTH, HEIGHT)
        _, areas = show_wallpaper(desktop, self.wallpaper, picture, 2)
        outputs = sorted(areas, key=lambda name: areas[name][0])
        expected = [crop(picture, areas[name]) for name in outputs]
        # What KWin shows is the picture, once it has drawn the windows.
        wait_for(lambda: [shot.data for shot in kwin.capture_all(outputs)] ==
                 [picture.data for picture in expected], 30,
                 "KWin to show the desktop picture", 0.2)
        return kwin, outputs, expected

    def frozen_steps(self, kwin, outputs, expected, run, timeout=60.0):
        """Lets the program run in short slices, held still (SIGSTOP) while KWin's captures
        are taken, until every output shows a darkening frame: each must be exactly its own
        frozen scene darkened. Answers the steps. A slice is far shorter than one darkening
        step, so no step is missed however slow the captures are."""
        frames = [[darkened(picture, step) for step in range(9)] for picture in expected]
        deadline = time.monotonic() + timeout
        os.kill(run.pid, signal.SIGSTOP)
        try:
            while time.monotonic() < deadline:
                os.kill(run.pid, signal.SIGCONT)
                time.sleep(0.05)
                os.kill(run.pid, signal.SIGSTOP)
                self.assertTrue(run.alive(), run.stderr())
                shots = kwin.capture_all(outputs)
                steps = [which_step(shot, frames[i]) for i, shot in enumerate(shots)]
                if not any(step in range(1, 8) for step in steps):
                    continue  # the desktop itself, or the frozen scene before its first step
                if None in steps:
                    shots[steps.index(None)].save_ppm("/tmp/duskell-e2e-kwin-unexpected.ppm")
                self.assertNotIn(None, steps, "an output shows no darkening of its frozen "
                                 "scene (/tmp/duskell-e2e-kwin-unexpected.ppm)")
                return steps
            self.fail(f"no darkening frame within {timeout} s")
        finally:
            os.kill(run.pid, signal.SIGCONT)

    def test_installed_launcher_lets_kwin_take_the_snapshot(self):
        with Desktop(display=False, standard_session_services=True) as desktop:
            prefix = install_build(desktop, EXTRA.build_dir)
            program = os.path.join(prefix, "bin", "duskell")
            kwin, outputs, expected = self.start(desktop, [os.path.join(prefix, "share")])
            folders = (desktop.folder,)  # the home, the runtime folder, the program's
            before = pictures_under(*folders)
            for attempt in range(3):
                with self.subTest(attempt=attempt):
                    started = len(desktop.session_monitor.calls("CaptureScreen"))
                    run = desktop.run_program(program, ["--dry-run"])
                    steps = self.frozen_steps(kwin, outputs, expected, run)
                    self.assertLessEqual(abs(steps[0] - steps[1]), 1, steps)
                    self.assertEqual(run.wait(30), 0, run.stderr())
                    self.assertIn("dry run", run.stdout())
                    self.assertEqual(run.stderr(), "")
                    # One call for each output, besides the test's own captures.
                    calls = [call for call in
                             desktop.session_monitor.calls("CaptureScreen")[started:]
                             if call.sender != kwin.unique_name()]
                    self.assertEqual(sorted(call.args[0] for call in calls),
                                     sorted(f'string "{name}"' for name in outputs), calls)
                    for call in calls:
                        # Without the pointer (KWin draws none on outputs without a
                        # pointing device, so only the request shows it), in device pixels.
                        options = " ".join(" ".join(call.args).split())
                        self.assertIn('string "include-cursor" variant boolean false', options)
                        self.assertIn('string "native-resolution" variant boolean true', options)
            self.assertEqual(desktop.session_monitor.calls(
                "Screenshot", "org.freedesktop.portal.Screenshot"), [])
            # No picture was written anywhere the program or the desktop keeps files.
            self.assertEqual(sorted(pictures_under(*folders) - before), [])
            self.assertFalse(os.path.exists(os.path.join(desktop.home, "Pictures")))

    def test_without_its_launcher_the_portal_takes_it_and_says_why(self):
        with Desktop(display=False, standard_session_services=True) as desktop:
            kwin = start_kwin(desktop, WIDTH, HEIGHT, 2)
            # A calm desktop (large squares): the KDE portal writes its PNG into a pipe, which
            # a busy one overflows. It saves each picture into the Pictures folder too.
            calm = Picture.from_function(2 * WIDTH, HEIGHT, lambda x, y: (
                (x // 160) * 16 % 256, (y // 120) * 40 % 256, 0x80))
            show_wallpaper(desktop, self.wallpaper, calm, 2)
            os.mkdir(os.path.join(desktop.home, "Pictures"))
            program = desktop.prepare_program(self.exe)
            run = desktop.run_program(program, ["--dry-run"])
            self.assertEqual(run.wait(90), 0, run.stderr())
            self.assertIn("dry run", run.stdout())
            lines = run.stderr().splitlines()
            self.assertEqual(len(lines), 1, lines)
            self.assertIn(KWIN_REFUSED, lines[0])
            self.assertIn(program, lines[0])  # the program KWin does not know
            self.assertIn(PORTAL_INSTEAD, lines[0])
            self.assertEqual(len(desktop.session_monitor.calls(
                "Screenshot", "org.freedesktop.portal.Screenshot")), 1)
            kwin.stop()


if __name__ == "__main__":
    main()
