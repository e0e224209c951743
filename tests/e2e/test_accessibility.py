"""What a screen reader hears of the farewell, on a private accessibility bus: at-spi2-core's
bus launcher on the private session bus, a screen reader's switch on (ScreenReaderEnabled,
as Orca sets it), and a reader through pyatspi. At the end of the message the window's
accessible tree holds the whole message; after a refused shut down (logind's stand-in with a
"block" held) it holds the note, which came as an alert.

    /usr/bin/python3 tests/e2e/test_accessibility.py --exe PATH
"""

import json
import os
import signal
import subprocess
import sys
import unittest

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import OPTIONS, TICK, Desktop, main, required_path, wait_for  # noqa: E402
from private_processes import boot_ticks, signal_pid  # noqa: E402
from real_session import hold_logind_block  # noqa: E402
from session_requests import exit_requests  # noqa: E402

READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_reader.py")
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
A11Y = ("org.a11y.Bus", "/org/a11y/bus")
MESSAGE = "Bye"
HOLDER = 'apt ("Upgrading packages")'


def children_of(pid):
    """The ids of the processes whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", encoding="utf-8") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def descendants_of(pid):
    found = []
    for child in children_of(pid):
        found += [child] + descendants_of(child)
    return found


class AccessibilityTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def start_accessibility_bus(self, desktop):
        """The launcher on the private session bus, a screen reader's switch on; answers the
        accessibility bus's address. Its helpers (the bus, the registry) are ended by their
        ids when the test is over."""
        # Its switches live in GSettings: kept in memory, never in this machine's dconf.
        launcher = desktop.processes.spawn(["/usr/bin/env", "GSETTINGS_BACKEND=memory",
                                            LAUNCHER, "--launch-immediately"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        session = dbus.bus.BusConnection(desktop.session_bus_address)
        self.addCleanup(session.close)
        wait_for(lambda: session.name_has_owner(A11Y[0]), 20, "the accessibility bus launcher")
        bus = session.get_object(*A11Y)
        bus.Set("org.a11y.Status", "ScreenReaderEnabled", dbus.Boolean(True, variant_level=1),
                dbus_interface="org.freedesktop.DBus.Properties")
        self.assertTrue(bus.Get("org.a11y.Status", "ScreenReaderEnabled",
                                dbus_interface="org.freedesktop.DBus.Properties"))
        address = str(bus.GetAddress(dbus_interface="org.a11y.Bus"))
        # Our own: a socket inside the test's folder, nothing of this machine's.
        self.assertTrue(address.startswith("unix:path=" + desktop.processes.folder + os.sep)
                        and ";" not in address, address)

        # The launcher's helpers, known now while it runs: whatever of them outlives it is
        # ended by its id after the desktop.
        wait_for(lambda: descendants_of(launcher.pid), 20, "the accessibility bus")
        listed = boot_ticks()
        helpers = descendants_of(launcher.pid)

        def end_helpers():
            # Long after the listing: an id whose helper has gone may be another's by now.
            for pid in helpers:
                signal_pid(pid, signal.SIGTERM, listed)
        self.addCleanup(end_helpers)
        return address

    def reader(self, desktop, address, what):
        return desktop.processes.spawn(
            ["/usr/bin/env", "-u", "NO_AT_BRIDGE", f"AT_SPI_BUS_ADDRESS={address}",
             "/usr/bin/python3", READER, what],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_the_reader_finds_the_whole_message_and_the_note_as_an_alert(self):
        with Desktop(800, 600) as desktop:
            desktop.start_logind()
            blocker = hold_logind_block(desktop, "apt", "Upgrading packages")
            self.addCleanup(os.close, blocker)
            address = self.start_accessibility_bus(desktop)

            listener = self.reader(desktop, address, "listen")
            self.assertEqual(listener.stdout.readline().strip(), "listening",
                             listener.stderr.read() if listener.poll() is not None else "")
            events_path = desktop.processes.new_path("a11y-events.txt")
            # What it hears goes to a file as it comes, so that the pipe never fills up.
            with open(events_path, "w", encoding="utf-8") as events_file:
                desktop.processes.spawn(["cat"], stdin=listener.stdout, stdout=events_file)

            for name in ("LC_ALL", "LC_MESSAGES"):
                desktop.env.pop(name, None)
            desktop.env["LANG"] = "C.UTF-8"
            program = desktop.prepare_program(self.exe, ini=b"MESS0=" + MESSAGE.encode() + b"\r\n")
            run = desktop.run_program(program, ["0"])
            wait_for(lambda: "could not shut down" in run.stderr(), 40 * TICK + 30,
                     "the refusal on standard error")

            def heard():
                with open(events_path, encoding="utf-8") as events_file:
                    return [json.loads(line) for line in events_file if line.startswith("[")]

            # The reader hears the note appear: an alert shown.
            wait_for(lambda: any(event[:2] == ["object:state-changed:showing", "alert"]
                                 for event in heard()), 30, "the alert")
            self.assertTrue(run.alive(), run.stderr())
            self.assertEqual(exit_requests(desktop), [])

            dump = self.reader(desktop, address, "tree")
            out, err = dump.communicate(timeout=60)
            nodes = [json.loads(line) for line in out.splitlines()]
            names = [(role, name, showing) for _, role, name, showing in nodes]
            self.assertIn(("application", "duskell"), [(role, name) for role, name, _ in names],
                          f"{err}\n{out}\n{run.stderr()}")
            # The whole message, readable as text.
            self.assertTrue(any(name == MESSAGE for _, name, _ in names), out)
            # The note: an alert that shows, naming the holder and what to do.
            alerts = [(name, showing) for role, name, showing in names if role == "alert"]
            self.assertEqual(len(alerts), 1, out)
            note, showing = alerts[0]
            self.assertTrue(showing, out)
            self.assertEqual(note.splitlines()[0], "Shut down was held back")
            self.assertIn(HOLDER, note.splitlines())
            self.assertIn("Ctrl+Z closes Duskell", note)

            events = heard()
            # The message's letters as they came, and the alert shown with the whole note.
            self.assertIn(["object:property-change:accessible-name", MESSAGE],
                          [[kind, name] for kind, _, name, _ in events], events)
            self.assertIn(["object:state-changed:showing", "alert", note, 1], events, events)

            desktop.key("ctrl+z", desktop.wait_for_window("Duskell"))
            self.assertEqual(run.wait(15), 0, run.stderr())


if __name__ == "__main__":
    main()
