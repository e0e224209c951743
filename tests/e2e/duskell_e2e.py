r"""End-to-end test harness: a private desktop for one test.

Each test opens a `Desktop` as a context manager. It owns every process it starts (an Xvfb
server, two private dbus-daemons standing in for the system and the session bus, python3-dbusmock
stand-ins for logind and the desktop session managers, a dbus-monitor on each bus that records
every method call with its argument types, the program under test) and ends each of them by its
process id when the test is over. Nothing started here can reach this machine's own
buses or display: the inherited environment is stripped of them, and every start of something
that could ask for a log off, power off or reboot first checks that both bus addresses point
into the test's own temporary folder.

A Desktop is made of parts, each in a module of its own:

    private_processes.py   the test's folder, environment and processes (`processes`)
    private_buses.py       the private system and session buses and their monitors (`buses`)
    stand_in_services.py   logind, the session managers, the screenshot portal (`services`)
    private_x_screen.py    Xvfb, its monitors, background and captures (`x_screen`)
    x_input.py             windows found and keys typed through xdotool (`x_input`)
    private_weston.py      a Weston compositor and its captures (`wayland`)
    program_under_test.py  the program's copy, its settings and its run (`program`)
    holding_still.py       the program held still while the test looks (`holder`)
    window_manager.py      xfwm4 on the X screen

The tests use the Desktop's own names (desktop.held(run), desktop.start_logind(), ...), each
answered by one part; the modules that set up real desktops reach the same folder,
environment and processes through desktop._spawn(), desktop._path() and desktop.env.

Run the test files with Debian's /usr/bin/python3 (it has python3-dbus and python3-dbusmock):

    /usr/bin/python3 tests/e2e/test_session_exit.py \
        --driver build/tests/e2e/duskell_session_exit_driver
    /usr/bin/python3 tests/e2e/test_program_exit.py --exe build/bin/duskell

The same private desktop serves the preview (scripts/run.sh) and the benchmarks
(scripts/bench.sh): run as a program, this file starts one, runs a command inside it (with
DISPLAY and both bus addresses pointing at it) and ends everything when the command is done:

    /usr/bin/python3 tests/e2e/duskell_e2e.py run [--size WxH] [--paint-desktop] -- COMMAND...
"""

import argparse
import os
import signal
import subprocess
import sys
import unittest
from dataclasses import dataclass

from harness_basics import PYTHON, SET_UP_TIMEOUT, TICK, HarnessError, wait_for
from holding_still import ProgramHolder
from pictures import Picture, picture_from_ppm
from private_buses import BusMonitor, PrivateBuses, bus_peer_pids
from private_processes import PrivateProcesses, end_pid, end_process, read_line, send_line
from private_weston import PrivateWeston
from private_x_screen import PrivateXScreen, wait_for_capture
from program_under_test import STUB_INI, ProgramRun, ProgramUnderTest
from stand_in_services import EXIT_METHODS, StandInServices
from window_manager import start_xfwm4
from x_input import XdotoolInput

# What the test files take from here.
__all__ = [
    "EXIT_METHODS", "OPTIONS", "PYTHON", "SET_UP_TIMEOUT", "STUB_INI", "TICK", "BusMonitor",
    "Desktop", "HarnessError", "Picture", "ProgramRun", "main", "picture_from_ppm",
    "read_line", "required_path", "send_line", "wait_for",
]

# ---------------------------------------------------------------------------------------------
# Command line of the test files


@dataclass
class Options:
    exe: str = ""  # the built duskell executable
    driver: str = ""  # the session exit driver (tests/e2e/session_exit_driver.cpp)
    xsmp_client: str = ""  # an application of a real session (tests/e2e/xsmp_client.cpp)
    env_watch: str = ""  # preloaded into real session managers (tests/e2e/env_watch.cpp)


OPTIONS = Options()


