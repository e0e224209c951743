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

The same private desktop serves the preview (scripts/run.sh) and the benchmarks
(scripts/bench.sh): run as a program, this file starts one, runs a command inside it (with
DISPLAY and both bus addresses pointing at it) and ends everything when the command is done:

    /usr/bin/python3 tests/e2e/duskell_e2e.py run [--size WxH] [--paint-desktop] -- COMMAND...
"""

import argparse
import contextlib
import ctypes
import json
import os
import pathlib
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

# Seconds between two steps of the program's fade.
TICK = 0.3
# How long setting something up may take (a server, a bus name, a window): a safety net for a
# loaded machine, never a verdict.
SET_UP_TIMEOUT = 60.0

# The settings stub the program writes on its first run (the repository's one copy of its
# bytes): with it beside the executable the program asks no first-run question.
STUB_INI = (pathlib.Path(__file__).resolve().parents[2] / "res" / "settings-stub.ini").read_bytes()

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

# The real ImageMagick convert (a same-named program earlier on PATH may be something else).
_CONVERT = "/usr/bin/convert" if os.access("/usr/bin/convert", os.X_OK) else "convert"

MOCK_IFACE = "org.freedesktop.DBus.Mock"
LOGIND = ("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager")

# The desktop session managers the program knows, as stand-ins built from their published
# D-Bus interface files: bus name, object path, interface, and the methods as
# (name, input signature, output signature, code). Queries answer "nothing holds the session".
_GNOME_FAMILY = (  # GNOME/gnome-session gnome-session/org.gnome.SessionManager.xml
    ("Logout", "u", "", ""), ("IsInhibited", "u", "b", "ret = False"),
    ("GetInhibitors", "", "ao", "ret = dbus.Array([], signature='o')"),
    ("CanShutdown", "", "b", "ret = True"), ("IsSessionRunning", "", "b", "ret = True"),
)


@dataclass(frozen=True)
class StandInSpec:
    """One session manager's stand-in: where it sits and what it offers."""

    name: str
    path: str
    interface: str
    methods: tuple
    activatable: bool = False  # started by the bus on the first call, through a .service file
    companion: tuple = ()  # (name, path, interface, methods) that runs beside it all along


SESSION_MANAGERS = {
    "gnome": StandInSpec(
        "org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
        _GNOME_FAMILY + (("Shutdown", "", "", ""), ("Reboot", "", "", ""))),
    # linuxmint/cinnamon-session cinnamon-session/org.gnome.SessionManager.xml
    "cinnamon": StandInSpec(
        "org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
        _GNOME_FAMILY + (("Shutdown", "", "", ""), ("Reboot", "", "", ""),
                         ("RequestShutdown", "", "", ""), ("RequestReboot", "", "", ""))),
    # mate-desktop/mate-session-manager mate-session/org.gnome.SessionManager.xml (no Reboot)
    "mate": StandInSpec(
        "org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
        _GNOME_FAMILY + (("Shutdown", "", "", ""), ("RequestShutdown", "", "", ""),
                         ("RequestReboot", "", "", ""))),
    # KDE/plasma-workspace startkde/plasma-shutdown/org.kde.Shutdown.xml, started on demand;
    # ksmserver/org.kde.KSMServerInterface.xml runs for the whole session.
    "kde": StandInSpec(
        "org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown",
        (("logout", "", "", ""), ("logoutAndShutdown", "", "", ""),
         ("logoutAndReboot", "", "", ""), ("saveSession", "", "", "")),
        activatable=True,
        companion=("org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface",
                   (("isShuttingDown", "", "b", "ret = False"),
                    ("currentSession", "", "s", "ret = 'default'")))),
    # xfce-mirror/xfce4-session xfce4-session/xfsm-manager-dbus.xml
    "xfce": StandInSpec(
        "org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager",
        (("Logout", "bb", "", ""), ("Shutdown", "b", "", ""), ("Restart", "b", "", ""),
         ("CanShutdown", "", "b", "ret = True"), ("CanRestart", "", "b", "ret = True"),
         ("GetState", "", "u", "ret = dbus.UInt32(1)"))),
    # lxqt/lxqt-session lxqt-session/src/sessiondbusadaptor.h
    "lxqt": StandInSpec(
        "org.lxqt.session", "/LXQtSession", "org.lxqt.session",
        (("logout", "", "", ""), ("powerOff", "", "", ""), ("reboot", "", "", ""),
         ("canLogout", "", "b", "ret = True"), ("canPowerOff", "", "b", "ret = True"),
         ("canReboot", "", "b", "ret = True"))),
}

