"""Duskell on a real KWin 5.27 (kwin_wayland, headless, two virtual outputs) with outputs at
scale 1.5: KWin tells Qt 6.4 a scale of 2 there and would shrink Qt's doubled buffers, so the
program's windows draw buffers of each output's device size themselves. Every output must show
its frozen picture, each darkening step on its device pixels and the message's black exactly
as KWin's own screenshot (ScreenShot2 CaptureScreen, native resolution) takes that output:
both outputs at 1.5, and one at 1.5 beside one at 1.

    /usr/bin/python3 tests/e2e/test_kwin_fractional.py --exe build/bin/duskell \\
        --wallpaper build/tests/e2e/duskell_e2e_wallpaper
"""

import argparse
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import OPTIONS, STUB_INI, Desktop, main, required_path, wait_for  # noqa: E402
from kwin_session import allow_screenshots, show_wallpaper, start_kwin  # noqa: E402
from real_farewell import check_farewell  # noqa: E402
from screen_frames import desktop_picture  # noqa: E402
from test_sway_scales import side_by_side  # noqa: E402

# Each output's mode; KWin's virtual outputs are sized in the layout, so both at 1.5 start as
# 800x600 at --scale 1.5, and 1.5 beside 1 as two 1200x900 ones of which the first is then
# scaled to 1.5 (kscreen-doctor, as the display settings do) and the second moved beside it.
WIDTH, HEIGHT = 1200, 900
CASES = (
    ("both at 1.5", (800, 600), 1.5, ()),
    ("1.5 beside 1", (WIDTH, HEIGHT), None,
     ("output.Virtual-0.scale.1.5", "output.Virtual-1.position.800,0")),
)

_parser = argparse.ArgumentParser(add_help=False)
_parser.add_argument("--wallpaper", default="")
EXTRA, _rest = _parser.parse_known_args()
sys.argv[1:] = _rest


def layout(desktop):
    """Each output's scale and logical left, by name, as KWin's output management says."""
    done = desktop.run(["kscreen-doctor", "-j"], timeout=60)
    if done.returncode != 0:
        return {}
    return {o["name"]: (float(o["scale"]), o["pos"]["x"])
            for o in json.loads(done.stdout)["outputs"]}


class KWinFractionalTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")
        self.wallpaper = required_path(EXTRA.wallpaper, "the wallpaper client", "--wallpaper")

    def test_each_output_is_drawn_on_its_device_pixels(self):
        for name, size, scale, settings in CASES:
            with self.subTest(name):
                self.check(size, scale, settings)

    def check(self, size, scale, settings):
        with Desktop(display=False, standard_session_services=True) as desktop:
            program = desktop.prepare_program(self.exe)
            with open(os.path.join(os.path.dirname(program), "Duskell.ini"), "wb") as ini:
                ini.write(STUB_INI)
            # KWin lets the program take its own screenshot of each output.
            data = os.path.join(desktop.folder, "duskell-data")
            allow_screenshots(data, "duskell", program)
            kwin = start_kwin(desktop, *size, 2, [data], scale=scale)
            self.addCleanup(kwin.stop)
            if settings:
                done = desktop.run(["kscreen-doctor", *settings], timeout=60)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                wait_for(lambda: layout(desktop) == {"Virtual-0": (1.5, 0),
                                                     "Virtual-1": (1.0, 800)},
                         30, "KWin's outputs at their scales and places", 0.2)
            # Neighbouring pixels all differ: any resampling of ours shows at once. The
            # wallpaper client is a Qt program too, so KWin shrinks its picture: the desktop
            # is what KWin shows of it.
            _, areas = show_wallpaper(desktop, self.wallpaper, desktop_picture(2400, 900), 2)
            outputs = sorted(areas, key=lambda output: areas[output][0])

            def capture():
                return side_by_side(kwin.capture_all(outputs))

            def settled():
                first = capture()
                return first if first.data == capture().data and any(first.data) else None

            before = wait_for(settled, 30, "KWin to show the desktop picture", 0.2)
            self.assertEqual((before.width, before.height), (2 * WIDTH, HEIGHT))
            run = desktop.run_program(program, ["--dry-run"])
            check_farewell(self, capture, run, before,
                           [(0, 0, WIDTH, HEIGHT), (WIDTH, 0, WIDTH, HEIGHT)])


if __name__ == "__main__":
    main()
