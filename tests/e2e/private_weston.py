"""A private Wayland compositor (Weston) of one desktop: its socket in the test's own runtime
folder, headless, inside our Xvfb or inside another headless Weston; and its captures."""

import os
import shutil
import signal
import socket
import subprocess

from harness_basics import SET_UP_TIMEOUT, HarnessError, wait_for
from pictures import picture_from_ppm
from private_processes import boot_ticks, end_process, signal_pid


class PrivateWeston:
    """Weston, once start() ran, for the programs of `processes` (PrivateProcesses); its X11
    back end runs on `x_screen` (PrivateXScreen), driven through `x_input` (XdotoolInput)."""

    def __init__(self, processes, x_screen, x_input):
        self.processes = processes
        self.x_screen = x_screen
        self.x_input = x_input
        self.process = None  # the compositor, once started
        self.parent = None  # the compositor it runs inside, if any
        self.outputs = 0

    def running(self):
        return self.process is not None

    def start(self, width=None, height=None, outputs=1, scale=1, backend="headless",
              timeout=SET_UP_TIMEOUT):
        """A private Weston compositor, `outputs` side by side, each width x height (logical
        pixels; scale times as many device pixels). Its socket is in our own runtime folder,
        and WAYLAND_DISPLAY names it from now on. `backend`:

        "headless": one output and no input devices at all (no pointer is ever drawn);
        "x11": inside our Xvfb, one X window per output, with X's keyboard and pointer;
        "wayland": inside a headless Weston of its own, and like it without input devices.
        """
        self.processes.assert_private()
        width = width or self.x_screen.width
        height = height or self.x_screen.height
        size = [f"--width={width}", f"--height={height}", f"--scale={scale}"]
        if backend == "x11":
            if not self.processes.display:
                raise HarnessError("Weston's X11 back end needs our Xvfb")
            options = ["--backend=x11-backend.so", f"--output-count={outputs}"] + size
        elif backend == "wayland":
            self.parent = self._launch(
                "duskell-wayland-parent",
                ["--backend=headless-backend.so", f"--width={width * outputs}",
                 f"--height={height}"], timeout)
            options = ["--backend=wayland-backend.so", f"--output-count={outputs}",
                       "--display=duskell-wayland-parent"] + size
        elif backend == "headless" and outputs == 1:
            options = ["--backend=headless-backend.so"] + size
        else:
            raise HarnessError(f"no Weston back end {backend!r} with {outputs} outputs")
        self.process = self._launch("duskell-wayland", options, timeout)
        self.outputs = outputs
        self.processes.env["WAYLAND_DISPLAY"] = "duskell-wayland"
        self.processes.assert_private()
        if backend == "x11":
            # Weston draws the X pointer where it is over an output: keep it in the corner of
            # our Xvfb, outside the outputs when the screen is larger than they are. Its
            # first output gets the X focus once, before any client maps (see key()).
            self.x_input.xdotool("mousemove", self.x_screen.width - 1,
                                 self.x_screen.height - 1, check=True)
            window = wait_for(self._output_window, timeout, "weston's output window", 0.1)
            self.x_input.xdotool("windowfocus", "--sync", window, check=True)

        # Its shell draws the desktop once it runs, and only then gives new windows the
        # keyboard: wait until every output shows more than black.
        def shell_drawn():
            shot = self._try_capture()
            return shot is not None and all(
                any(shot.data[(y * shot.width + x) * 3] for y in range(0, shot.height, 8))
                for x in range(width * scale // 2, shot.width, width * scale))

        wait_for(shell_drawn, timeout, "weston's shell to draw its desktop", 0.2)
        return self.process

    def _launch(self, name, options, timeout):
        """Starts one Weston with its socket `name` in our runtime folder; waits until it
        listens there."""
        socket_path = os.path.join(self.processes.env["XDG_RUNTIME_DIR"], name)
        log = open(self.processes.new_path(f"{name}.log"), "wb")
        try:
            # --debug lets weston-screenshooter take pictures; --idle-time=0 keeps the
            # outputs awake; --no-config keeps this machine's weston.ini out.
            process = self.processes.spawn(
                ["weston"] + options + ["--use-pixman", f"--socket={name}", "--idle-time=0",
                                        "--debug", "--no-config"],
                stdout=log, stderr=log)
        finally:
            log.close()

        def listening():
            if process.poll() is not None:
                raise HarnessError(f"weston ended at once (status {process.returncode})")
            probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                probe.connect(socket_path)
                return True
            except OSError:
                return False
            finally:
                probe.close()

        wait_for(listening, timeout, f"weston's socket {name}")
        return process

    def _output_window(self):
        """The X window of a Weston running inside our Xvfb, or None."""
        found = self.x_input.search("--class", "Weston")
        return found[0] if found else None

    def key(self, keys):
        """Types key chords into Weston's output window on our Xvfb (its X11 back end), which
        has the X focus since start(); Weston hands them to its focused Wayland window.
        The focus is not set again here: each time the X focus returns, Weston gives the
        keyboard back to the window that had it before, not to one mapped meanwhile."""
        self.x_input.key(keys)

    def stop(self):
        """Ends the compositor (and the one it runs inside, if any), then any of the clients
        each started (its shell, its keyboard) that outlived it, each by its id."""
        for process in (self.process, self.parent):
            if process is not None:
                _end_weston(process)
        self.process = None
        self.parent = None
        self.processes.env.pop("WAYLAND_DISPLAY", None)

    def capture(self):
        """All of the compositor's outputs as one Picture, from weston-screenshooter."""
        shot = self._try_capture()
        if shot is None:
            raise HarnessError("weston-screenshooter took no picture")
        return shot

    def _try_capture(self):
        folder = self.processes.new_path("screenshots")
        os.mkdir(folder)
        try:
            done = subprocess.run(["weston-screenshooter"], env=self.processes.env, cwd=folder,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=30)
            files = os.listdir(folder)
            if done.returncode != 0 or len(files) != 1:
                return None
            ppm = subprocess.run(["convert", os.path.join(folder, files[0]), "-depth", "8",
                                  "ppm:-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 timeout=30, check=True).stdout
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        return picture_from_ppm(ppm)


def _end_weston(weston):
    """Ends one Weston, then those of its children that outlived it."""
    children = []
    listed = boot_ticks()
    try:
        for task in os.listdir(f"/proc/{weston.pid}/task"):
            with open(f"/proc/{weston.pid}/task/{task}/children") as listing:
                children += [int(pid) for pid in listing.read().split()]
    except OSError:
        pass  # it has ended already
    end_process(weston)
    for pid in children:
        signal_pid(pid, signal.SIGTERM, listed)  # unless it has gone meanwhile