# Methods that end a session, power off or reboot, on any stand-in.
EXIT_METHODS = {
    "Logout", "Shutdown", "Reboot", "Restart", "PowerOff", "logout", "logoutAndShutdown",
    "logoutAndReboot", "PowerOffWithFlags", "RebootWithFlags", "TerminateSession",
    "TerminateUser", "TerminateSeat", "KillSession", "KillUser", "Terminate", "Kill",
    "RequestShutdown", "RequestReboot", "powerOff", "reboot",
}

_STAND_IN_TEMPLATE = """# A python3-dbusmock template written by the test harness.
import dbus

BUS_NAME = {name!r}
MAIN_OBJ = {path!r}
MAIN_IFACE = {interface!r}
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, {methods!r})
"""


def _stand_in_methods(methods, reply_after=0.0, refusals=None):
    """The methods for AddMethods: the exit methods answer after `reply_after` seconds (the
    stand-in is busy meanwhile, as a session manager asking its applications would be), or
    with the D-Bus error that `refusals` gives them as (error name, message)."""
    result = []
    for method, in_signature, out_signature, code in methods:
        if method in EXIT_METHODS:
            if reply_after:
                code = f"import time; time.sleep({float(reply_after)!r})"
            if refusals and method in refusals:
                error, message = refusals[method]
                code = f"raise dbus.exceptions.DBusException({message!r}, name={error!r})"
        result.append((method, in_signature, out_signature, code))
    return result


class HarnessError(RuntimeError):
    """The private desktop could not be set up, or would not have been private."""


_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


_ENDING_SIGNALS = {signal.SIGTERM, signal.SIGHUP}


def _end_with_parent():
    """Runs in each child before exec: the kernel sends it SIGTERM should the test process die
    without cleaning up (a CTest timeout kills it outright), so nothing is left running. The
    signals the parent holds back while it starts a child are let through again here."""
    signal.pthread_sigmask(signal.SIG_UNBLOCK, _ENDING_SIGNALS)
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


