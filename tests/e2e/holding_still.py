"""Holding the program under test still on a whole frame while the test captures and looks,
and letting it go on afterwards: what makes a test's verdict independent of the machine's
speed."""

import contextlib
import os
import signal
import sys
import time

from harness_basics import SET_UP_TIMEOUT, TICK, HarnessError
from private_processes import stat_state


class ProgramHolder:
    """Holds a ProgramRun still on `x_screen` (PrivateXScreen), or on the compositor of
    `wayland` (PrivateWeston) while that runs."""

    def __init__(self, x_screen, wayland):
        self.x_screen = x_screen
        self.wayland = wayland
        self._holding = False

    @contextlib.contextmanager
    def held(self, run):
        """Holds the program still on a whole frame and yields the screen as it shows then
        (None once the program has ended); the program goes on when the block is left.

        A capture taken while the program runs may come at any moment of its drawing, and a
        loaded machine may take longer for one than the program takes for several frames.
        Here the program stands still (SIGSTOP) while the test captures and looks, as it would
        for a person's pause: nothing it does afterwards can change what was seen, however long
        that takes. On X the program draws a frame on all its screens inside one server grab,
        and a stopped program may be halfway through one. So our own grab comes first: it is
        granted once no frame is half drawn, and the program is stopped only then, with its
        next frame's requests, if any, waiting behind our grab. The capture comes through
        that same connection, inside the grab. Within the block no other X client gets an
        answer (ours are xtest_key and xtest_click); once it is left, the program is let on
        (with the grab released without waiting for any answer) before anything else asks
        the X server for something.

        On Wayland the compositor shows each window's last finished frame; a stopped program
        finishes none, and the capture comes from the compositor alone.
        """
        if self._holding:
            raise HarnessError("held() is already holding the program")
        self._holding = True
        grabbed = None  # our X connection while it holds the server
        stopped = False
        try:
            if self.wayland.running():
                stopped = stop_process(run.process)
                yield self.wayland.capture() if stopped else None
                return
            x = self.x_screen.x_connection()
            x.grab()
            grabbed = x
            stopped = stop_process(run.process)
            yield x.image(self.x_screen.width, self.x_screen.height) if stopped else None
        finally:
            if grabbed is not None and grabbed.display:  # not closed with the desktop
                grabbed.ungrab()
            if stopped:
                continue_process(run.process)
            self._holding = False

    def let_it_go_on(self, shot, longest=2 * TICK):
        """After held(): lets the program go on until the screen differs from `shot` (its
        next frame is up, or a compositor has shown it), `longest` seconds at most, so that
        the next held() finds the next frame rather than the same one again. Only a pace:
        what a test sees comes from held()."""
        if self.wayland.running() or shot is None:
            time.sleep(TICK / 3)
            return
        deadline = time.monotonic() + longest
        x = self.x_screen.x_connection()
        while time.monotonic() < deadline:
            if x.image(self.x_screen.width, self.x_screen.height).data != shot.data:
                return
            time.sleep(0.02)

    def still_frames(self, run, timeout):
        """Holds the program still on one frame after another, as held() does, and yields
        each capture (None once the program has ended) while the program stands still on it;
        between two, the program goes on for a moment (let_it_go_on()). Stops after `timeout`
        seconds, a safety net only:

            for shot in desktop.still_frames(run, FOLLOW_TIMEOUT): ...

        Leaving the loop (break, return, a failed assertion) lets the program go on, as the
        loop drops the generator; so loop over it directly, without keeping it elsewhere."""
        shot = None
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.let_it_go_on(shot)
            with self.held(run) as shot:
                yield shot

    def _x_while_held(self, what):
        """Our X connection, for `what`, which only a held() block may do: other X clients
        would wait for our grab."""
        if not self._holding:
            raise HarnessError(f"{what} is for a program held still by held()")
        return self.x_screen.x_connection()

    def xtest_key(self, keys, window=None):
        """Inside held(): types key chords (xdotool's names) to `window` after focusing it;
        the program reads them, in order, once it goes on."""
        self._x_while_held("xtest_key()").key(keys, window)

    def xtest_click(self, x, y, button=1):
        """Inside held(): moves the pointer to (x, y) and clicks `button` there."""
        self._x_while_held("xtest_click()").click(x, y, button)

    def held_window_areas(self, title):
        """Inside held(): window_areas(), asked on our own connection."""
        return self._x_while_held("held_window_areas()").window_areas(title)

    def held_windows(self, title):
        """Inside held(): the ids of the viewable windows titled `title`, from our connection."""
        return [window for _, window in self._x_while_held("held_windows()").windows(title)]

    def held_fill_root(self, rgb):
        """Inside held(): makes the desktop one colour (r, g, b), as xsetroot -solid does."""
        self._x_while_held("held_fill_root()").fill_root(rgb)

    def hold_until_windows(self, run, title, count, timeout=SET_UP_TIMEOUT):
        """Holds the program still, again and again, until it shows `count` windows titled
        `title`; answers their areas, the program still held (inside the held() it yields
        as a second value), so that the test can look before the program goes on:

            with desktop.hold_until_windows(run, "Duskell", 2) as (areas, shot): ...
        """
        return _HoldUntilWindows(self, run, title, count, timeout)


class _HoldUntilWindows:
    def __init__(self, holder, run, title, count, timeout):
        self.holder, self.run, self.title, self.count = holder, run, title, count
        self.timeout = timeout
        self.holding = None

    def __enter__(self):
        deadline = time.monotonic() + self.timeout
        while True:
            holding = self.holder.held(self.run)
            shot = holding.__enter__()
            try:
                if shot is None:
                    raise AssertionError(f"the program ended before it showed {self.count} "
                                         f"windows titled {self.title!r}")
                areas = self.holder.held_window_areas(self.title)
                if len(areas) == self.count:
                    self.holding = holding
                    return areas, shot
                if time.monotonic() > deadline:
                    raise AssertionError(f"timed out after {self.timeout} s waiting for "
                                         f"{self.count} windows titled {self.title!r}: {areas}")
            except BaseException:
                holding.__exit__(*sys.exc_info())
                raise
            holding.__exit__(None, None, None)
            time.sleep(TICK / 10)

    def __exit__(self, *exc):
        return self.holding.__exit__(*exc)


def stop_process(process, timeout=30.0):
    """SIGSTOP, and waits until every thread of `process` has stopped. False when the
    process has ended (or ends meanwhile)."""
    if process.poll() is not None:
        return False
    if os.getpgid(process.pid) == os.getpgrp():
        raise HarnessError(f"process {process.pid} shares the test's process group: start it "
                           "with spawn(holdable=True) to hold it still")
    os.kill(process.pid, signal.SIGSTOP)
    deadline = time.monotonic() + timeout
    states = set()
    while True:
        if time.monotonic() > deadline:
            raise HarnessError(f"process {process.pid} did not stop: {states}")
        try:
            states = {stat_state(f"/proc/{process.pid}/task/{task}/stat")
                      for task in os.listdir(f"/proc/{process.pid}/task")}
        except (FileNotFoundError, IndexError):
            states = {"X"}  # a thread ended while we looked: ask again below
        if states <= {"T", "t"}:
            return True
        if "Z" in states and process.poll() is not None:
            return False
        time.sleep(0.002)


def continue_process(process):
    """SIGCONT to a process stop_process() held."""
    if process.poll() is None:
        os.kill(process.pid, signal.SIGCONT)
