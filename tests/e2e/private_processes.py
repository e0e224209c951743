"""The test's own folder, environment and processes.

Everything a private desktop starts is started here, with an environment stripped of
whatever could lead to this machine's own buses, display or session manager, and is ended by
its process id when the test is over (or by the kernel, should the test process die first).
"""

import contextlib
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import weakref

from harness_basics import SET_UP_TIMEOUT, HarnessError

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

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)

_ENDING_SIGNALS = {signal.SIGTERM, signal.SIGHUP}


def _end_with_parent():
    """Runs in each child before exec: the kernel sends it SIGTERM should the test process die
    without cleaning up (a CTest timeout kills it outright), so nothing is left running. The
    signals the parent holds back while it starts a child are let through again here."""
    signal.pthread_sigmask(signal.SIG_UNBLOCK, _ENDING_SIGNALS)
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


# Every PrivateProcesses of this test process: several desktops may run side by side, each in
# a thread of its own.
_ALL = weakref.WeakSet()
_ALL_LOCK = threading.Lock()


def statuses_awaited():
    """The ids of the processes that a PrivateProcesses of this test process started and has
    not collected the exit status of yet: whoever reaps what ends below this process (a child
    subreaper) must leave them to it, or the status that Popen reads is a made-up 0."""
    with _ALL_LOCK:
        everyone = list(_ALL)
    return {process.pid for processes in everyone for process in list(processes._processes)
            if process.returncode is None}


