"""The private system and session buses of one desktop: two throwaway dbus-daemons whose
sockets are in the test's folder, each with a dbus-monitor that records every method call."""

import os
import subprocess
from dataclasses import dataclass, field

import dbus
import dbus.bus

from harness_basics import SET_UP_TIMEOUT, HarnessError, wait_for
from private_processes import boot_ticks, end_pid

_BUS_CONFIG_TEMPLATE = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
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
"""


def bus_config(socket, services=""):
    """The configuration of a throwaway bus listening at the path `socket`, which lets every
    connection own any name and eavesdrop; `services` are its service folders' elements."""
    return _BUS_CONFIG_TEMPLATE.format(socket=socket, services=services)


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

    def __init__(self, address, output_path, process):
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


class PrivateBuses:
    """The desktop's system bus and, unless `session_bus` is false, its session bus (without
    it, the session bus address names a socket that does not exist, as on a machine where the
    session bus cannot be reached). The session bus starts the services of its own folder
    (`session_services`) on demand, and with `standard_session_services` also those this
    machine installs (xfconfd for a real Xfce session, say)."""

    def __init__(self, processes, session_bus=True, standard_session_services=False):
        self.processes = processes
        self.want_session_bus = session_bus
        self.standard_session_services = standard_session_services
        self.session_services = None  # the session bus's own .service folder
        self.system_bus_address = None
        self.session_bus_address = None
        self.system_monitor = None  # BusMonitor of each private bus
        self.session_monitor = None

    def start(self):
        """Starts the buses and their monitors; the environment names them from now on."""
        env = self.processes.env
        self.system_bus_address = self._start_bus("system")
        # Before the session bus starts: the services it starts on demand (Plasma's
        # plasma-shutdown, say) must find our system bus, never fall back to the machine's.
        env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus_address
        if self.want_session_bus:
            self.session_bus_address = self._start_bus("session")
        else:
            self.session_bus_address = "unix:path=" + os.path.join(self.processes.folder,
                                                                   "no-bus")
        env["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus_address
        self.system_monitor = self._start_monitor("system", self.system_bus_address)
        if self.want_session_bus:
            self.session_monitor = self._start_monitor("session", self.session_bus_address)

    def require_session_bus(self):
        if not self.want_session_bus:
            raise HarnessError("this desktop has no session bus")

    def end_peers(self):
        """Ends every process on our buses that we did not start ourselves: services the bus
        started on demand, helpers of a session manager."""
        ours = self.processes.pids() | {os.getpid()}
        for address in (self.system_bus_address, self.session_bus_address):
            if not address or not os.path.exists(address[len("unix:path="):]):
                continue
            asked = boot_ticks()
            try:
                pids = set(bus_peer_pids(address).values()) - ours
            except dbus.exceptions.DBusException:
                continue
            for pid in pids:
                end_pid(pid, known_since=asked)

    def _start_bus(self, kind):
        socket = os.path.join(self.processes.folder, f"{kind}-bus")
        config = self.processes.new_path(f"{kind}-bus.conf")
        services = ""
        if kind == "session":
            self.session_services = os.path.join(self.processes.folder, "session-services")
            os.mkdir(self.session_services)
            services = f"<servicedir>{self.session_services}</servicedir>"
            if self.standard_session_services:
                services += "<standard_session_servicedirs/>"
        with open(config, "w", encoding="utf-8") as out:
            out.write(bus_config(socket, services))
        # The daemon's warnings (it cannot raise its file limit as root in a container, ...)
        # go to a file of the test's own.
        daemon_log = open(self.processes.new_path(f"{kind}-bus.log"), "wb")
        try:
            _, address = self.processes.spawn_announcing(
                lambda fd: ["dbus-daemon", "--nofork", "--nopidfile", f"--config-file={config}",
                            f"--print-address={fd}"],
                f"the private {kind} bus", stdout=subprocess.DEVNULL, stderr=daemon_log)
        finally:
            daemon_log.close()
        if not address.startswith("unix:path=" + socket):
            raise HarnessError(f"the private {kind} bus listens at {address!r}")
        # Our own address: the daemon adds a guid that nobody needs.
        return "unix:path=" + socket

    def _start_monitor(self, kind, address):
        output_path = self.processes.new_path(f"{kind}-bus.monitor")
        with open(output_path, "wb") as out:
            process = self.processes.spawn(
                ["dbus-monitor", "--address", address, "--monitor", "type='method_call'"],
                stdout=out, stderr=subprocess.DEVNULL)
        monitor = BusMonitor(address, output_path, process)
        monitor.wait_until_watching()
        return monitor


def _unix_process_id(connection, name):
    return int(connection.call_blocking(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", "s", (name,)))


def bus_peer_pids(address):
    """{unique name: process id} of every connection on one of our buses."""
    connection = dbus.bus.BusConnection(address)
    try:
        peers = {}
        for name in connection.list_names():
            if not name.startswith(":") or name == connection.get_unique_name():
                continue
            try:
                peers[str(name)] = _unix_process_id(connection, name)
            except dbus.exceptions.DBusException:
                pass  # gone meanwhile
        return peers
    finally:
        connection.close()


def end_bus_name_owner(address, name):
    """Ends the process that owns `name` on one of our buses, if one does, by its id."""
    connection = dbus.bus.BusConnection(address)
    asked = boot_ticks()
    try:
        pid = _unix_process_id(connection, name)
    except dbus.exceptions.DBusException:
        return  # not running
    finally:
        connection.close()
    end_pid(pid, known_since=asked)
