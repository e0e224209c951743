r"""End-to-end test harness: a private desktop for one test.

Each test opens a `Desktop` as a context manager. It owns every process it starts (an Xvfb
server, two private dbus-daemons standing in for the system and the session bus, python3-dbusmock
stand-ins for logind and the desktop session managers, a dbus-monitor on each bus that records
every method call with its argument types, the program under test) and ends each of them by its
process id when the test is over. Nothing started here can reach this machine's own
buses or display: the inherited environment is stripped of them, and every start of something
that could ask for a log off, power off or reboot first checks that both bus addresses point
into the test's own temporary folder.

Run the test files with Debian's /usr/bin/python3 (it has python3-dbus and python3-dbusmock):

    /usr/bin/python3 tests/e2e/test_session_exit.py \
        --driver build/tests/e2e/duskell_session_exit_driver
    /usr/bin/python3 tests/e2e/test_program_exit.py --exe build/bin/duskell
"""

import argparse
import ctypes
import json
import os
import select
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass, field

import dbus
import dbus.bus

PYTHON = "/usr/bin/python3"

# The settings stub the program writes on its first run: with it beside the executable the
# program asks no first-run question.
_HYPHENS = b"//" + b"-" * 52
STUB_INI = b"".join(
    line + b"\r\n" for line in (_HYPHENS, b"//       Duskell.ini", _HYPHENS, b"", b"", _HYPHENS)
)

# Inherited variables that could lead a started process to this machine's own buses, display
# or session manager.
_STRIPPED_PREFIXES = ("DBUS_",)
_STRIPPED_NAMES = {
    "DISPLAY",
    "WAYLAND_DISPLAY",
    "XAUTHORITY",
    "XDG_RUNTIME_DIR",
    "XDG_SESSION_ID",
    "XDG_SESSION_TYPE",
    "XDG_SESSION_DESKTOP",
    "XDG_CURRENT_DESKTOP",
    "DESKTOP_SESSION",
    "SESSION_MANAGER",
    "QT_QPA_PLATFORM",
}

MOCK_IFACE = "org.freedesktop.DBus.Mock"
LOGIND = ("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager")

# The desktop session managers the program knows, as stand-ins: bus name, object path,
# interface, and the methods (name, input signature) they offer. GNOME's stand-in also offers
# its dialog-opening Shutdown and Reboot, so that a call to them is recorded rather than lost.
SESSION_MANAGERS = {
    "gnome": (
        "org.gnome.SessionManager",
        "/org/gnome/SessionManager",
        "org.gnome.SessionManager",
        (("Logout", "u"), ("Shutdown", ""), ("Reboot", "")),
    ),
    "kde": (
        "org.kde.Shutdown",
        "/Shutdown",
        "org.kde.Shutdown",
        (("logout", ""), ("logoutAndShutdown", ""), ("logoutAndReboot", "")),
    ),
    "xfce": (
        "org.xfce.SessionManager",
        "/org/xfce/SessionManager",
        "org.xfce.Session.Manager",
        (("Logout", "bb"), ("Shutdown", "b"), ("Restart", "b")),
    ),
}

# Methods that end a session, power off or reboot, on any stand-in.
EXIT_METHODS = {
    "Logout", "Shutdown", "Reboot", "Restart", "PowerOff", "logout", "logoutAndShutdown",
    "logoutAndReboot", "PowerOffWithFlags", "RebootWithFlags", "TerminateSession",
    "TerminateUser", "TerminateSeat", "KillSession", "KillUser", "Terminate", "Kill",
}


class HarnessError(RuntimeError):
    """The private desktop could not be set up, or would not have been private."""


_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _end_with_parent():
    """Runs in each child before exec: the kernel sends it SIGTERM should the test process die
    without cleaning up (a CTest timeout kills it outright), so nothing is left running."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


# ---------------------------------------------------------------------------------------------
# Command line of the test files


@dataclass
class Options:
    exe: str = ""  # the built duskell executable
    driver: str = ""  # the session exit driver (tests/e2e/session_exit_driver.cpp)


OPTIONS = Options()


def main():
    """unittest.main() that first takes --exe and --driver off the command line."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--exe", default=os.environ.get("DUSKELL_EXE", ""))
    parser.add_argument("--driver", default=os.environ.get("DUSKELL_SESSION_EXIT_DRIVER", ""))
    known, rest = parser.parse_known_args()
    OPTIONS.exe = known.exe
    OPTIONS.driver = known.driver
    unittest.main(argv=[sys.argv[0]] + rest)


