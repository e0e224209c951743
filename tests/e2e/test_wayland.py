"""Duskell on a private Wayland compositor (Weston, headless or inside Xvfb), with a stand-in for
the desktop's screenshot portal on a private session bus: the frozen scene is the portal's
picture pixel for pixel, the portal is asked without interaction and its file is removed, every
way the portal can fail ends with a message and status 1 and leaves the session alone, and a
named picture needs no portal at all. Two outputs of different sizes, each cut from the one
picture, are tested on the real sway and GNOME Shell (test_real_sway.py, test_real_gnome.py).

    /usr/bin/python3 tests/e2e/test_wayland.py --exe build/bin/duskell
"""

import contextlib
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import OPTIONS, Desktop, main, required_path, wait_for  # noqa: E402
from ends_checked_later import EndsCheckedLater  # noqa: E402
from screen_frames import darkened, desktop_picture, inset_picture, write_bmp  # noqa: E402
from test_screen import follow_darkening  # noqa: E402

WIDTH, HEIGHT = 400, 300
PORTAL_REQUEST_PREFIX = "/org/freedesktop/portal/desktop/request/"
SNAPSHOT_FAILED = "Duskell could not take a snapshot of the desktop"
NAME_A_PICTURE = "Name a picture (BMP, PNG, JPEG or WebP) instead"


def save_png(desktop, picture, name="portal-screenshot.png"):
    """`picture` as a PNG file in the test's folder, as a portal writes it; answers its path."""
    ppm = os.path.join(desktop.folder, name + ".ppm")
    picture.save_ppm(ppm)
    path = os.path.join(desktop.folder, name)
    desktop.run(["convert", ppm, "png:" + path], timeout=30).check_returncode()
    os.remove(ppm)
    return path


class WaylandCase(EndsCheckedLater, unittest.TestCase):
    """The program on Weston, and how it asked the portal."""

    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")
        self.start_ends()

    def run_program(self, desktop, args):
        program = desktop.prepare_program(self.exe)
        # The program picks Qt's Wayland platform itself, even with an X display beside it.
        desktop.env.pop("QT_QPA_PLATFORM", None)
        return desktop.run_program(program, args)

    def check_asked_without_interaction(self, desktop, documented_handle=True):
        calls = desktop.portal_calls()
        self.assertEqual(len(calls), 1, calls)
        call = calls[0]
        self.assertEqual(call["parent_window"], ["string", ""])
        options = call["options"]
        self.assertEqual(options.get("interactive"), ["boolean", False], options)
        self.assertEqual(options.get("modal"), ["boolean", False], options)
        kind, token = options.get("handle_token", [None, ""])
        self.assertEqual(kind, "string", options)
        self.assertRegex(token, r"^[A-Za-z0-9_]{8,}$")
        expected = PORTAL_REQUEST_PREFIX + call["sender"][1:].replace(".", "_") + "/" + token
        if documented_handle:
            self.assertEqual(call["handle"], expected)
        else:
            self.assertNotEqual(call["handle"], expected)


