"""The farewell on a Wayland output at scale 2 beside one at scale 1 (real sway 1.7, KWin 5.27
and GNOME Shell 43 in its default layout, headless) is the farewell on X11 at the same device sizes and ratios (Xvfb cut into two
monitors, Qt told each monitor's ratio by QT_SCREEN_SCALE_FACTORS): the same desktop on both,
the program held still (SIGSTOP, or the X server's grab) at every frame it shows, and each
output's frames, one after another from the frozen scene through the eight darkening steps to
the whole message, equal pixel for pixel with the same monitor's frames on X11.

    /usr/bin/python3 tests/e2e/test_scaled_like_x11.py --exe build/bin/duskell \\
        --build-dir build --wallpaper build/tests/e2e/duskell_e2e_wallpaper
"""

import argparse
import hashlib
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import OPTIONS, STUB_INI, TICK, Desktop, ProgramRun, main, required_path  # noqa: E402
from holding_still import continue_process, stop_process  # noqa: E402
from kwin_session import install_build, start_scaled_kwin  # noqa: E402
from real_farewell import areas_side_by_side, cut, side_by_side  # noqa: E402
from real_gnome import GnomeShell  # noqa: E402
from real_sway import Sway  # noqa: E402
from screen_frames import (  # noqa: E402
    FOLLOW_TIMEOUT, darkened, keep_for_later, write_bmp,
)

_parser = argparse.ArgumentParser(add_help=False)
_parser.add_argument("--build-dir", default="")
_parser.add_argument("--wallpaper", default="")
EXTRA, _rest = _parser.parse_known_args()
sys.argv[1:] = _rest

# Latin letters and kanji, in every mode: whichever mode a dry run plays types them.
MESSAGE = "Bye, 東京".encode("utf-8")
SETTINGS = STUB_INI + b"".join(b"MESS%d=%s\r\n" % (mode, MESSAGE) for mode in range(4))

# sway: logical left and top, and the mode; 1024x768 at scale 2 is 512x384 in the layout.
SWAY_OUTPUTS = ((0, 0, 1024, 768), (512, 0, 640, 480))
SWAY_SCALES = (2, 1)
SWAY_NAMES = ("HEADLESS-1", "HEADLESS-2")
# KWin: both outputs of one mode, the first at scale 2.
KWIN_WIDTH, KWIN_HEIGHT = 1024, 768
# GNOME's default layout, in device pixels (Mutter offers scale 2 only where the logical size
# stays large enough: 1600x1200 is the smallest here).
GNOME_OUTPUTS = ((0, 0, 1600, 1200), (1600, 0, 800, 600))
GNOME_SCALES = (2.0, 1.0)


def x11_monitors(sizes):
    """Monitors for Desktop(monitors=...) side by side from the left, of `sizes` (device
    pixels), named SCREEN0, SCREEN1, ...: the first holds the X screen's one output and is
    the primary one."""
    monitors, left = [], 0
    for index, (width, height) in enumerate(sizes):
        monitors.append((f"SCREEN{index}", f"{width}/{width // 4}x{height}/{height // 4}+{left}+0",
                         "screen" if index == 0 else "none"))
        left += width
    return monitors


def asked(run):
    """Whether the program has made its (dry-run) request: it does so a tick after the whole
    message stood, and only then closes its windows."""
    return "dry run" in run.stdout()