class PrivateProcesses:
    """The folder, the environment and the processes of one private desktop.

    `display` is the X display the environment may name (set once our Xvfb runs): the safety
    belt, assert_private(), refuses any other.
    """

    def __init__(self):
        self.folder = None
        self.home = None  # the HOME of everything started here, inside `folder`
        self.env = None
        self.display = None
        self._processes = []
        self._serial = 0
        with _ALL_LOCK:
            _ALL.add(self)

    def open(self):
        """Makes the folder, with a runtime folder and a home of its own, and the environment
        of everything started from now on."""
        self.folder = tempfile.mkdtemp(prefix="duskell-e2e-")
        runtime = os.path.join(self.folder, "runtime")
        os.mkdir(runtime, 0o700)
        env = {
            k: v for k, v in os.environ.items()
            if k not in _STRIPPED_NAMES and not k.startswith(_STRIPPED_PREFIXES)
        }
        # Anything that looks for a bus socket in the runtime folder finds ours, or none.
        env["XDG_RUNTIME_DIR"] = runtime
        # A home and config folders of the test's own: the settings file the program reads or
        # writes when none is beside it never comes from this machine's user or /etc/xdg, nor
        # lands there.
        self.home = os.path.join(self.folder, "home")
        os.mkdir(self.home, 0o755)
        env["HOME"] = self.home
        env.pop("XDG_CONFIG_HOME", None)
        env["XDG_CONFIG_DIRS"] = os.path.join(self.folder, "xdg-system")
        env["NO_AT_BRIDGE"] = "1"
        self.env = env

    def close(self):
        """Ends every process started here, the last first, and removes the folder."""
        for process in reversed(self._processes):
            end_process(process)
        self._processes.clear()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)

    def pids(self):
        """The process ids of everything started here."""
        return {p.pid for p in self._processes}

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
            if ("/" in wayland or wayland.startswith(".")
                    or self.env.get("XDG_RUNTIME_DIR") != runtime):
                raise HarnessError(f"WAYLAND_DISPLAY={wayland!r} is not a socket in {runtime}")
        if self.env.get("DISPLAY", None) != self.display:
            raise HarnessError(f"DISPLAY={self.env.get('DISPLAY')!r} is not ours ({self.display})")

    def new_path(self, name):
        """A path in the folder for `name`, numbered in the order they were asked for."""
        self._serial += 1
        return os.path.join(self.folder, f"{self._serial:02d}-{name}")

    def spawn(self, args, holdable=False, env=None, **kwargs):
        """Starts a process with our environment (or `env`); it is ended with the others.

        `holdable`: the test will hold it still (SIGSTOP, holding_still.py), so it gets a
        process group of its own. A process group in which something is stopped is sent
        SIGHUP by the kernel the moment it loses its last parent in another group of the
        session: when the shell that started the suite in the background ends, say. That
        would end a held program, and it alone, in the middle of a test. Its own group keeps
        this test process as that parent for as long as the test runs."""
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        if holdable:
            kwargs["process_group"] = 0
        # A SIGTERM handled while Popen waits for the child's exec would leave a running child
        # that nobody ends: hold the ending signals back until it is on our list.
        held = signal.pthread_sigmask(signal.SIG_BLOCK, _ENDING_SIGNALS)
        try:
            process = subprocess.Popen(args, env=self.env if env is None else env,
                                       preexec_fn=_end_with_parent, **kwargs)
            self._processes.append(process)
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)
        return process

    def spawn_announcing(self, args_for, what, **kwargs):
        """Starts a server that announces itself with one line on a pipe it is given (its
        address, its display number): `args_for(fd)` is its command line for the pipe's end
        `fd`. Answers the process and the line."""
        read_fd, write_fd = os.pipe()
        try:
            process = self.spawn(args_for(write_fd), pass_fds=(write_fd,), **kwargs)
            os.close(write_fd)
            write_fd = None
            return process, read_first_line(read_fd, process, what)
        finally:
            os.close(read_fd)
            if write_fd is not None:
                os.close(write_fd)

    def run(self, args, input_text=None, timeout=60.0):
        """Runs a command to its end with our environment; a CompletedProcess of text."""
        self.assert_private()
        process = self.spawn(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        try:
            out, err = process.communicate(input_text, timeout=timeout)
        except subprocess.TimeoutExpired:
            end_process(process)
            raise
        return subprocess.CompletedProcess(args, process.returncode, out, err)

    def start(self, args):
        """Starts a command with pipes to its standard input and output (bytes), for a dialogue
        through send_line() and read_line(); its standard error is a pipe too."""
        self.assert_private()
        return self.spawn(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)

    def run_inside(self, args):
        """Runs a command to its end in this desktop, with our standard input and output;
        answers its exit status."""
        self.assert_private()
        try:
            process = self.spawn(args, stdin=None)
        except FileNotFoundError:
            print(f"duskell_e2e.py: {args[0]}: command not found", file=sys.stderr)
            return 127
        try:
            return process.wait()
        finally:
            end_process(process)


def end_process(process, grace=5.0):
    """Ends one process we started, by its id: SIGTERM, then SIGKILL after `grace` s."""
    if process.poll() is None:
        process.terminate()
        with contextlib.suppress(ProcessLookupError):
            os.kill(process.pid, signal.SIGCONT)  # held by a test that failed meanwhile
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    for stream in (process.stdin, process.stdout, process.stderr):
        if stream:
            stream.close()


_TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def boot_ticks():
    """Now, as process start times count: clock ticks since boot. Taken before a process id is
    learnt, it tells that process from a later one given the same id."""
    return int(time.clock_gettime(time.CLOCK_BOOTTIME) * _TICKS_PER_SECOND)


def _start_ticks(pid):
    """When process `pid` started, in clock ticks since boot; None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as stat:
            return int(stat.read().rsplit(")", 1)[1].split()[19])
    except (OSError, IndexError, ValueError):
        return None


def _open_process(pid, known_since):
    """A pidfd of process `pid`, which was learnt at `known_since` (boot_ticks()); None when it
    has ended since, or when the id now belongs to a process started after that: ids come round
    again within a minute on a busy machine (32768 of them), and a signal sent by id alone could
    end a process of another test. Signals sent through the pidfd reach that process or none."""
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return None
    started = _start_ticks(pid)
    if started is None or started > known_since:
        os.close(fd)
        return None
    return fd


def _has_ended(fd, timeout):
    """Whether the process of pidfd `fd` ends (a zombie counts) within `timeout` s."""
    poller = select.poll()
    poller.register(fd, select.POLLIN)
    return bool(poller.poll(timeout * 1000))


def signal_pid(pid, sig, known_since):
    """Sends `sig` to process `pid`, learnt at `known_since`, unless it has ended or its id has
    gone to a later process since; answers whether it was sent."""
    fd = _open_process(pid, known_since)
    if fd is None:
        return False
    try:
        signal.pidfd_send_signal(fd, sig)
        return True
    except ProcessLookupError:
        return False
    finally:
        os.close(fd)


def end_pid(pid, grace=5.0, known_since=None):
    """Ends a process we did not start ourselves (a bus-activated service, a helper of a
    session manager) by its id: SIGTERM, then SIGKILL after `grace` s. `known_since`: when the
    id was learnt (boot_ticks()); a process that got the id later is left alone."""
    fd = _open_process(pid, boot_ticks() if known_since is None else known_since)
    if fd is None:
        return
    try:
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                signal.pidfd_send_signal(fd, sig)
            except ProcessLookupError:
                return
            if _has_ended(fd, grace):
                return
    finally:
        os.close(fd)


def stat_state(path):
    """The state letter (R, S, T, Z, ...) of a process or thread, from its /proc stat file."""
    with open(path, encoding="ascii", errors="replace") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


def alive(pid):
    """Whether process `pid` still runs (a zombie counts as ended)."""
    try:
        return stat_state(f"/proc/{pid}/stat") != "Z"
    except (FileNotFoundError, IndexError):
        return False


def read_first_line(fd, process, what, timeout=SET_UP_TIMEOUT):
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