class WaylandTest(WaylandCase):
    def test_frozen_scene_is_the_portal_picture_and_its_file_is_removed(self):
        # The stand-in answers on the documented request path before its method returns: only
        # a program that listens there before it asks sees the answer at all. An old portal
        # answers later on a path of its own, which the program must follow.
        for scale, own_handle in ((1, False), (2, False), (1, True)):
            with self.subTest(scale=scale, own_handle=own_handle), \
                    self.kept_open(Desktop(WIDTH, HEIGHT, display=False)) as desktop:
                desktop.start_weston(scale=scale)
                # The output has scale times as many pixels as its logical size.
                picture = desktop_picture(WIDTH * scale, HEIGHT * scale)
                path = save_png(desktop, picture)
                desktop.start_screenshot_portal(0, "file://" + path, own_handle=own_handle)
                frames = [darkened(picture, step) for step in range(9)]
                run = self.run_program(desktop, ["--dry-run"])
                seen = follow_darkening(self, desktop, run, frames)
                self.assertEqual(seen, sorted(seen))
                self.assertGreaterEqual(len([s for s in seen if 1 <= s <= 7]), 2, seen)

                def the_end(desktop=desktop, run=run, path=path, own_handle=own_handle):
                    self.assertEqual(run.wait(30), 0, run.stderr())
                    self.assertIn("dry run", run.stdout())
                    self.check_asked_without_interaction(desktop,
                                                         documented_handle=not own_handle)
                    self.assertFalse(os.path.lexists(path), "the portal's file was left behind")
                self.check_at_the_end(f"scale {scale}, own handle {own_handle}", the_end)
        self.check_the_ends()

    def test_portal_file_that_is_no_plain_file_of_ours_stays(self):
        # A link (say, into the user's own pictures) is read through but never removed, and
        # neither is what it points to; nor is a file of another user's.
        for case in ("link", "another user's file"):
            if case == "another user's file" and os.geteuid() != 0:
                continue  # only root can give a file away
            with self.subTest(case), \
                    self.kept_open(Desktop(WIDTH, HEIGHT, display=False)) as desktop:
                desktop.start_weston()
                picture = desktop_picture(WIDTH, HEIGHT)
                target = save_png(desktop, picture, "users-own.png")
                named = target
                if case == "link":
                    named = os.path.join(desktop.folder, "portal-link.png")
                    os.symlink(target, named)
                else:
                    os.chown(target, 65534, 65534)  # nobody
                desktop.start_screenshot_portal(0, "file://" + named)
                frames = [darkened(picture, step) for step in range(9)]
                run = self.run_program(desktop, ["--dry-run"])
                follow_darkening(self, desktop, run, frames)

                def the_end(run=run, named=named, target=target):
                    self.assertEqual(run.wait(30), 0, run.stderr())
                    self.assertTrue(os.path.lexists(named))
                    self.assertTrue(os.path.isfile(target))
                self.check_at_the_end(case, the_end)
        self.check_the_ends()

    def test_named_picture_needs_no_portal(self):
        colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255)]

        def rgb_at(x, y):
            return colours[(x + 2 * y) % len(colours)]

        with Desktop(WIDTH, HEIGHT, display=False) as desktop:
            desktop.start_weston()
            path = os.path.join(desktop.folder, "farewell.bmp")
            write_bmp(path, 5, 4, rgb_at)
            expected = inset_picture(WIDTH, HEIGHT, 5, 4, rgb_at)
            frames = [darkened(expected, step) for step in range(9)]
            run = self.run_program(desktop, ["--dry-run", "1", path])
            follow_darkening(self, desktop, run, frames)
            self.assertEqual(run.wait(30), 0, run.stderr())
            self.assertEqual(desktop.session_monitor.calls(member="Screenshot"), [])

    def test_missing_wayland_display_is_one_line_and_status_1(self):
        with Desktop(display=False) as desktop:
            desktop.start_logind()
            desktop.env["WAYLAND_DISPLAY"] = "no-such-compositor"
            desktop.assert_private()
            done = desktop.run([desktop.prepare_program(self.exe), "0"], timeout=60)
            self.assertEqual(done.returncode, 1, done.stderr)
            lines = [line for line in done.stderr.splitlines() if line.strip()]
            self.assertEqual(len(lines), 1, done.stderr)
            self.assertIn("Wayland display no-such-compositor", lines[0])
            self.assertEqual(desktop.all_exit_calls(), [])