def held_wayland_frames(capture_outputs, run, timeout=FOLLOW_TIMEOUT):
    """Each output's picture, captured through the compositor while the program stands still
    (SIGSTOP), again and again with a third of a tick between two, until the program has made
    its request."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not stop_process(run.process):
            if asked(run):  # and ended, within the moment it went on
                return
            raise AssertionError(f"the program ended before its request: {run.stderr()}")
        try:
            if asked(run):
                return
            yield capture_outputs()
        finally:
            continue_process(run.process)
        time.sleep(TICK / 3)
    raise AssertionError(f"the program made no request within {timeout} s")


def held_x11_frames(desktop, run, areas, timeout=FOLLOW_TIMEOUT):
    """Each monitor's picture, the program held still by the X server's grab on each frame,
    until the program has made its request."""
    for shot in desktop.still_frames(run, timeout):
        if shot is None:
            if asked(run):
                return
            raise AssertionError(f"the program ended before its request: {run.stderr()}")
        if asked(run):
            return
        yield [cut(shot, area) for area in areas]
    raise AssertionError(f"the program made no request within {timeout} s")


class Frames:
    """The pictures one output showed, each once, in the order they came (a digest each, and
    the pictures themselves by digest)."""

    def __init__(self):
        self.order = []
        self.pictures = {}

    def add(self, picture):
        digest = hashlib.sha256(picture.data).digest()
        if not self.order or self.order[-1] != digest:
            self.order.append(digest)
            self.pictures.setdefault(digest, picture)


def each_outputs_frames(frames):
    """Frames of each output from a run of captures of every output."""
    found = None
    for pictures in frames:
        if found is None:
            found = [Frames() for _ in pictures]
        for output, picture in zip(found, pictures):
            output.add(picture)
    return found


def the_farewell(frames, desktop, picture=False):
    """An output's frames from the first darkening step of `desktop` (its frozen scene) to the
    request; before it, the desktop and the frozen scene look alike, and a desktop may flash
    as it takes its picture. Empty where that step never showed. With a `picture` shown
    instead of the desktop: from the first frame that is not the desktop on."""
    order = frames.order
    if picture:
        shown = hashlib.sha256(desktop.data).digest()
        return next((order[i:] for i, frame in enumerate(order) if frame != shown), [])
    first = hashlib.sha256(darkened(desktop, 1).data).digest()
    return order[order.index(first):] if first in order else []


def write_picture(folder):
    """A small 24-bit BMP picture of nine colours in `folder`, readable by anybody: the
    primary screen shows it stretched inside its border, the others black."""
    colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255),
               (255, 0, 255), (128, 128, 128), (255, 255, 255), (200, 100, 50)]
    path = os.path.join(folder, "farewell.bmp")
    write_bmp(path, 7, 3, lambda x, y: colours[(x + 3 * y) % len(colours)])
    os.chmod(path, 0o644)
    return path


# What each run shows: the frozen desktop, or a picture (mode 1 with a picture named), and
# how many frames each output shows at least from where the_farewell() starts: eight
# darkening steps, the black and the message's letters on the primary output, the steps and
# the black on the other; a picture, its steps, the black and the letters on the primary, only
# black on the other.
SHOWS = {"the frozen desktop": (False, (10, 9)), "a picture": (True, (11, 1))}


def differing_pixels(a, b):
    if (a.width, a.height) != (b.width, b.height):
        return f"{a.width}x{a.height} against {b.width}x{b.height}"
    return sum(1 for i in range(0, len(a.data), 3) if a.data[i:i + 3] != b.data[i:i + 3])


def arguments(desktop, picture):
    """The program's arguments: a dry run, with write_picture()'s picture where `picture`
    holds."""
    return ["--dry-run"] + (["1", write_picture(desktop.folder)] if picture else [])


class ScaledLikeX11Test(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def x11_farewell(self, before, sizes, picture):
        """The frames of each monitor of an X11 farewell on `before` (the desktops of the
        outputs, side by side), the first monitor at ratio 2 and the second at 1, showing
        write_picture()'s picture where `picture` holds."""
        areas = areas_side_by_side(sizes)
        with Desktop(sum(w for w, _ in sizes), max(h for _, h in sizes),
                     monitors=x11_monitors(sizes)) as desktop:
            desktop.set_root_picture(before)
            program = desktop.prepare_program(self.exe, SETTINGS)
            desktop.env["QT_SCREEN_SCALE_FACTORS"] = "SCREEN0=2;SCREEN1=1"
            run = desktop.run_program(program, arguments(desktop, picture))
            frames = each_outputs_frames(held_x11_frames(desktop, run, areas))
            self.assertEqual(run.wait(30), 0, run.stderr())
            self.assertIn("dry run", run.stdout())
        return frames

    def compare(self, wayland, x11, desktops, where, picture=False, every_frame=True):
        """Each output's farewell on Wayland against the same monitor's on X11, frame by
        frame. `every_frame` False: the compositor's capture may show a frame the program has
        committed only a moment later (GNOME Shell's does), so a frame may go unseen there;
        every frame seen must still be X11's, in X11's order, and the last one the whole
        message."""
        for index, (ours, theirs, desktop) in enumerate(zip(wayland, x11, desktops)):
            reference = the_farewell(theirs, desktop, picture)
            if every_frame:
                mine = the_farewell(ours, desktop, picture)
            else:
                # The first darkening step may go unseen too: the farewell starts at the first
                # frame that X11's farewell shows as well (before it, only the desktop shows).
                mine = next((ours.order[i:] for i, frame in enumerate(ours.order)
                             if frame in reference), [])
            # The picture's first frame may stand too briefly for a capture as the window maps
            # (the first darkening step's tick runs meanwhile): its first step shows it too.
            if picture and len(mine) > 0 and len(reference) > 1 and mine[0] == reference[1]:
                reference = reference[1:]
            least = SHOWS["a picture" if picture else "the frozen desktop"][1]
            self.assertGreaterEqual(len(reference), least[index > 0],
                                    f"{where}: output {index}: too few frames on X11")
            self.assertTrue(mine, f"{where}: output {index} showed no frame of the farewell")
            at = 0  # where in X11's frames the next frame seen on Wayland must be found
            for number, frame in enumerate(mine):
                found = at if at < len(reference) and reference[at] == frame else None
                if found is None and not every_frame and frame in reference[at:]:
                    found = reference.index(frame, at)
                if found is None:
                    shown = ours.pictures[frame]
                    expected = theirs.pictures[reference[min(at, len(reference) - 1)]]
                    kept = keep_for_later(shown, f"{where}-{index}-frame-{number}")
                    keep_for_later(expected, f"{where}-{index}-frame-{number}-x11")
                    self.fail(f"{where}: output {index}, frame {number} ({len(reference)} on "
                              f"X11): {differing_pixels(shown, expected)} pixels differ from "
                              f"X11's frame {at} ({kept})")
                at = found + 1
            self.assertEqual(mine[-1], reference[-1], f"{where}: output {index}'s last frame")
            if every_frame:
                self.assertEqual(len(mine), len(reference), f"{where}: output {index}")
            else:
                self.assertGreaterEqual(2 * len(mine), len(reference), f"{where}: {index}")

    def test_sway_two_beside_one(self):
        sizes = [(width, height) for _, _, width, height in SWAY_OUTPUTS]
        with Desktop(display=False) as desktop:
            sway = Sway(desktop, portal=False)
            sway.start_on_made_up_desktops(
                outputs=SWAY_OUTPUTS, scales=SWAY_SCALES,
                sizes=[(width + index, height) for index, (width, height) in enumerate(sizes)])
            self.addCleanup(sway.stop)

            def capture():
                return [sway.capture_output(name) for name in SWAY_NAMES]

            desktops = capture()
            self.assertEqual([(p.width, p.height) for p in desktops], sizes)
            program = desktop.prepare_program(self.exe, SETTINGS)
            os.chown(os.path.dirname(program), sway.user.pw_uid, sway.user.pw_gid)
            wayland = {}
            for shows, (picture, _) in SHOWS.items():
                out, err = desktop._path("program.out"), desktop._path("program.err")
                with open(out, "wb") as stdout, open(err, "wb") as stderr:
                    process = desktop._spawn(
                        sway.as_user([program] + arguments(desktop, picture)), holdable=True,
                        stdout=stdout, stderr=stderr, cwd=os.path.dirname(program))
                run = ProgramRun(process, time.time(), out, err)
                wayland[shows] = each_outputs_frames(held_wayland_frames(capture, run))
                self.assertEqual(run.wait(30), 0, run.stderr())
        for shows, (picture, _) in SHOWS.items():
            with self.subTest(shows=shows):
                x11 = self.x11_farewell(side_by_side(desktops), sizes, picture)
                self.compare(wayland[shows], x11, desktops, "sway", picture)

    def test_kwin_two_beside_one(self):
        wallpaper = required_path(EXTRA.wallpaper, "the wallpaper client", "--wallpaper")
        with Desktop(display=False, standard_session_services=True) as desktop:
            prefix = install_build(desktop, EXTRA.build_dir, SETTINGS)
            kwin, outputs, desktops = start_scaled_kwin(
                desktop, wallpaper, KWIN_WIDTH, KWIN_HEIGHT, [os.path.join(prefix, "share")])
            self.addCleanup(kwin.stop)
            wayland = {}
            for shows, (picture, _) in SHOWS.items():
                run = desktop.run_program(os.path.join(prefix, "bin", "duskell"),
                                          arguments(desktop, picture))
                wayland[shows] = each_outputs_frames(
                    held_wayland_frames(lambda: kwin.capture_all(outputs), run))
                self.assertEqual(run.wait(30), 0, run.stderr())
        sizes = [(p.width, p.height) for p in desktops]
        for shows, (picture, _) in SHOWS.items():
            with self.subTest(shows=shows):
                x11 = self.x11_farewell(side_by_side(desktops), sizes, picture)
                self.compare(wayland[shows], x11, desktops, "KWin", picture)

    def test_gnome_default_layout_two_beside_one(self):
        with Desktop(display=False, standard_session_services=True) as desktop:
            shell = GnomeShell(desktop)
            self.addCleanup(shell.stop)
            shell.start_on_made_up_desktop(outputs=GNOME_OUTPUTS)
            shell.set_scales(GNOME_OUTPUTS, GNOME_SCALES)
            shell.set_permission("", "yes")  # started from a terminal: the empty app id
            areas = [area for area in GNOME_OUTPUTS]

            def capture():
                whole = shell.capture()
                return [cut(whole, area) for area in areas]

            desktops = capture()
            program = desktop.prepare_program(self.exe, SETTINGS)
            run = desktop.run_program(program, ["--dry-run"])
            wayland = each_outputs_frames(held_wayland_frames(capture, run))
            self.assertEqual(run.wait(30), 0, run.stderr())
        sizes = [(width, height) for _, _, width, height in GNOME_OUTPUTS]
        x11 = self.x11_farewell(side_by_side(desktops), sizes, False)
        self.compare(wayland, x11, desktops, "GNOME", every_frame=False)


if __name__ == "__main__":
    main()
