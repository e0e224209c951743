"""The screens frozen before Qt has loaded: on X11 the program first maps, per monitor, a bare
window that shows the server's copy of that monitor, and takes it away once its own windows
are mapped. Held still at each moment of that hand-over (the early windows alone, the
program's windows mapped under or over them, the early windows gone), every screen shows the
frozen scene; afterwards no early window is left, and a program killed while only its early
windows stand leaves none behind.

The moments are made to happen in order, whatever the machine's speed: while the early windows
are up the program's windows cannot be mapped yet (xfwm4 is stopped, or, without a window
manager, the test holds the root's redirection as one would); then the program is stopped and
its windows are mapped; then the program goes on.

    /usr/bin/python3 tests/e2e/test_early_windows.py --exe build/bin/duskell
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import (  # noqa: E402
    OPTIONS, SET_UP_TIMEOUT, STUB_INI, Desktop, main, required_path, wait_for,
)
from holding_still import continue_process, stop_process  # noqa: E402
from screen_frames import (  # noqa: E402
    FOLLOW_TIMEOUT, crop, darkened, desktop_picture, keep_for_later, which_step,
)

EARLY = "Duskell frozen screen"  # the early windows' name
OURS = "Duskell"  # the program's own screen windows
LIVE = (0x33, 0x66, 0x99)  # the desktop once the screens are frozen: never to be seen again
WIDTH, HEIGHT = 640, 400
ONE = {"name": "one monitor", "monitors": (), "areas": [(0, 0, WIDTH, HEIGHT)]}
TWO = {"name": "two monitors",
       "monitors": [("LEFT", "400/106x400/106+0+0", "screen"),
                    ("RIGHT", "240/64x300/80+400+0", "none")],
       "areas": [(0, 0, 400, 400), (400, 0, 240, 300)]}


def colours(shot):
    """The colours (RGB bytes) a capture holds."""
    return {shot.data[i:i + 3] for i in range(0, len(shot.data), 3)}


class EarlyWindowsTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def start(self, desktop):
        program = desktop.prepare_program(self.exe, STUB_INI)
        return desktop.run_program(program, ["--dry-run"])

    def early_windows(self, desktop):
        """The early windows that are mapped, from our own connection."""
        return [w for w, viewable in desktop.x_connection().top_windows(EARLY) if viewable]

    def wait_for_early_windows(self, desktop, run, count):
        wait_for(lambda: len(self.early_windows(desktop)) == count or not run.alive(),
                 SET_UP_TIMEOUT, f"{count} early windows")
        self.assertTrue(run.alive(), run.stderr())

    def check_frozen(self, shot, frozen, areas, moment):
        """Every monitor of `areas` shows its part of `frozen` (the X screen's parts outside
        the monitors are nobody's: they show the live desktop)."""
        if any(crop(shot, *area).data != crop(frozen, *area).data for area in areas):
            kept = keep_for_later(shot, "early-windows")
            self.fail(f"{moment}: the screen is not the frozen scene ({kept})")

    def test_every_moment_of_the_hand_over_shows_the_frozen_scene(self):
        # xfwm4 places windows on the monitors that have an output, and Xvfb has one: two
        # monitors are tried without a window manager (see hand_over_unmanaged()).
        for compositor in (False, True):
            with self.subTest("one monitor, xfwm4", compositor=compositor), \
                    Desktop(WIDTH, HEIGHT) as desktop:
                self.hand_over(desktop, ONE["areas"], compositor)
        for layout in (ONE, TWO):
            for picom in (False, True):
                with self.subTest(layout["name"] + ", no window manager", picom=picom), \
                        Desktop(WIDTH, HEIGHT, monitors=layout["monitors"]) as desktop:
                    self.hand_over_unmanaged(desktop, layout["areas"], picom)

    def start_picom(self, desktop):
        """picom, the compositing manager, drawing the screen (no configuration file of the
        machine's, no effects); waits until the screen stays still."""
        log = open(desktop._path("picom.log"), "wb")
        with log:
            desktop._spawn(["picom", "--config", "/dev/null", "--backend", "xrender"],
                           stdout=log, stderr=subprocess.STDOUT)
        x = desktop.x_connection()
        wait_for(lambda: x.selection_owner("_NET_WM_CM_S0"), SET_UP_TIMEOUT,
                 "picom to compose the screen")
        # It draws the screen afresh right after: until two captures agree it may change.
        previous = desktop.capture_quick()
        for _ in range(100):
            time.sleep(0.3)
            current = desktop.capture_quick()
            if current.data == previous.data:
                return
            previous = current
        self.fail("the screen kept changing after picom started")

    def check_after_hand_over(self, shot, frozen, areas):
        """Once the early windows are gone: every monitor shows the frozen scene, or the same
        step of its darkening (the fade's timer runs from the moment the windows are shown)."""
        steps = {which_step(crop(shot, *area),
                            [darkened(crop(frozen, *area), step) for step in range(8)])
                 for area in areas}
        if len(steps) != 1 or None in steps:
            kept = keep_for_later(shot, "early-windows-gone")
            self.fail(f"after the hand-over the screens show steps {steps} ({kept})")

    def follow_to_the_end_of_the_hand_over(self, desktop, run, frozen, areas):
        """Holds the program still on one frame after another until its early windows are gone;
        each frame must be the frozen scene while they stand, and the scene or its darkening
        once they have gone."""
        for shot in desktop.still_frames(run, FOLLOW_TIMEOUT):
            self.assertIsNotNone(shot, run.stderr())
            if desktop.held_windows(EARLY):
                self.check_frozen(shot, frozen, areas, "early windows still up")
                continue
            self.check_after_hand_over(shot, frozen, areas)
            # Gone from the server too, not only unmapped.
            self.assertEqual(desktop.x_connection().top_windows(EARLY), [])
            return
        self.fail("the early windows never went")

    def hand_over_unmanaged(self, desktop, areas, picom):
        """Without a window manager the program maps its windows itself; the test holds back
        those maps as a window manager would (it takes the root's redirection) and makes
        them happen when it is time."""
        desktop.set_root_picture(desktop_picture(WIDTH, HEIGHT))
        if picom:
            self.start_picom(desktop)
        x = desktop.x_connection()

        def block():
            x.redirect_maps(True)

        def unblock():
            for window, _ in x.top_windows(OURS):
                x.map(window)
            x.redirect_maps(False)

        self.hand_over_in_order(desktop, areas, block, unblock)

    def hand_over(self, desktop, areas, compositor):
        desktop.set_root_picture(desktop_picture(WIDTH, HEIGHT))
        manager = desktop.start_window_manager(compositor, holdable=True)
        self.hand_over_in_order(desktop, areas, lambda: self.assertTrue(stop_process(manager)),
                                lambda: continue_process(manager))

    def hand_over_in_order(self, desktop, areas, block, unblock):
        """`block()` keeps the program's windows from being mapped, `unblock()` maps them."""
        frozen = desktop.capture_quick()  # the desktop as the window manager shows it
        x = desktop.x_connection()
        count = len(areas)

        # 1. Only the early windows: nothing of ours can be mapped yet.
        block()
        try:
            run = self.start(desktop)
            self.wait_for_early_windows(desktop, run, count)
            with desktop.held(run) as shot:
                self.assertEqual(desktop.held_window_areas(OURS), [])
                self.check_frozen(shot, frozen, areas, "early windows alone")
                # From here the desktop underneath differs from the frozen scene: a glimpse
                # of it would show.
                desktop.held_fill_root(LIVE)
            # The program has asked for its windows to be mapped once it has set their
            # full-screen state, in the same request stream as the map.
            wait_for(lambda: not run.alive() or (
                len(x.top_windows(OURS)) == count and
                all(x.has_property(w, "_NET_WM_STATE") for w, _ in x.top_windows(OURS))),
                SET_UP_TIMEOUT, "the program's windows asked to be mapped")
            self.assertTrue(stop_process(run.process), run.stderr())
        finally:
            unblock()

        # 2. The program's windows mapped, the program stopped before it could hand over.
        wait_for(lambda: len(x.window_areas(OURS)) == count, SET_UP_TIMEOUT,
                 "the program's windows to be mapped")
        with desktop.held(run) as shot:  # lets the program go on when left
            self.assertEqual(len(desktop.held_windows(EARLY)), count)
            self.check_frozen(shot, frozen, areas,
                              "the program's windows mapped, early ones still up")

        # 3. The early windows gone: from then on the screens show the frozen scene, darkened
        # by the fade perhaps (its timer ran while the windows could not be mapped), never
        # anything else.
        self.follow_to_the_end_of_the_hand_over(desktop, run, frozen, areas)

    def test_a_killed_program_leaves_no_early_window(self):
        with Desktop(WIDTH, HEIGHT) as desktop:
            desktop.set_root_picture(desktop_picture(WIDTH, HEIGHT))
            manager = desktop.start_window_manager(False, holdable=True)
            x = desktop.x_connection()
            self.assertTrue(stop_process(manager))
            try:
                run = self.start(desktop)
                self.wait_for_early_windows(desktop, run, 1)
                x.fill_root(LIVE)  # hidden under the early window
                self.assertNotEqual(colours(desktop.capture_quick()), {bytes(LIVE)})
                run.process.kill()
                run.process.wait(30)
                # The server closes a dead client's connection as soon as it notices.
                wait_for(lambda: not x.top_windows(EARLY), SET_UP_TIMEOUT,
                         "the early window to go with the program")
            finally:
                continue_process(manager)
            self.assertEqual(x.top_windows(OURS), [])
            self.assertEqual(colours(desktop.capture_quick()), {bytes(LIVE)})


if __name__ == "__main__":
    main()