def required_path(path, what, option):
    if not path or not os.access(path, os.X_OK):
        raise HarnessError(f"{what} not found: pass {option} PATH (got {path!r})")
    return path


# ---------------------------------------------------------------------------------------------
# Records


@dataclass
class Call:
    """One method call as a stand-in logged it."""

    time: float  # seconds since the epoch, the same clock as time.time()
    method: str
    args: list = field(default_factory=list)  # as dbusmock writes them: True, 1, "text"


@dataclass
class BusCall:
    """One method call as it crossed a private bus, with its exact argument types."""

    time: float
    destination: str
    path: str
    interface: str
    member: str
    args: list = field(default_factory=list)  # as dbus-monitor prints them: "uint32 1"


class BusMonitor:
    """dbus-monitor on one private bus: sees every method call with its argument types, which
    the stand-ins' own logs do not show (dbusmock converts arguments to the signature it was
    given, so an int32 sent where a uint32 belongs would pass unnoticed there)."""

    def __init__(self, desktop, address, output_path, process):
        self.desktop = desktop
        self.address = address
        self.output_path = output_path
        self.process = process

    def calls(self, member=None, interface=None):
        """The method calls seen so far, oldest first, optionally only one member/interface."""
        with open(self.output_path, encoding="utf-8", errors="replace") as out:
            lines = out.read().splitlines()
        result = []
        current = None
        for line in lines:
            if line.startswith("method call "):
                fields = dict(part.split("=", 1) for part in
                              line.replace(";", " ").split() if "=" in part)
                current = BusCall(float(fields.get("time", 0)), fields.get("destination", ""),
                                  fields.get("path", ""), fields.get("interface", ""),
                                  fields.get("member", ""))
                result.append(current)
            elif line.startswith(" ") and current is not None:
                current.args.append(line.strip())
            else:
                current = None
        return [c for c in result
                if (member is None or c.member == member)
                and (interface is None or c.interface == interface)]

    def wait_until_watching(self, timeout=20.0):
        """Sends calls that nobody answers until the monitor has seen one, so that nothing sent
        after this is missed."""
        connection = dbus.bus.BusConnection(self.address)
        try:
            def probe_seen():
                try:
                    connection.call_blocking("org.duskell.MonitorProbe", "/",
                                             "org.duskell.Probe", "Ping", "", ())
                except dbus.exceptions.DBusException:
                    pass  # nobody owns the name: the daemon says so after the monitor saw it
                return self.calls(member="Ping", interface="org.duskell.Probe")

            wait_for(probe_seen, timeout, "dbus-monitor to start", interval=0.05)
        finally:
            connection.close()


class StandIn:
    """A python3-dbusmock process that owns one name on one of the private buses."""

    def __init__(self, desktop, bus_address, name, path, interface, log_path, process):
        self.desktop = desktop
        self.bus_address = bus_address
        self.name = name
        self.path = path
        self.interface = interface
        self.log_path = log_path
        self.process = process

    def _mock(self):
        connection = dbus.bus.BusConnection(self.bus_address)
        return connection.get_object(self.name, self.path)

    def add_method(self, method, in_signature, code=""):
        """Adds (or replaces) a method on the main interface; `code` runs on each call."""
        self._mock().AddMethod(self.interface, method, in_signature, "", code,
                               dbus_interface=MOCK_IFACE)

    def refuse(self, method, in_signature, error_name, message="refused by the stand-in"):
        """Makes `method` answer with a D-Bus error (the call is still logged)."""
        code = f"raise dbus.exceptions.DBusException({message!r}, name={error_name!r})"
        self.add_method(method, in_signature, code)

    def calls(self, methods=None):
        """The logged method calls, oldest first; only those named in `methods` if given."""
        result = []
        try:
            with open(self.log_path, encoding="utf-8") as log:
                lines = log.read().splitlines()
        except FileNotFoundError:
            return result
        for line in lines:
            stamp, _, rest = line.partition(" ")
            method, _, args = rest.partition(" ")
            if args.startswith("raised:"):
                continue
            if methods is not None and method not in methods:
                continue
            result.append(Call(float(stamp), method, shlex.split(args)))
        return result

    def exit_calls(self):
        return self.calls(EXIT_METHODS)

    def stop(self):
        self.desktop.end_process(self.process)