# ---------------------------------------------------------------------------------------------
# A connection of the test's own to the X server: server grabs, whole-screen pictures and
# synthetic input in the order the test chooses, without starting a program each time.


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong),
                ("window_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("screen", ctypes.c_void_p)]


_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_x_errors = []


@_X_ERROR_HANDLER
def _note_x_error(_display, _event):
    # Xlib's own handler ends the process; a window that went meanwhile is no reason to.
    _x_errors.append(True)
    return 0


# X key names for the modifiers of xdotool's chords ("ctrl+z").
_MODIFIER_KEYS = {"ctrl": "Control_L", "alt": "Alt_L", "shift": "Shift_L", "super": "Super_L"}


class XConnection:
    """Xlib (libX11 with the XTEST extension of libXtst) through ctypes, on one display."""

    _ZPIXMAP, _LSB_FIRST, _REVERT_TO_PARENT = 2, 0, 2
    _INCLUDE_INFERIORS, _XA_PIXMAP, _PROP_MODE_REPLACE = 1, 20, 0

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        x11, xtst = self.x11, self.xtst
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_ulong]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XSetErrorHandler.restype = ctypes.c_void_p
        x11.XSetErrorHandler.argtypes = [_X_ERROR_HANDLER]
        for name in ("XGrabServer", "XUngrabServer", "XFlush", "XCloseDisplay"):
            getattr(x11, name).argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                           ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                              ctypes.c_ulong]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_int, ctypes.c_ulong]
        pointer, ulong = ctypes.c_void_p, ctypes.c_ulong
        x11.XQueryTree.argtypes = [pointer, ulong, ctypes.POINTER(ulong), ctypes.POINTER(ulong),
                                   ctypes.POINTER(ctypes.POINTER(ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XGetWindowAttributes.argtypes = [pointer, ulong,
                                             ctypes.POINTER(_XWindowAttributes)]
        x11.XInternAtom.restype = ulong
        x11.XInternAtom.argtypes = [pointer, ctypes.c_char_p, ctypes.c_int]
        x11.XGetWindowProperty.argtypes = [
            pointer, ulong, ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int, ulong,
            ctypes.POINTER(ulong), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ulong),
            ctypes.POINTER(ulong), ctypes.POINTER(ctypes.c_void_p)]
        x11.XSetWindowBackground.argtypes = [pointer, ulong, ulong]
        x11.XClearWindow.argtypes = [pointer, ulong]
        x11.XDefaultScreen.argtypes = [pointer]
        x11.XDefaultDepth.argtypes = [pointer, ctypes.c_int]
        x11.XCreatePixmap.restype = ulong
        x11.XCreatePixmap.argtypes = [pointer, ulong, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
        x11.XFreePixmap.argtypes = [pointer, ulong]
        x11.XCreateGC.restype = pointer
        x11.XCreateGC.argtypes = [pointer, ulong, ulong, pointer]
        x11.XSetSubwindowMode.argtypes = [pointer, pointer, ctypes.c_int]
        x11.XFreeGC.argtypes = [pointer, pointer]
        x11.XCopyArea.argtypes = [pointer, ulong, ulong, pointer, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
        x11.XChangeProperty.argtypes = [pointer, ulong, ulong, ulong, ctypes.c_int, ctypes.c_int,
                                        pointer, ctypes.c_int]
        self._background = 0  # the pixmap publish_background() named, if any
        x11.XSetErrorHandler(_note_x_error)
        self.display = x11.XOpenDisplay(display.encode())
        if not self.display:
            raise HarnessError(f"cannot open the X display {display}")
        self.root = x11.XDefaultRootWindow(self.display)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)  # a grab of ours ends with the connection
            self.display = None

    def grab(self):
        """Holds back every other client; answers once the grab is in force, which is after
        any grab another client holds has ended."""
        self.x11.XGrabServer(self.display)
        self.x11.XSync(self.display, 0)

    def ungrab(self):
        """Lets the other clients on. No answer is awaited: a stopped client whose queued
        requests grab the server next must not keep us waiting."""
        self.x11.XUngrabServer(self.display)
        self.x11.XFlush(self.display)

    def image(self, width, height):
        """The root window's pixels as a Picture (a 24-bit screen)."""
        image = self.x11.XGetImage(self.display, self.root, 0, 0, width, height,
                                   ctypes.c_ulong(-1).value, self._ZPIXMAP)
        if not image:
            raise HarnessError("the X server gave no picture of the screen")
        try:
            ximage = image.contents
            layout = (ximage.bits_per_pixel, ximage.byte_order,
                      (ximage.red_mask, ximage.green_mask, ximage.blue_mask))
            if layout != (32, self._LSB_FIRST, (0xFF0000, 0xFF00, 0xFF)):
                raise HarnessError(f"a screen of another pixel layout: {layout}")
            stride = ximage.bytes_per_line
            pixels = ctypes.string_at(ximage.data, stride * height)
        finally:
            self.x11.XFree(image.contents.data)
            self.x11.XFree(image)
        if stride != width * 4:
            pixels = b"".join(pixels[y * stride:y * stride + width * 4] for y in range(height))
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = pixels[2::4], pixels[1::4], pixels[0::4]
        return Picture(width, height, rgb)

    def _title(self, window):
        """The window's WM_NAME, the title xdotool's --name matches (Qt adds the program's
        name to _NET_WM_NAME)."""
        ulong = ctypes.c_ulong
        kind, format_, count, left = ulong(), ctypes.c_int(), ulong(), ulong()
        data = ctypes.c_void_p()
        name = 39  # XA_WM_NAME
        if self.x11.XGetWindowProperty(self.display, window, name, 0, 1024, 0, 0,
                                       ctypes.byref(kind), ctypes.byref(format_),
                                       ctypes.byref(count), ctypes.byref(left),
                                       ctypes.byref(data)) != 0 or not data.value:
            return None
        try:
            return ctypes.string_at(data.value, count.value).decode("utf-8", "replace")
        finally:
            self.x11.XFree(data)

    def window_areas(self, title):
        """(x, y, width, height) of each viewable window titled exactly `title` (WM_NAME),
        sorted: what Desktop.window_areas() answers, on this connection."""
        return sorted(area for area, _ in self.windows(title))

    def windows(self, title):
        """((x, y, width, height), window id) of each viewable window titled `title`."""
        found = []
        self._collect_areas(self.root, 0, 0, title, found)
        return found

    def _collect_areas(self, parent, left, top, title, areas):
        """Adds the viewable windows titled `title` under `parent` (at (left, top) on the
        screen) to `areas`; a window manager's frames are looked into."""
        ulong = ctypes.c_ulong
        root, grandparent, count = ulong(), ulong(), ctypes.c_uint()
        children = ctypes.POINTER(ulong)()
        if not self.x11.XQueryTree(self.display, parent, ctypes.byref(root),
                                   ctypes.byref(grandparent), ctypes.byref(children),
                                   ctypes.byref(count)):
            return  # gone meanwhile
        windows = [children[i] for i in range(count.value)]
        if children:
            self.x11.XFree(children)
        for window in windows:
            attributes = _XWindowAttributes()
            if not self.x11.XGetWindowAttributes(self.display, window,
                                                 ctypes.byref(attributes)):
                continue  # gone meanwhile
            if attributes.map_state != 2:  # not IsViewable
                continue
            x, y = left + attributes.x, top + attributes.y
            if self._title(window) == title:
                areas.append(((x, y, attributes.width, attributes.height), window))
            else:
                self._collect_areas(window, x + attributes.border_width,
                                    y + attributes.border_width, title, areas)

    def fill_root(self, rgb):
        """Makes the desktop one colour, as xsetroot -solid does."""
        red, green, blue = rgb
        self.x11.XSetWindowBackground(self.display, self.root, red << 16 | green << 8 | blue)
        self.x11.XClearWindow(self.display, self.root)
        self.x11.XSync(self.display, 0)

    def publish_background(self, width, height):
        """Names what the desktop shows now as its background picture, as wallpaper setters do
        (a pixmap in _XROOTPMAP_ID and ESETROOT_PMAP_ID): a compositor draws that picture
        where no window covers the desktop, black where none is named. The pixmap lives as
        long as this connection."""
        x11, display = self.x11, self.display
        pixmap = x11.XCreatePixmap(display, self.root, width, height,
                                   x11.XDefaultDepth(display, x11.XDefaultScreen(display)))
        context = x11.XCreateGC(display, self.root, 0, None)
        x11.XSetSubwindowMode(display, context, self._INCLUDE_INFERIORS)
        x11.XCopyArea(display, self.root, pixmap, context, 0, 0, width, height, 0, 0)
        x11.XFreeGC(display, context)
        value = (ctypes.c_ulong * 1)(pixmap)
        for name in (b"_XROOTPMAP_ID", b"ESETROOT_PMAP_ID"):
            x11.XChangeProperty(display, self.root, x11.XInternAtom(display, name, 0),
                                self._XA_PIXMAP, 32, self._PROP_MODE_REPLACE, value, 1)
        if self._background:
            x11.XFreePixmap(display, self._background)
        self._background = pixmap
        x11.XSync(display, 0)

    def _keycode(self, name):
        keysym = self.x11.XStringToKeysym(_MODIFIER_KEYS.get(name.lower(), name).encode())
        code = self.x11.XKeysymToKeycode(self.display, keysym) if keysym else 0
        if not code:
            raise HarnessError(f"no key {name!r} on this keyboard")
        return code

    def key(self, keys, window=None):
        """Types key chords (xdotool's names: "ctrl+z Escape"), to `window` after focusing it."""
        if window is not None:
            self.x11.XSetInputFocus(self.display, window, self._REVERT_TO_PARENT, 0)
        for chord in keys.split():
            codes = [self._keycode(name) for name in chord.split("+")]
            for code in codes:
                self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
            for code in reversed(codes):
                self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)

    def click(self, x, y, button):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.xtst.XTestFakeButtonEvent(self.display, button, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.display, button, 0, 0)
        self.x11.XFlush(self.display)


class _HoldUntilWindows:
    def __init__(self, desktop, run, title, count, timeout):
        self.desktop, self.run, self.title, self.count = desktop, run, title, count
        self.timeout = timeout
        self.holding = None

    def __enter__(self):
        deadline = time.monotonic() + self.timeout
        while True:
            holding = self.desktop.held(self.run)
            shot = holding.__enter__()
            try:
                if shot is None:
                    raise AssertionError(f"the program ended before it showed {self.count} "
                                         f"windows titled {self.title!r}")
                areas = self.desktop.held_window_areas(self.title)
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


def _stop(process, timeout=30.0):
    """SIGSTOP, and waits until every thread of `process` has stopped. False when the
    process has ended (or ends meanwhile)."""
    if process.poll() is not None:
        return False
    os.kill(process.pid, signal.SIGSTOP)
    deadline = time.monotonic() + timeout
    states = set()
    while True:
        if time.monotonic() > deadline:
            raise HarnessError(f"process {process.pid} did not stop: {states}")
        try:
            states = set()
            for task in os.listdir(f"/proc/{process.pid}/task"):
                with open(f"/proc/{process.pid}/task/{task}/stat", encoding="ascii",
                          errors="replace") as stat:
                    states.add(stat.read().rsplit(")", 1)[1].split()[0])
        except (FileNotFoundError, IndexError):
            states = {"X"}  # a thread ended while we looked: ask again below
        if states <= {"T", "t"}:
            return True
        if "Z" in states and process.poll() is not None:
            return False
        time.sleep(0.002)


def _go_on(process):
    """SIGCONT to a process _stop() held."""
    if process.poll() is None:
        os.kill(process.pid, signal.SIGCONT)


# ---------------------------------------------------------------------------------------------
# Command line of the test files


@dataclass
class Options:
    exe: str = ""  # the built duskell executable
    driver: str = ""  # the session exit driver (tests/e2e/session_exit_driver.cpp)
    xsmp_client: str = ""  # an application of a real session (tests/e2e/xsmp_client.cpp)


OPTIONS = Options()


def main():
    """unittest.main() that first takes --exe and --driver off the command line."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--exe", default=os.environ.get("DUSKELL_EXE", ""))
    parser.add_argument("--driver", default=os.environ.get("DUSKELL_SESSION_EXIT_DRIVER", ""))
    parser.add_argument("--xsmp-client", default=os.environ.get("DUSKELL_XSMP_CLIENT", ""))
    known, rest = parser.parse_known_args()
    OPTIONS.exe = known.exe
    OPTIONS.driver = known.driver
    OPTIONS.xsmp_client = known.xsmp_client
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
    sender: str = ""  # the caller's unique name on that bus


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
                                  fields.get("member", ""), sender=fields.get("sender", ""))
                result.append(current)
            elif line.startswith(" ") and current is not None:
                current.args.append(line.strip())
            else:
                current = None
        return [c for c in result
                if (member is None or c.member == member)
                and (interface is None or c.interface == interface)]

    def wait_until_watching(self, timeout=SET_UP_TIMEOUT):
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
        if getattr(self, "companion", None) is not None:
            self.companion.stop()
        if self.process is not None:
            self.desktop.end_process(self.process)
        else:  # started by the bus: ended by the id of the name's owner, if it runs
            self.desktop.end_bus_name_owner(self.bus_address, self.name)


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
    standard_session_services: the session bus also starts the services this machine
    installs (xfconfd for a real Xfce session, say); it always starts those of the test's own
    service folder (`session_services`).
    monitors: (name, geometry, output) of each monitor to cut the X screen into, as
    `xrandr --setmonitor` takes them ("1280/338x720/190+0+0"; output "screen" or "none"); Qt
    shows each as a screen of its own. None: the X screen is the one monitor.
    xvfb_options: more options for Xvfb, e.g. ("-extension", "MIT-SHM") to run without
    shared memory images, as a display on another machine would.
    """

    def __init__(self, width=640, height=480, display=True, session_bus=True,
                 standard_session_services=False, monitors=(), xvfb_options=()):
        self.standard_session_services = standard_session_services
        self.session_services = None  # the session bus's own .service folder
        self.width = width
        self.height = height
        self.monitors = list(monitors)
        self.xvfb_options = list(xvfb_options)
        self.want_display = display
        self.want_session_bus = session_bus
        self.folder = None
        self.home = None  # the HOME of everything started here, inside `folder`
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
        self._x = None  # our own XConnection, once held() or the like needed it
        self._holding = False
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
            # A home and config folders of the test's own: the settings file the program
            # reads or writes when none is beside it never comes from this machine's user or
            # /etc/xdg, nor lands there.
            self.home = os.path.join(self.folder, "home")
            os.mkdir(self.home, 0o755)
            env["HOME"] = self.home
            env.pop("XDG_CONFIG_HOME", None)
            env["XDG_CONFIG_DIRS"] = os.path.join(self.folder, "xdg-system")
            env["NO_AT_BRIDGE"] = "1"
            self.env = env
            self.system_bus_address = self._start_bus("system")
            # Before the session bus starts: the services it starts on demand (Plasma's
            # plasma-shutdown, say) must find our system bus, never fall back to the machine's.
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus_address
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
        if self._x is not None:
            self._x.close()  # ends a grab of ours that a failing test left behind
            self._x = None
        if self.weston is not None:
            self.stop_weston()
        self.end_bus_peers()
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
        # A SIGTERM handled while Popen waits for the child's exec would leave a running child
        # that nobody ends: hold the ending signals back until it is on our list.
        held = signal.pthread_sigmask(signal.SIG_BLOCK, _ENDING_SIGNALS)
        try:
            process = subprocess.Popen(args, env=self.env, preexec_fn=_end_with_parent, **kwargs)
            self._processes.append(process)
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)
        return process

    @staticmethod
    def _read_line_from(fd, process, what, timeout=SET_UP_TIMEOUT):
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
        services = ""
        if kind == "session":
            self.session_services = os.path.join(self.folder, "session-services")
            os.mkdir(self.session_services)
            services = f"<servicedir>{self.session_services}</servicedir>"
            if self.standard_session_services:
                services += "<standard_session_servicedirs/>"
        with open(config, "w", encoding="utf-8") as out:
            out.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  {services}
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

    def _wait_for_name(self, address, name, process, timeout=SET_UP_TIMEOUT):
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

    def start_session_manager(self, desktop, reply_after=0.0, refusals=None):
        """The stand-in for a desktop of SESSION_MANAGERS on the session bus; each method logs.
        Its exit methods answer after `reply_after` seconds, or with the D-Bus error that
        `refusals` ({method: (error name, message)}) gives them. An activatable one (Plasma's
        org.kde.Shutdown) gets a .service file and is started by the bus on the first call;
        its companion (ksmserver) runs from now on."""
        if not self.want_session_bus:
            raise HarnessError("this desktop has no session bus")
        self.assert_private()
        record = SESSION_MANAGERS[desktop]
        companion = None
        if record.companion:
            name, path, interface, methods = record.companion
            companion = self._start_mock("session", name, path, interface, [name, path, interface])
            companion._mock().AddMethods(interface, list(methods), dbus_interface=MOCK_IFACE)
        template = self._path(f"{desktop}-stand-in.py")
        with open(template, "w", encoding="utf-8") as out:
            out.write(_STAND_IN_TEMPLATE.format(
                name=record.name, path=record.path, interface=record.interface,
                methods=_stand_in_methods(record.methods, reply_after, refusals)))
        if record.activatable:
            log = self._path(f"{record.name}.log")
            command = ["/usr/bin/env", f"DBUS_SESSION_BUS_ADDRESS={self.session_bus_address}",
                       PYTHON, "-m", "dbusmock", "--session", "-l", log, "--template", template]
            with open(os.path.join(self.session_services, record.name + ".service"), "w",
                      encoding="utf-8") as out:
                out.write(f"[D-BUS Service]\nName={record.name}\nExec={shlex.join(command)}\n")
            stand_in = StandIn(self, self.session_bus_address, record.name, record.path,
                               record.interface, log, None)
        else:
            stand_in = self._start_mock("session", record.name, record.path, record.interface,
                                        ["--template", template])
        stand_in.companion = companion
        self.session_managers[desktop] = stand_in
        return stand_in

    def bus_peer_pids(self, address):
        """{unique name: process id} of every connection on one of our buses."""
        connection = dbus.bus.BusConnection(address)
        try:
            peers = {}
            for name in connection.list_names():
                if not name.startswith(":") or name == connection.get_unique_name():
                    continue
                try:
                    peers[str(name)] = int(connection.call_blocking(
                        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "GetConnectionUnixProcessID", "s", (name,)))
                except dbus.exceptions.DBusException:
                    pass  # gone meanwhile
            return peers
        finally:
            connection.close()

    def end_pid(self, pid, grace=5.0):
        """Ends a process we did not start ourselves (a bus-activated service, a helper of a
        session manager) by its id: SIGTERM, then SIGKILL after `grace` s."""
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                return
            deadline = time.monotonic() + grace
            while time.monotonic() < deadline:
                if not _alive(pid):
                    return
                time.sleep(0.05)

    def end_bus_name_owner(self, address, name):
        connection = dbus.bus.BusConnection(address)
        try:
            pid = int(connection.call_blocking(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "GetConnectionUnixProcessID", "s", (name,)))
        except dbus.exceptions.DBusException:
            return  # not running
        finally:
            connection.close()
        self.end_pid(pid)

    def end_bus_peers(self):
        """Ends every process on our buses that we did not start ourselves: services the bus
        started on demand, helpers of a session manager."""
        ours = {p.pid for p in self._processes} | {os.getpid()}
        for address in (self.system_bus_address, self.session_bus_address):
            if not address or not os.path.exists(address[len("unix:path="):]):
                continue
            try:
                pids = set(self.bus_peer_pids(address).values()) - ours
            except dbus.exceptions.DBusException:
                continue
            for pid in pids:
                self.end_pid(pid)

    def stand_ins(self):
        return ([self.logind] if self.logind else []) + list(self.session_managers.values())

    def all_exit_calls(self):
        """Every exit call that any stand-in got, as (stand-in name, Call), in time order."""
        calls = [(s.name, c) for s in self.stand_ins() for c in s.exit_calls()]
        return sorted(calls, key=lambda item: item[1].time)

    # -- Wayland ------------------------------------------------------------------------------

    def start_weston(self, width=None, height=None, outputs=1, scale=1, backend="headless",
                     timeout=SET_UP_TIMEOUT):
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

    def user_settings_path(self):
        """Where the program keeps the settings when none is beside it: in the test's HOME."""
        return os.path.join(self.home, ".config", "duskell", "Duskell.ini")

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

    def start_window_manager(self, compositor, timeout=SET_UP_TIMEOUT):
        """Starts xfwm4, the Xfce window manager, on our Xvfb, with its compositor on or off,
        and waits until it manages the screen and the screen stays still; ended with the
        desktop like every other process."""
        log = open(self._path("xfwm4.log"), "wb")
        process = self._spawn(["xfwm4", f"--compositor={'on' if compositor else 'off'}",
                               "--sm-client-disable"], stdout=log, stderr=subprocess.STDOUT)
        log.close()
        wait_for(lambda: "window id" in self.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout, timeout,
            "xfwm4 to manage the screen")
        # Its compositor takes over drawing the screen right after; until two captures agree
        # the screen may still change.
        previous = self.capture_quick()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            time.sleep(0.3)
            current = self.capture_quick()
            if current.data == previous.data:
                return process
            previous = current
        raise HarnessError("the screen kept changing after xfwm4 started")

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

    def set_root_picture(self, picture, timeout=SET_UP_TIMEOUT):
        """Makes `picture` (of the screen's size) the desktop background and waits until the
        screen shows it exactly; names it as the background picture too, so that a compositor
        started later draws the same desktop (see XConnection.publish_background)."""
        if (picture.width, picture.height) != (self.width, self.height):
            raise HarnessError("the background must have the screen's size")
        path = self._path("background.ppm")
        picture.save_ppm(path)
        self.run(["display", "-window", "root", path], timeout=timeout)
        self.wait_until(lambda shot: shot.data == picture.data, timeout,
                        "the background to show on the screen")
        self.x_connection().publish_background(self.width, self.height)

    def paint_preview_desktop(self):
        """Makes a recognisable desktop the background: a gradient, a line, two window-like
        panels and captions, so that a frozen snapshot is easy to tell from a blank screen."""
        width, height = self.width, self.height
        w1, h1, x1, y1 = width * 45 // 100, height * 40 // 100, width * 8 // 100, height * 30 // 100
        w2, h2, x2, y2 = width * 34 // 100, height * 60 // 100, width * 58 // 100, height * 22 // 100
        size = height // 18
        font = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
        path = self._path("desktop.ppm")
        self.run([
            _CONVERT, "-size", f"{width}x{height}", "gradient:#2a6f97-#f4a259",
            "-fill", "none", "-stroke", "#ffffff30", "-strokewidth", "1",
            "-draw", f"path 'M 0,{height // 2} L {width},{height // 2}'", "-stroke", "none",
            "-fill", "#1d3557e0", "-draw", f"roundrectangle {x1},{y1} {x1 + w1},{y1 + h1} 12,12",
            "-fill", "#e63946", "-draw", f"rectangle {x1},{y1} {x1 + w1},{y1 + size}",
            "-fill", "#f1faee", "-draw", f"roundrectangle {x2},{y2} {x2 + w2},{y2 + h2} 12,12",
            "-fill", "#457b9d", "-draw", f"rectangle {x2},{y2} {x2 + w2},{y2 + size}",
        ] + (["-font", font] if os.path.exists(font) else []) + [
            "-fill", "white", "-pointsize", str(size * 3 // 2), "-gravity", "northwest",
            "-annotate", f"+{width // 20}+{height // 20}", "Duskell preview desktop",
            "-pointsize", str(size), "-fill", "#f1faee",
            "-annotate", f"+{x1 + 20}+{y1 + size * 2}", "$ scripts/run.sh\ndry run: nothing ends",
            "-fill", "#1d3557",
            "-annotate", f"+{x2 + 20}+{y2 + size * 2}",
            "Notes\n- frozen screen\n- eight dark steps\n- farewell text",
            "-depth", "8", "ppm:" + path,
        ], timeout=60).check_returncode()
        with open(path, "rb") as ppm:
            header = [ppm.readline() for _ in range(3)]  # P6, width height, 255
            data = ppm.read()
        if header[0].strip() != b"P6" or header[1].split() != [b"%d" % width, b"%d" % height]:
            raise HarnessError(f"convert wrote no {width}x{height} picture: {header!r}")
        self.set_root_picture(Picture(width, height, data))

    def run_inside(self, args):
        """Runs a command to its end in this desktop, with our standard input and output;
        answers its exit status."""
        self.assert_private()
        try:
            process = self._spawn(args, stdin=None)
        except FileNotFoundError:
            print(f"duskell_e2e.py: {args[0]}: command not found", file=sys.stderr)
            return 127
        try:
            return process.wait()
        finally:
            self.end_process(process)

    def x_connection(self):
        """Our own connection to the Xvfb, opened on first use and closed with the desktop."""
        if self._x is None:
            self._x = XConnection(self.display)
        return self._x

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
        grabbed = stopped = False
        try:
            if self.weston is not None:
                stopped = _stop(run.process)
                yield self.capture_wayland() if stopped else None
                return
            x = self.x_connection()
            x.grab()
            grabbed = True
            stopped = _stop(run.process)
            yield x.image(self.width, self.height) if stopped else None
        finally:
            if grabbed and self._x is not None:
                self._x.ungrab()
            if stopped:
                _go_on(run.process)
            self._holding = False

    def let_it_go_on(self, shot, longest=2 * TICK):
        """After held(): lets the program go on until the screen differs from `shot` (its
        next frame is up, or a compositor has shown it), `longest` seconds at most, so that
        the next held() finds the next frame rather than the same one again. Only a pace:
        what a test sees comes from held()."""
        if self.weston is not None or shot is None:
            time.sleep(TICK / 3)
            return
        deadline = time.monotonic() + longest
        x = self.x_connection()
        while time.monotonic() < deadline:
            if x.image(self.width, self.height).data != shot.data:
                return
            time.sleep(0.02)

    def xtest_key(self, keys, window=None):
        """Inside held(): types key chords (xdotool's names) to `window` after focusing it;
        the program reads them, in order, once it goes on."""
        if not self._holding:
            raise HarnessError("xtest_key() is for a program held still by held()")
        self.x_connection().key(keys, window)

    def xtest_click(self, x, y, button=1):
        """Inside held(): moves the pointer to (x, y) and clicks `button` there."""
        if not self._holding:
            raise HarnessError("xtest_click() is for a program held still by held()")
        self.x_connection().click(x, y, button)

    def held_window_areas(self, title):
        """Inside held(): window_areas(), asked on our own connection."""
        if not self._holding:
            raise HarnessError("held_window_areas() is for a program held still by held()")
        return self.x_connection().window_areas(title)

    def held_windows(self, title):
        """Inside held(): the ids of the viewable windows titled `title`, from our connection."""
        if not self._holding:
            raise HarnessError("held_windows() is for a program held still by held()")
        return [window for _, window in self.x_connection().windows(title)]

    def held_fill_root(self, rgb):
        """Inside held(): makes the desktop one colour (r, g, b), as xsetroot -solid does."""
        if not self._holding:
            raise HarnessError("held_fill_root() is for a program held still by held()")
        self.x_connection().fill_root(rgb)

    def hold_until_windows(self, run, title, count, timeout=SET_UP_TIMEOUT):
        """Holds the program still, again and again, until it shows `count` windows titled
        `title`; answers their areas, the program still held (inside the held() it yields
        as a second value), so that the test can look before the program goes on:

            with desktop.hold_until_windows(run, "Duskell", 2) as (areas, shot): ...
        """
        return _HoldUntilWindows(self, run, title, count, timeout)

    def xdotool(self, *args):
        """Runs xdotool with `args` (each made a string) on our display."""
        return self.run(["xdotool"] + [str(a) for a in args], timeout=30)

    def wait_until(self, predicate, timeout=SET_UP_TIMEOUT, what="the screen to change",
                   interval=0.2):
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

    def wait_for_window(self, title, timeout=SET_UP_TIMEOUT):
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


def _alive(pid):
    """Whether process `pid` still runs (a zombie counts as ended)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, IndexError):
        return False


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