def main():
    """unittest.main() that first takes --exe and --driver off the command line."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--exe", default=os.environ.get("DUSKELL_EXE", ""))
    parser.add_argument("--driver", default=os.environ.get("DUSKELL_SESSION_EXIT_DRIVER", ""))
    parser.add_argument("--xsmp-client", default=os.environ.get("DUSKELL_XSMP_CLIENT", ""))
    parser.add_argument("--env-watch", default=os.environ.get("DUSKELL_ENV_WATCH", ""))
    known, rest = parser.parse_known_args()
    OPTIONS.exe = known.exe
    OPTIONS.driver = known.driver
    OPTIONS.xsmp_client = known.xsmp_client
    OPTIONS.env_watch = known.env_watch
    unittest.main(argv=[sys.argv[0]] + rest)


def required_path(path, what, option):
    if not path or not os.access(path, os.X_OK):
        raise HarnessError(f"{what} not found: pass {option} PATH (got {path!r})")
    return path


# ---------------------------------------------------------------------------------------------
# The private desktop


class _Of:
    """A name of the Desktop's that one of its parts answers: `capture_quick = _Of("x_screen")`
    makes desktop.capture_quick desktop.x_screen.capture_quick, for reading and for setting."""

    def __init__(self, part, name=None):
        self.part = part
        self.name = name

    def __set_name__(self, owner, name):
        self.name = self.name or name

    def __get__(self, desktop, owner=None):
        if desktop is None:
            return self
        return getattr(getattr(desktop, self.part), self.name)

    def __set__(self, desktop, value):
        setattr(getattr(desktop, self.part), self.name, value)


class Desktop:
    """A private display and private buses for one test; see the module's description.

    width, height: the Xvfb screen (no X server at all when `display` is false).
    session_bus: when false, no session bus runs and its address names a socket that does not
    exist, as on a machine where the session bus cannot be reached.
    standard_session_services: the session bus also starts the services this machine
    installs (xfconfd for a real Xfce session, say); it always starts those of the test's own
    service folder.
    monitors: (name, geometry, output) of each monitor to cut the X screen into, as
    `xrandr --setmonitor` takes them ("1280/338x720/190+0+0"; output "screen" or "none"); Qt
    shows each as a screen of its own. None: the X screen is the one monitor.
    xvfb_options: more options for Xvfb, e.g. ("-extension", "MIT-SHM") to run without
    shared memory images, as a display on another machine would.
    """

    def __init__(self, width=640, height=480, display=True, session_bus=True,
                 standard_session_services=False, monitors=(), xvfb_options=()):
        self.want_display = display
        self.monitors = list(monitors)
        self.processes = PrivateProcesses()
        self.buses = PrivateBuses(self.processes, session_bus, standard_session_services)
        self.services = StandInServices(self.processes, self.buses)
        self.x_screen = PrivateXScreen(self.processes, width, height, xvfb_options)
        self.x_input = XdotoolInput(self.processes)
        self.wayland = PrivateWeston(self.processes, self.x_screen, self.x_input)
        self.program = ProgramUnderTest(self.processes)
        self.holder = ProgramHolder(self.x_screen, self.wayland)

    def __enter__(self):
        try:
            self.processes.open()
            self.buses.start()
            if self.want_display:
                self.x_screen.start()
            self.processes.assert_private()
            for monitor in self.monitors:
                self.x_screen.set_monitor(*monitor)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        self.x_screen.close()  # ends a grab of ours that a failing test left behind
        if self.wayland.running():
            self.wayland.stop()
        self.buses.end_peers()
        self.processes.close()
        return False

    # -- the test's folder, environment and processes ---------------------------------------
    folder = _Of("processes")
    home = _Of("processes")
    env = _Of("processes")
    display = _Of("processes")
    assert_private = _Of("processes")
    run = _Of("processes")
    start = _Of("processes")
    run_inside = _Of("processes")
    _spawn = _Of("processes", "spawn")
    _path = _Of("processes", "new_path")
    end_process = staticmethod(end_process)
    end_pid = staticmethod(end_pid)

    # -- the private buses and the stand-ins on them -----------------------------------------
    system_bus_address = _Of("buses")
    session_bus_address = _Of("buses")
    system_monitor = _Of("buses")
    session_monitor = _Of("buses")
    standard_session_services = _Of("buses")
    bus_peer_pids = staticmethod(bus_peer_pids)
    logind = _Of("services")
    session_managers = _Of("services")
    portal = _Of("services")
    start_logind = _Of("services")
    start_session_manager = _Of("services")
    start_screenshot_portal = _Of("services")
    portal_calls = _Of("services")
    stand_ins = _Of("services")
    all_exit_calls = _Of("services")

    # -- the X screen, its windows and keys ----------------------------------------------------
    width = _Of("x_screen")
    height = _Of("x_screen")
    capture_quick = _Of("x_screen")
    set_monitor = _Of("x_screen")
    delete_monitor = _Of("x_screen")
    monitor_areas = _Of("x_screen")
    set_root_picture = _Of("x_screen")
    paint_preview_desktop = _Of("x_screen")
    x_connection = _Of("x_screen")
    xdotool = _Of("x_input")
    windows = _Of("x_input")
    wait_for_window = _Of("x_input")
    window_areas = _Of("x_input")
    window_geometry = _Of("x_input")
    key = _Of("x_input")

    def start_window_manager(self, compositor, timeout=SET_UP_TIMEOUT, holdable=False):
        """xfwm4 on our X screen, with its compositor on or off (see window_manager.py)."""
        return start_xfwm4(self.processes, self.x_screen, compositor, timeout, holdable)

    # -- Wayland ------------------------------------------------------------------------------
    start_weston = _Of("wayland", "start")
    stop_weston = _Of("wayland", "stop")
    weston_key = _Of("wayland", "key")
    capture_wayland = _Of("wayland", "capture")

    # -- the screen, whichever shows it --------------------------------------------------------

    def capture(self):
        """The whole screen as a Picture (with a Wayland compositor running: all its outputs)."""
        if self.wayland.running():
            return self.wayland.capture()
        return self.x_screen.capture()

    def wait_until(self, predicate, timeout=SET_UP_TIMEOUT, what="the screen to change",
                   interval=0.2):
        """Polls captures until `predicate(capture)` holds; answers that capture."""
        return wait_for_capture(self.capture, predicate, timeout, what, interval)

    # -- the program under test, and holding it still ---------------------------------------
    user_settings_path = _Of("program")
    prepare_program = _Of("program")
    run_program = _Of("program")
    held = _Of("holder")
    let_it_go_on = _Of("holder")
    still_frames = _Of("holder")
    xtest_key = _Of("holder")
    xtest_click = _Of("holder")
    held_window_areas = _Of("holder")
    held_windows = _Of("holder")
    held_fill_root = _Of("holder")
    hold_until_windows = _Of("holder")


# ---------------------------------------------------------------------------------------------
# Command line: a private desktop for the preview and the benchmarks


def _size(text):
    width, _, height = text.partition("x")
    if not (width.isdigit() and height.isdigit() and int(width) > 0 and int(height) > 0):
        raise argparse.ArgumentTypeError(f"{text!r} is no size such as 1280x720")
    return int(width), int(height)


def _end_on_signal(signum, _frame):
    raise SystemExit(128 + signum)  # ends the desktop on the way out, as at a normal end


def command_line(argv):
    """`run [--size WxH] [--monitor NAME GEOMETRY OUTPUT]... [--paint-desktop] -- COMMAND...`:
    COMMAND's exit status, or 1 when the private desktop could not be set up."""
    parser = argparse.ArgumentParser(
        prog="duskell_e2e.py",
        description="Runs COMMAND on a private desktop: its own Xvfb screen and private "
                    "throwaway system and session buses, all ended when COMMAND ends.")
    commands = parser.add_subparsers(dest="action", required=True)
    run = commands.add_parser("run", help="run COMMAND inside a private desktop")
    run.add_argument("--size", type=_size, default=(1280, 720), metavar="WxH",
                     help="the virtual screen (default 1280x720)")
    run.add_argument("--paint-desktop", action="store_true",
                     help="paint a recognisable desktop on the screen first")
    run.add_argument("--monitor", nargs=3, action="append", default=[],
                     metavar=("NAME", "GEOMETRY", "OUTPUT"),
                     help="cut the screen into monitors, as xrandr --setmonitor does (for "
                          "example LEFT 1280/338x720/190+0+0 screen); Qt shows each as a "
                          "screen of its own")
    run.add_argument("command", nargs=argparse.REMAINDER, help="-- COMMAND [ARGUMENT...]")
    options = parser.parse_args(argv)
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        parser.error("no COMMAND given (put it after --)")

    signal.signal(signal.SIGTERM, _end_on_signal)
    signal.signal(signal.SIGHUP, _end_on_signal)
    width, height = options.size
    try:
        with Desktop(width, height, monitors=options.monitor) as desktop:
            if options.paint_desktop:
                desktop.paint_preview_desktop()
            return desktop.run_inside(command)
    except (HarnessError, OSError, subprocess.SubprocessError) as failure:
        hint = (" (a program is missing: run scripts/install-deps.sh first)"
                if isinstance(failure, FileNotFoundError) else "")
        print(f"duskell_e2e.py: no private desktop: {failure}{hint}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130  # Ctrl+C: everything started here has been ended


if __name__ == "__main__":
    sys.exit(command_line(sys.argv[1:]))