class Picture:
    """An RGB picture, 8 bits a channel, rows top to bottom: a screen capture or a test image."""

    def __init__(self, width, height, data):
        if len(data) != width * height * 3:
            raise HarnessError(f"{len(data)} bytes are no {width}x{height} RGB picture")
        self.width = width
        self.height = height
        self.data = bytes(data)

    @classmethod
    def from_function(cls, width, height, rgb_at):
        data = bytearray(width * height * 3)
        index = 0
        for y in range(height):
            for x in range(width):
                data[index:index + 3] = bytes(rgb_at(x, y))
                index += 3
        return cls(width, height, data)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def pixels(self, left=0, top=0, right=None, bottom=None):
        """Yields (x, y, (r, g, b)) over the rectangle [left, right) x [top, bottom)."""
        right = self.width if right is None else right
        bottom = self.height if bottom is None else bottom
        for y in range(top, bottom):
            for x in range(left, right):
                yield x, y, self.pixel(x, y)

    def count(self, predicate, **rectangle):
        return sum(1 for _, _, rgb in self.pixels(**rectangle) if predicate(rgb))

    def save_ppm(self, path):
        with open(path, "wb") as out:
            out.write(b"P6\n%d %d\n255\n" % (self.width, self.height))
            out.write(self.data)


class ProgramRun:
    """The program under test, started by Desktop.run_program()."""

    def __init__(self, process, started_at, stdout_path, stderr_path):
        self.process = process
        self.started_at = started_at  # time.time() just before it was started
        self.stdout_path = stdout_path
        self.stderr_path = stderr_path

    @property
    def pid(self):
        return self.process.pid

    def alive(self):
        return self.process.poll() is None

    def wait(self, timeout):
        """The exit status, or None when it is still running after `timeout` seconds."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stdout(self):
        with open(self.stdout_path, "rb") as out:
            return out.read().decode("utf-8", "replace")

    def stderr(self):
        with open(self.stderr_path, "rb") as err:
            return err.read().decode("utf-8", "replace")


# ---------------------------------------------------------------------------------------------
# The private desktop


class Desktop:
    """A private display and private buses for one test; see the module's description.

    width, height: the Xvfb screen (no X server at all when `display` is false).
    session_bus: when false, no session bus runs and its address names a socket that does not
    exist, as on a machine where the session bus cannot be reached.
    monitors: (name, geometry, output) of each monitor to cut the X screen into, as
    `xrandr --setmonitor` takes them ("1280/338x720/190+0+0"; output "screen" or "none"); Qt
    shows each as a screen of its own. None: the X screen is the one monitor.
    xvfb_options: more options for Xvfb, e.g. ("-extension", "MIT-SHM") to run without
    shared memory images, as a display on another machine would.
    """

    def __init__(self, width=640, height=480, display=True, session_bus=True, monitors=(),
                 xvfb_options=()):
        self.width = width
        self.height = height
        self.monitors = list(monitors)
        self.xvfb_options = list(xvfb_options)
        self.want_display = display
        self.want_session_bus = session_bus
        self.folder = None
        self.display = None
        self.system_bus_address = None
        self.session_bus_address = None
        self.env = None
        self.logind = None
        self.session_managers = {}
        self.system_monitor = None  # BusMonitor of each private bus
        self.session_monitor = None
        self.weston = None  # the Wayland compositor, once start_weston() ran
        self.weston_parent = None  # the compositor it runs inside, if any
        self.wayland_outputs = 0
        self.portal = None  # the screenshot portal's stand-in, once started
        self._processes = []
        self._serial = 0

    # -- setting up and ending ----------------------------------------------------------------

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="duskell-e2e-")
        try:
            runtime = os.path.join(self.folder, "runtime")
            os.mkdir(runtime, 0o700)
            env = {
                k: v for k, v in os.environ.items()
                if k not in _STRIPPED_NAMES and not k.startswith(_STRIPPED_PREFIXES)
            }
            # Anything that looks for a bus socket in the runtime folder finds ours, or none.
            env["XDG_RUNTIME_DIR"] = runtime
            env["NO_AT_BRIDGE"] = "1"
            self.env = env
            self.system_bus_address = self._start_bus("system")
            if self.want_session_bus:
                self.session_bus_address = self._start_bus("session")
            else:
                self.session_bus_address = "unix:path=" + os.path.join(self.folder, "no-bus")
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus_address
            env["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus_address
            self.system_monitor = self._start_monitor("system", self.system_bus_address)
            if self.want_session_bus:
                self.session_monitor = self._start_monitor("session", self.session_bus_address)
            if self.want_display:
                self.display = self._start_xvfb()
                env["DISPLAY"] = self.display
                env["QT_QPA_PLATFORM"] = "xcb"
            self.assert_private()
            for monitor in self.monitors:
                self.set_monitor(*monitor)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self.weston is not None:
            self.stop_weston()
        for process in reversed(self._processes):
            self.end_process(process)
        self._processes.clear()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
        return False

    def end_process(self, process, grace=5.0):
        """Ends one process we started, by its id: SIGTERM, then SIGKILL after `grace` s."""
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(grace)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        for stream in (process.stdin, process.stdout, process.stderr):
            if stream:
                stream.close()

    def assert_private(self):
        """The safety belt: refuses to go on unless every bus and the display are our own."""
        prefix = "unix:path=" + self.folder + os.sep
        for variable in ("DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"):
            address = self.env.get(variable, "")
            if not address.startswith(prefix) or "," in address or ";" in address:
                raise HarnessError(f"{variable}={address!r} is not inside {self.folder}")
        wayland = self.env.get("WAYLAND_DISPLAY")
        if wayland:
            # A bare socket name, looked up in our own runtime folder: nothing else can answer.
            runtime = os.path.join(self.folder, "runtime")
            if "/" in wayland or wayland.startswith(".") or self.env.get("XDG_RUNTIME_DIR") != runtime:
                raise HarnessError(f"WAYLAND_DISPLAY={wayland!r} is not a socket in {runtime}")
        if self.env.get("DISPLAY", None) != self.display:
            raise HarnessError(f"DISPLAY={self.env.get('DISPLAY')!r} is not ours ({self.display})")

    def _path(self, name):
        self._serial += 1
        return os.path.join(self.folder, f"{self._serial:02d}-{name}")

    def _spawn(self, args, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        process = subprocess.Popen(args, env=self.env, preexec_fn=_end_with_parent, **kwargs)
        self._processes.append(process)
        return process

    @staticmethod
    def _read_line_from(fd, process, what, timeout=20.0):
        """The first line a just-started process writes to the pipe `fd`."""
        deadline = time.monotonic() + timeout
        data = b""
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or process.poll() is not None:
                raise HarnessError(f"{what} did not start (exit status {process.poll()})")
            ready, _, _ = select.select([fd], [], [], min(left, 0.2))
            if ready:
                chunk = os.read(fd, 256)
                if not chunk and process.poll() is not None:
                    continue
                data += chunk
        return data.decode().strip()

    def _start_bus(self, kind):
        socket = os.path.join(self.folder, f"{kind}-bus")
        config = self._path(f"{kind}-bus.conf")
        with open(config, "w", encoding="utf-8") as out:
            out.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
        read_fd, write_fd = os.pipe()
        # The daemon's warnings (it cannot raise its file limit as root in a container, ...)
        # go to a file of the test's own.
        daemon_log = open(self._path(f"{kind}-bus.log"), "wb")
        try:
            process = self._spawn(
                ["dbus-daemon", "--nofork", "--nopidfile", f"--config-file={config}",
                 f"--print-address={write_fd}"],
                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=daemon_log,
            )
            os.close(write_fd)
            write_fd = None
            address = self._read_line_from(read_fd, process, f"the private {kind} bus")
        finally:
            daemon_log.close()
            os.close(read_fd)
            if write_fd is not None:
                os.close(write_fd)
        if not address.startswith("unix:path=" + socket):
            raise HarnessError(f"the private {kind} bus listens at {address!r}")
        # Our own address: the daemon adds a guid that nobody needs.
        return "unix:path=" + socket

    def _start_monitor(self, kind, address):
        output_path = self._path(f"{kind}-bus.monitor")
        with open(output_path, "wb") as out:
            process = self._spawn(["dbus-monitor", "--address", address, "--monitor",
                                   "type='method_call'"],
                                  stdout=out, stderr=subprocess.DEVNULL)
        monitor = BusMonitor(self, address, output_path, process)
        monitor.wait_until_watching()
        return monitor

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        try:
            process = self._spawn(
                ["Xvfb", "-displayfd", str(write_fd), "-noreset", "-nolisten", "tcp",
                 "-screen", "0", f"{self.width}x{self.height}x24"] + self.xvfb_options,
                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            )
            os.close(write_fd)
            write_fd = None
            number = self._read_line_from(read_fd, process, "Xvfb")
        finally:
            os.close(read_fd)
            if write_fd is not None:
                os.close(write_fd)
        return ":" + number

    # -- stand-ins ----------------------------------------------------------------------------

    def _wait_for_name(self, address, name, process, timeout=20.0):
        connection = dbus.bus.BusConnection(address)
        try:
            deadline = time.monotonic() + timeout
            while not connection.name_has_owner(name):
                if process.poll() is not None or time.monotonic() > deadline:
                    raise HarnessError(f"the stand-in for {name} did not start")
                time.sleep(0.05)
        finally:
            connection.close()

    def _start_mock(self, bus, name, path, interface, extra_args):
        self.assert_private()
        address = self.system_bus_address if bus == "system" else self.session_bus_address
        log = self._path(f"{name}.log")
        process = self._spawn(
            [PYTHON, "-m", "dbusmock", "--system" if bus == "system" else "--session",
             "-l", log] + extra_args,
            stdout=subprocess.DEVNULL,
        )
        self._wait_for_name(address, name, process)
        return StandIn(self, address, name, path, interface, log, process)

    def start_logind(self):
        """logind's stand-in on the system bus (dbusmock's template: every method only logs)."""
        name, path, interface = LOGIND
        self.logind = self._start_mock("system", name, path, interface, ["--template", "logind"])
        return self.logind

    def start_session_manager(self, desktop):
        """The stand-in for "gnome", "kde" or "xfce" on the session bus; each method logs."""
        if not self.want_session_bus:
            raise HarnessError("this desktop has no session bus")
        name, path, interface, methods = SESSION_MANAGERS[desktop]
        stand_in = self._start_mock("session", name, path, interface, [name, path, interface])
        for method, signature in methods:
            stand_in.add_method(method, signature)
        self.session_managers[desktop] = stand_in
        return stand_in

    def stand_ins(self):
        return ([self.logind] if self.logind else []) + list(self.session_managers.values())

    def all_exit_calls(self):
        """Every exit call that any stand-in got, as (stand-in name, Call), in time order."""
        calls = [(s.name, c) for s in self.stand_ins() for c in s.exit_calls()]
        return sorted(calls, key=lambda item: item[1].time)

    # -- Wayland ------------------------------------------------------------------------------

    def start_weston(self, width=None, height=None, outputs=1, scale=1, backend="headless",
                     timeout=20.0):
        """A private Weston compositor, `outputs` side by side, each width x height (logical
        pixels; scale times as many device pixels). Its socket is in our own runtime folder,
        and WAYLAND_DISPLAY names it from now on. `backend`:

        "headless": one output and no input devices at all (no pointer is ever drawn);
        "x11": inside our Xvfb, one X window per output, with X's keyboard and pointer;
        "wayland": inside a headless Weston of its own, and like it without input devices.
        """
        self.assert_private()
        width = width or self.width
        height = height or self.height
        size = [f"--width={width}", f"--height={height}", f"--scale={scale}"]
        if backend == "x11":
            if not self.display:
                raise HarnessError("Weston's X11 back end needs our Xvfb")
            options = ["--backend=x11-backend.so", f"--output-count={outputs}"] + size
        elif backend == "wayland":
            parent = self._launch_weston(
                "duskell-wayland-parent",
                ["--backend=headless-backend.so", f"--width={width * outputs}",
                 f"--height={height}"], timeout)
            self.weston_parent = parent
            options = ["--backend=wayland-backend.so", f"--output-count={outputs}",
                       "--display=duskell-wayland-parent"] + size
        elif backend == "headless" and outputs == 1:
            options = ["--backend=headless-backend.so"] + size
        else:
            raise HarnessError(f"no Weston back end {backend!r} with {outputs} outputs")
        self.weston = self._launch_weston("duskell-wayland", options, timeout)
        self.wayland_outputs = outputs
        self.env["WAYLAND_DISPLAY"] = "duskell-wayland"
        self.assert_private()
        if backend == "x11":
            # Weston draws the X pointer where it is over an output: keep it in the corner of
            # our Xvfb, outside the outputs when the screen is larger than they are. Its
            # first output gets the X focus once, before any client maps (see weston_key).
            subprocess.run(["xdotool", "mousemove", str(self.width - 1), str(self.height - 1)],
                           env=self.env, timeout=30, check=True)
            wait_for(self._weston_window_or_none, timeout, "weston's output window", 0.1)
            subprocess.run(["xdotool", "windowfocus", "--sync", str(self._weston_window())],
                           env=self.env, timeout=30, check=True)
        # Its shell draws the desktop once it runs, and only then gives new windows the
        # keyboard: wait until every output shows more than black.
        def shell_drawn():
            shot = self._try_capture_wayland()
            return shot is not None and all(
                any(shot.data[(y * shot.width + x) * 3] for y in range(0, shot.height, 8))
                for x in range(width * scale // 2, shot.width, width * scale))

        wait_for(shell_drawn, timeout, "weston's shell to draw its desktop", 0.2)
        return self.weston

    def _launch_weston(self, name, options, timeout):
        """Starts one Weston with its socket `name` in our runtime folder; waits until it
        listens there."""
        socket_path = os.path.join(self.env["XDG_RUNTIME_DIR"], name)
        log = open(self._path(f"{name}.log"), "wb")
        try:
            # --debug lets weston-screenshooter take pictures; --idle-time=0 keeps the
            # outputs awake; --no-config keeps this machine's weston.ini out.
            process = self._spawn(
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

    def _weston_window_or_none(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "Weston"],
                               env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True, timeout=30).stdout.split()
        return int(found[0]) if found else None

    def _weston_window(self):
        window = self._weston_window_or_none()
        if window is None:
            raise HarnessError("no window of a nested weston on our Xvfb")
        return window

    def weston_key(self, keys):
        """Types key chords into Weston's output window on our Xvfb (its X11 back end), which
        has the X focus since start_weston(); Weston hands them to its focused Wayland window.
        The focus is not set again here: each time the X focus returns, Weston gives the
        keyboard back to the window that had it before, not to one mapped meanwhile."""
        subprocess.run(["xdotool", "key", "--clearmodifiers"] + keys.split(), env=self.env,
                       timeout=30, check=True)

    def stop_weston(self):
        """Ends the compositor (and the one it runs inside, if any), then any of the clients
        each started (its shell, its keyboard) that outlived it, each by its id."""
        for process in (self.weston, self.weston_parent):
            if process is not None:
                self._end_weston(process)
        self.weston = None
        self.weston_parent = None
        self.env.pop("WAYLAND_DISPLAY", None)

    def _end_weston(self, weston):
        children = []
        try:
            for task in os.listdir(f"/proc/{weston.pid}/task"):
                with open(f"/proc/{weston.pid}/task/{task}/children") as listing:
                    children += [int(pid) for pid in listing.read().split()]
        except OSError:
            pass  # it has ended already
        self.end_process(weston)
        for pid in children:
            try:
                with open(f"/proc/{pid}/stat") as stat:
                    alive = stat.read().rsplit(")", 1)[1].split()[0] != "Z"
                if alive:
                    os.kill(pid, signal.SIGTERM)
            except (OSError, IndexError):
                pass  # already gone

    def capture_wayland(self):
        """All of the compositor's outputs as one Picture, from weston-screenshooter."""
        shot = self._try_capture_wayland()
        if shot is None:
            raise HarnessError("weston-screenshooter took no picture")
        return shot

    def _try_capture_wayland(self):
        folder = self._path("screenshots")
        os.mkdir(folder)
        try:
            done = subprocess.run(["weston-screenshooter"], env=self.env, cwd=folder,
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

    def start_screenshot_portal(self, response=0, uri="", own_handle=False):
        """The screenshot portal's stand-in on the session bus (screenshot_portal_template.py):
        answers each Screenshot with `response` (0, 1, 2, or None for never) and `uri`; with
        `own_handle` on a Request path of its own choosing, as old portals did. Its calls are
        in portal_calls()."""
        if not self.want_session_bus:
            raise HarnessError("this desktop has no session bus")
        record = self._path("portal-calls.jsonl")
        template = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "screenshot_portal_template.py")
        parameters = json.dumps({"response": response, "uri": uri, "record": record,
                                 "own_handle": own_handle})
        self.portal = self._start_mock(
            "session", "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "org.freedesktop.portal.Screenshot", ["--template", template, "-p", parameters])
        self.portal.record_path = record
        return self.portal

    def portal_calls(self):
        """Each Screenshot call the portal's stand-in got: a dict with the caller's unique
        name, its arguments as [D-Bus type, value] and the handle it answered."""
        try:
            with open(self.portal.record_path, encoding="utf-8") as record:
                return [json.loads(line) for line in record if line.strip()]
        except FileNotFoundError:
            return []

    # -- running things -----------------------------------------------------------------------

    def run(self, args, input_text=None, timeout=60.0):
        """Runs a command to its end with our environment; a CompletedProcess of text."""
        self.assert_private()
        process = self._spawn(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
        try:
            out, err = process.communicate(input_text, timeout=timeout)
        except subprocess.TimeoutExpired:
            self.end_process(process)
            raise
        return subprocess.CompletedProcess(args, process.returncode, out, err)

    def start(self, args):
        """Starts a command with pipes to its standard input and output (bytes), for a dialogue
        through send_line() and read_line(); its standard error is a pipe too."""
        self.assert_private()
        return self._spawn(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)

    def prepare_program(self, exe, ini=STUB_INI):
        """Copies the executable into a folder of its own, with `ini` as Duskell.ini beside it
        (the first-run stub by default; None for no settings file). Answers the copy's path."""
        folder = self._path("program")
        os.mkdir(folder)
        target = os.path.join(folder, "duskell")
        shutil.copy2(exe, target)
        if ini is not None:
            with open(os.path.join(folder, "Duskell.ini"), "wb") as out:
                out.write(ini)
        return target

    def run_program(self, program, args=()):
        """Starts the prepared program with `args`; its output goes to files we read later."""
        self.assert_private()
        stdout_path = self._path("program.out")
        stderr_path = self._path("program.err")
        with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
            started_at = time.time()
            process = self._spawn([program] + list(args), stdout=out, stderr=err,
                                  cwd=os.path.dirname(program))
        return ProgramRun(process, started_at, stdout_path, stderr_path)

    # -- the screen ---------------------------------------------------------------------------

    def capture(self):
        """The whole screen as a Picture (with a Wayland compositor running: all its outputs)."""
        if self.weston is not None:
            return self.capture_wayland()
        out = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                             env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=30, check=True).stdout
        return Picture(self.width, self.height, out)

    def capture_quick(self):
        """The whole screen as a Picture, like capture(), in about half the time (xwd and no
        conversion program): for tests that must see many frames of a large screen."""
        result = subprocess.run(["xwd", "-root", "-silent"], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        if result.returncode != 0:
            # xwd gives up when a window goes while it looks at the windows' colour maps.
            return self.capture()
        out = result.stdout
        header = struct.unpack(">25I", out[:100])
        header_size, width, height = header[0], header[4], header[5]
        byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
        masks, colours = header[14:17], header[19]
        if (bits_per_pixel, byte_order, masks) != (32, 0, (0xFF0000, 0xFF00, 0xFF)):
            return self.capture()  # another pixel layout: let ImageMagick read it
        start = header_size + 12 * colours
        pixels = out[start:start + bytes_per_line * height]
        if bytes_per_line != width * 4:
            pixels = b"".join(pixels[y * bytes_per_line:y * bytes_per_line + width * 4]
                              for y in range(height))
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = pixels[2::4], pixels[1::4], pixels[0::4]
        return Picture(width, height, rgb)

    def set_monitor(self, name, geometry, output="none"):
        """Adds or replaces a monitor of the X screen (xrandr --setmonitor) and waits until the
        server lists it; a running Qt program sees a screen come or change."""
        result = self.run(["xrandr", "--setmonitor", name, geometry, output], timeout=30)
        if result.returncode != 0:
            raise HarnessError(f"xrandr --setmonitor {name} failed: {result.stderr.strip()}")
        wait_for(lambda: name in self.monitor_areas(), 10, f"monitor {name} to be listed")

    def delete_monitor(self, name):
        """Removes a monitor (xrandr --delmonitor): a running Qt program sees its screen go."""
        result = self.run(["xrandr", "--delmonitor", name], timeout=30)
        if result.returncode != 0:
            raise HarnessError(f"xrandr --delmonitor {name} failed: {result.stderr.strip()}")

    def monitor_areas(self):
        """{name: (x, y, width, height)} of the monitors the X server lists."""
        out = self.run(["xrandr", "--listmonitors"], timeout=30).stdout
        areas = {}
        for line in out.splitlines()[1:]:
            fields = line.split()
            if len(fields) < 3:
                continue
            size, _, offset = fields[2].partition("+")
            width, _, height = size.partition("x")
            x, _, y = offset.partition("+")
            areas[fields[1].lstrip("+*")] = (int(x), int(y), int(width.split("/")[0]),
                                             int(height.split("/")[0]))
        return areas

    def set_root_picture(self, picture, timeout=20.0):
        """Makes `picture` (of the screen's size) the desktop background and waits until the
        screen shows it exactly."""
        if (picture.width, picture.height) != (self.width, self.height):
            raise HarnessError("the background must have the screen's size")
        path = self._path("background.ppm")
        picture.save_ppm(path)
        self.run(["display", "-window", "root", path], timeout=timeout)
        self.wait_until(lambda shot: shot.data == picture.data, timeout,
                        "the background to show on the screen")

    def wait_until(self, predicate, timeout=20.0, what="the screen to change", interval=0.2):
        """Polls captures until `predicate(capture)` holds; answers that capture."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.capture()
            if predicate(shot):
                return shot
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out after {timeout} s waiting for {what}")
            time.sleep(interval)

    def windows(self, title):
        """Ids of the visible windows whose title is exactly `title`."""
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                                env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True, timeout=30)
        return [int(line) for line in result.stdout.split()]

    def wait_for_window(self, title, timeout=20.0):
        deadline = time.monotonic() + timeout
        while True:
            found = self.windows(title)
            if found:
                return found[0]
            if time.monotonic() > deadline:
                raise AssertionError(f"no window titled {title!r} after {timeout} s")
            time.sleep(0.1)

    def window_areas(self, title):
        """(x, y, width, height) of each visible window titled exactly `title`, sorted."""
        areas = []
        for window in self.windows(title):
            try:
                areas.append(self.window_geometry(window))
            except subprocess.CalledProcessError:
                pass  # gone meanwhile
        return sorted(areas)

    def window_geometry(self, window):
        """(x, y, width, height) of a window, from xdotool."""
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)],
                             env=self.env, stdout=subprocess.PIPE, text=True, timeout=30,
                             check=True).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def key(self, keys, window=None):
        """Types key chords (xdotool names, e.g. "ctrl+z"), to `window` after focusing it."""
        if window is not None:
            subprocess.run(["xdotool", "windowfocus", str(window)], env=self.env, timeout=30,
                           check=True)
        subprocess.run(["xdotool", "key", "--clearmodifiers"] + keys.split(), env=self.env,
                       timeout=30, check=True)


def picture_from_ppm(data):
    """A Picture from a binary PPM (P6, maxval 255), as ImageMagick writes it."""
    fields = []
    index = 0
    while len(fields) < 4:
        while data[index:index + 1].isspace():
            index += 1
        if data[index:index + 1] == b"#":
            index = data.index(b"\n", index) + 1
            continue
        start = index
        while not data[index:index + 1].isspace():
            index += 1
        fields.append(data[start:index])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise HarnessError(f"not an 8-bit PPM: {fields}")
    width, height = int(fields[1]), int(fields[2])
    return Picture(width, height, data[index + 1:index + 1 + width * height * 3])


def wait_for(condition, timeout, what, interval=0.05):
    """Polls `condition()` until it answers something true; answers that."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def send_line(process, text):
    process.stdin.write(text.encode() + b"\n")
    process.stdin.flush()


def read_line(stream, timeout=30.0):
    """One line from a pipe of a process started by Desktop.start(), without its line end."""
    fd = stream.fileno()
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"no line within {timeout} s (got {data!r})")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            byte = os.read(fd, 1)
            if not byte:
                raise AssertionError(f"the pipe closed (got {data!r})")
            data += byte
    return data[:-1].decode("utf-8", "replace")
