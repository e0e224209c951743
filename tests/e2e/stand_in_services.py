"""Stand-ins for the services the program asks on the private buses: logind, the desktop
session managers and the screenshot portal, as python3-dbusmock processes that log each
call."""

import json
import os
import shlex
import subprocess
import time
from dataclasses import dataclass, field

import dbus
import dbus.bus

from harness_basics import PYTHON, SET_UP_TIMEOUT, HarnessError
from private_buses import end_bus_name_owner
from private_processes import end_process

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


def _raise_code(error_name, message):
    """A stand-in method's code that answers with a D-Bus error."""
    return f"raise dbus.exceptions.DBusException({message!r}, name={error_name!r})"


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
                code = _raise_code(error, message)
        result.append((method, in_signature, out_signature, code))
    return result


@dataclass
class Call:
    """One method call as a stand-in logged it."""

    time: float  # seconds since the epoch, the same clock as time.time()
    method: str
    args: list = field(default_factory=list)  # as dbusmock writes them: True, 1, "text"


class StandIn:
    """A python3-dbusmock process that owns one name on one of the private buses (`process`
    is None while the bus has yet to start it on demand)."""

    def __init__(self, bus_address, name, path, interface, log_path, process):
        self.bus_address = bus_address
        self.name = name
        self.path = path
        self.interface = interface
        self.log_path = log_path
        self.process = process
        self.companion = None  # a StandIn that runs beside it, if any

    def _mock(self):
        connection = dbus.bus.BusConnection(self.bus_address)
        return connection.get_object(self.name, self.path)

    def add_method(self, method, in_signature, code=""):
        """Adds (or replaces) a method on the main interface; `code` runs on each call."""
        self._mock().AddMethod(self.interface, method, in_signature, "", code,
                               dbus_interface=MOCK_IFACE)

    def refuse(self, method, in_signature, error_name, message="refused by the stand-in"):
        """Makes `method` answer with a D-Bus error (the call is still logged)."""
        self.add_method(method, in_signature, _raise_code(error_name, message))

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
        if self.companion is not None:
            self.companion.stop()
        if self.process is not None:
            end_process(self.process)
        else:  # started by the bus: ended by the id of the name's owner, if it runs
            end_bus_name_owner(self.bus_address, self.name)


class StandInServices:
    """The stand-ins running on one desktop's buses (`processes`, `buses`): logind's, the
    session managers' by desktop name, and the screenshot portal's."""

    def __init__(self, processes, buses):
        self.processes = processes
        self.buses = buses
        self.logind = None
        self.session_managers = {}
        self.portal = None  # the screenshot portal's stand-in, once started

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
        self.buses.require_session_bus()
        self.processes.assert_private()
        record = SESSION_MANAGERS[desktop]
        companion = None
        if record.companion:
            name, path, interface, methods = record.companion
            companion = self._start_mock("session", name, path, interface, [name, path, interface])
            companion._mock().AddMethods(interface, list(methods), dbus_interface=MOCK_IFACE)
        template = self.processes.new_path(f"{desktop}-stand-in.py")
        with open(template, "w", encoding="utf-8") as out:
            out.write(_STAND_IN_TEMPLATE.format(
                name=record.name, path=record.path, interface=record.interface,
                methods=_stand_in_methods(record.methods, reply_after, refusals)))
        if record.activatable:
            address = self.buses.session_bus_address
            log = self.processes.new_path(f"{record.name}.log")
            command = ["/usr/bin/env", f"DBUS_SESSION_BUS_ADDRESS={address}",
                       PYTHON, "-m", "dbusmock", "--session", "-l", log, "--template", template]
            with open(os.path.join(self.buses.session_services, record.name + ".service"), "w",
                      encoding="utf-8") as out:
                out.write(f"[D-BUS Service]\nName={record.name}\nExec={shlex.join(command)}\n")
            stand_in = StandIn(address, record.name, record.path, record.interface, log, None)
        else:
            stand_in = self._start_mock("session", record.name, record.path, record.interface,
                                        ["--template", template])
        stand_in.companion = companion
        self.session_managers[desktop] = stand_in
        return stand_in

    def start_screenshot_portal(self, response=0, uri="", own_handle=False):
        """The screenshot portal's stand-in on the session bus (screenshot_portal_template.py):
        answers each Screenshot with `response` (0, 1, 2, or None for never) and `uri`; with
        `own_handle` on a Request path of its own choosing, as old portals did. Its calls are
        in portal_calls()."""
        self.buses.require_session_bus()
        record = self.processes.new_path("portal-calls.jsonl")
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

    def stand_ins(self):
        return ([self.logind] if self.logind else []) + list(self.session_managers.values())

    def all_exit_calls(self):
        """Every exit call that any stand-in got, as (stand-in name, Call), in time order."""
        calls = [(s.name, c) for s in self.stand_ins() for c in s.exit_calls()]
        return sorted(calls, key=lambda item: item[1].time)

    def _start_mock(self, bus, name, path, interface, extra_args):
        self.processes.assert_private()
        if bus == "system":
            address = self.buses.system_bus_address
        else:
            address = self.buses.session_bus_address
        log = self.processes.new_path(f"{name}.log")
        process = self.processes.spawn(
            [PYTHON, "-m", "dbusmock", "--system" if bus == "system" else "--session",
             "-l", log] + extra_args,
            stdout=subprocess.DEVNULL,
        )
        _wait_for_name(address, name, process)
        return StandIn(address, name, path, interface, log, process)


def _wait_for_name(address, name, process, timeout=SET_UP_TIMEOUT):
    connection = dbus.bus.BusConnection(address)
    try:
        deadline = time.monotonic() + timeout
        while not connection.name_has_owner(name):
            if process.poll() is not None or time.monotonic() > deadline:
                raise HarnessError(f"the stand-in for {name} did not start")
            time.sleep(0.05)
    finally:
        connection.close()