# Apart from the others: its silent portal waits out the program's minute for an answer, which
# passes beside them.
class WaylandPortalFailureTest(WaylandCase):
    def test_portal_failures_end_with_a_message_and_leave_the_session_alone(self):
        # (case, portal response or "none" for no portal at all, picture file content, what
        # the message says). Run without --dry-run: a wrong turn would reach logind's stand-in.
        cases = [
            # Without a dialog nobody can cancel: a portal that says so gave up by itself.
            ("cancelled", 1, None, "gave up without a picture, though nobody was asked"),
            ("other error", 2, None, "gives no reason (it answers \"other error\")"),
            ("no portal", "none", None, "no screenshot portal"),
            ("no session bus", "none", None, "the session bus cannot be reached"),
            ("unreadable picture", 0, b"not a picture at all", "could not be loaded"),
            ("portal ends before answering", None, None, "ended before it answered"),
            ("silent portal", None, None, "did not answer within 60 seconds"),
        ]
        # The silent portal takes the program's whole time limit, a minute: its program waits
        # beside the other cases, each on a desktop of its own.
        silent = next(row for row in cases if row[0] == "silent portal")
        with contextlib.ExitStack() as waiting:
            silent_started = self.start_portal_failure(waiting, *silent[:3])
            for row in cases:
                if row is silent:
                    continue
                with self.subTest(row[0]), contextlib.ExitStack() as stack:
                    self.check_portal_failure(*row, *self.start_portal_failure(stack, *row[:3]))
            with self.subTest(silent[0]):
                self.check_portal_failure(*silent, *silent_started)

    def start_portal_failure(self, stack, case, response, content):
        """A desktop (entered on `stack`) with Weston, logind's stand-in and the portal of
        `response` giving a file of `content`, and the program started there without
        --dry-run: a wrong turn would reach logind's stand-in."""
        desktop = stack.enter_context(
            Desktop(WIDTH, HEIGHT, session_bus=case != "no session bus"))
        logind = desktop.start_logind()
        desktop.start_weston(backend="x11")
        path = os.path.join(desktop.folder, "portal-file.png")
        if content is not None:
            with open(path, "wb") as out:
                out.write(content)
        if response != "none":
            desktop.start_screenshot_portal(response, "file://" + path)
        started = time.monotonic()
        run = self.run_program(desktop, ["0"])
        return desktop, logind, path, started, run

    def check_portal_failure(self, case, response, content, says, desktop, logind, path,
                             started, run):
        """The message of a case started by start_portal_failure(), its answer and status,
        and a session left alone."""
        if case == "portal ends before answering":
            wait_for(desktop.portal_calls, 30, "the call to the portal")
            desktop.portal.stop()
        # The message stands on the screen until the user answers it.
        deadline = time.monotonic() + 90
        while SNAPSHOT_FAILED not in run.stderr() and run.alive():
            self.assertLess(time.monotonic(), deadline, run.stderr())
            time.sleep(0.1)
        self.assertIn(says, run.stderr())
        self.assertIn(NAME_A_PICTURE, run.stderr())
        if case == "silent portal":
            # A generous wait for a person to answer the desktop's question, then the
            # request is closed, so that no question stays behind.
            self.assertGreater(time.monotonic() - started, 55)

            def closed_requests():
                return desktop.session_monitor.calls(
                    member="Close", interface="org.freedesktop.portal.Request")
            # The bus monitor, another process, may log the call a moment after the
            # program has printed its message.
            closed = wait_for(closed_requests, 10, "the request to be closed")
            self.assertEqual([c.path for c in closed],
                             [desktop.portal_calls()[0]["handle"]])
        self.assertIsNone(run.wait(1), "ended before the message was answered")
        answered = self.answer_message(desktop, run)
        self.assertEqual(answered, 1, run.stderr())
        if response != "none":
            self.check_asked_without_interaction(desktop)
        if content is not None:
            self.assertFalse(os.path.lexists(path), "the portal's file was left behind")
        self.assertEqual(logind.calls(), [])
        self.assertEqual(desktop.all_exit_calls(), [])

    def answer_message(self, desktop, run, timeout=60.0):
        """Presses Enter (or Space, on the message's only button) in the nested compositor
        until the program ends, however slowly the message shows up; its status."""
        deadline = time.monotonic() + timeout
        keys = ("Return", "space")
        attempt = 0
        while time.monotonic() < deadline:
            desktop.weston_key(keys[attempt % 2])
            attempt += 1
            status = run.wait(1)
            if status is not None:
                return status
        kept = "/tmp/duskell-e2e-wayland-message.ppm"
        desktop.capture().save_ppm(kept)
        self.fail(f"the message did not close with Enter or Space within {timeout} s ({kept})")

if __name__ == "__main__":
    main()
