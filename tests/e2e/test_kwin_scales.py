"""Duskell on a real KWin 5.27 (kwin_wayland, headless, two virtual outputs of one mode) with
the first output at scale 2 beside the second at scale 1, set through KWin's own output
management. Installed with its launcher, the program takes KWin's own screenshot of each
output; each output must show its own picture at its native resolution, darkened on its device
pixels, to the message, exactly as KWin's own capture of that output (CaptureScreen, native
resolution) shows it. And the outputs are asked once: the program reaches KWin on Qt's
connection, the one made before Qt that says what the outputs are, and the session exit's own.

    /usr/bin/python3 tests/e2e/test_kwin_scales.py --exe build/bin/duskell --build-dir build \\
        --wallpaper build/tests/e2e/duskell_e2e_wallpaper
"""

import argparse
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import Desktop, main, required_path  # noqa: E402
from kwin_session import install_build, start_kwin, start_scaled_kwin  # noqa: E402
from real_farewell import areas_side_by_side, check_farewell, side_by_side  # noqa: E402
from wayland_connections import connections_to, strace_works, traced  # noqa: E402

# The mode of both virtual outputs, device pixels.
WIDTH, HEIGHT = 1280, 960

_parser = argparse.ArgumentParser(add_help=False)
_parser.add_argument("--build-dir", default="")
_parser.add_argument("--wallpaper", default="")
EXTRA, _rest = _parser.parse_known_args()
sys.argv[1:] = _rest


class KWinScalesTest(unittest.TestCase):
    def setUp(self):
        self.wallpaper = required_path(EXTRA.wallpaper, "the wallpaper client", "--wallpaper")
        if not os.path.isfile(os.path.join(EXTRA.build_dir, "cmake_install.cmake")):
            self.fail(f"pass --build-dir BUILD, a built tree (got {EXTRA.build_dir!r})")

    def test_each_output_shows_its_own_picture_at_its_native_resolution(self):
        with Desktop(display=False, standard_session_services=True) as desktop:
            prefix = install_build(desktop, EXTRA.build_dir)
            kwin, outputs, expected = start_scaled_kwin(
                desktop, self.wallpaper, WIDTH, HEIGHT, [os.path.join(prefix, "share")])
            self.addCleanup(kwin.stop)

            def capture():
                return side_by_side(kwin.capture_all(outputs))

            run = desktop.run_program(os.path.join(prefix, "bin", "duskell"), ["--dry-run"])
            check_farewell(self, capture, run, side_by_side(expected),
                           areas_side_by_side([(WIDTH, HEIGHT)] * 2))
            self.assertEqual(run.stderr(), "")

    def test_the_compositor_is_asked_on_one_connection_before_qt(self):
        # KWin offers no screen copy; the connection made before Qt still says what the
        # outputs are, and besides Qt's own no other connection asks KWin again.
        self.assertTrue(strace_works(), "strace cannot trace programs here")
        with Desktop(display=False, standard_session_services=True) as desktop:
            prefix = install_build(desktop, EXTRA.build_dir)
            kwin = start_kwin(desktop, WIDTH, HEIGHT, 2, [os.path.join(prefix, "share")])
            self.addCleanup(kwin.stop)
            kwin.arrange({"Virtual-0": 2}, {"Virtual-1": (WIDTH // 2, 0)})
            log = desktop._path("connections.log")
            program = os.path.join(prefix, "bin", "duskell")
            done = desktop.run(traced([program, "--dry-run"], log), timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("dry run", done.stdout)
            self.assertEqual(done.stderr, "")  # KWin's own screenshot, not the portal's
            socket_path = os.path.join(desktop.env["XDG_RUNTIME_DIR"],
                                       desktop.env["WAYLAND_DISPLAY"])
            # The third is the session exit's own: with no session manager here, the dry run
            # looks for the compositor's list of windows to ask (none is offered).
            self.assertEqual(connections_to(log, socket_path), 3)


if __name__ == "__main__":
    main()
