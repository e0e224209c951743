"""The harness as a program, as scripts/run.sh and scripts/bench.sh use it: a command runs inside
a private desktop, never on this machine's own display or buses, and everything started for it
ends with it. And ending by process id where desktops run side by side (the repeated real
sessions): each desktop gets the exit status of what it started, and an id learnt earlier that
has gone to a later process since is not signalled.

    /usr/bin/python3 tests/e2e/test_private_desktop.py
"""

import json
import os
import signal
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from duskell_e2e import PYTHON, Desktop, main, wait_for  # noqa: E402
from private_processes import boot_ticks, end_pid, signal_pid, stat_state  # noqa: E402
from real_session import end_marked  # noqa: E402

HARNESS = os.path.join(HERE, "duskell_e2e.py")

# Runs inside: reports its environment and how many colours the screen shows, then exits 7.
INSIDE = r"""
import json, os, subprocess, sys
screen = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                        stdout=subprocess.PIPE, check=True).stdout
colours = {screen[i:i + 3] for i in range(0, len(screen), 3)}
names = ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS",
         "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM", "SESSION_MANAGER")
print(json.dumps({"env": {n: os.environ.get(n) for n in names}, "pixels": len(screen) // 3,
                  "colours": len(colours)}))
sys.exit(7)
"""


class PrivateDesktopCommandTest(unittest.TestCase):
    def run_inside(self, *options):
        # What a user's desktop session would hand down: none of it may reach the command.
        env = dict(os.environ, DISPLAY=":4242", WAYLAND_DISPLAY="wayland-0",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/1000/bus",
                   DBUS_SYSTEM_BUS_ADDRESS="unix:path=/run/dbus/system_bus_socket",
                   SESSION_MANAGER="local/host:@/tmp/.ICE-unix/1")
        done = subprocess.run([PYTHON, HARNESS, "run", *options, "--", PYTHON, "-c", INSIDE],
                              env=env, stdout=subprocess.PIPE, timeout=120, check=False)
        return done.returncode, json.loads(done.stdout)

    def test_command_runs_on_private_display_and_buses_and_all_ends_with_it(self):
        status, seen = self.run_inside("--size", "320x200")
        self.assertEqual(status, 7)  # the command's own status
        env = seen["env"]
        self.assertRegex(env["DISPLAY"], r"^:\d+$")
        self.assertNotEqual(env["DISPLAY"], ":4242")
        self.assertIsNone(env["WAYLAND_DISPLAY"])
        self.assertIsNone(env["SESSION_MANAGER"])
        self.assertEqual(env["QT_QPA_PLATFORM"], "xcb")
        folder = os.path.dirname(env["XDG_RUNTIME_DIR"])
        for name in ("DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"):
            self.assertTrue(env[name].startswith("unix:path=" + folder + os.sep), env[name])
        self.assertEqual(seen["pixels"], 320 * 200)
        self.assertFalse(os.path.exists(folder), "the private desktop's folder outlived it")

    def test_painted_desktop_is_there_before_the_command_starts(self):
        status, seen = self.run_inside("--size", "400x240", "--paint-desktop")
        self.assertEqual(status, 7)
        self.assertEqual(seen["pixels"], 400 * 240)
        self.assertGreater(seen["colours"], 100)  # a gradient, panels and text, not a blank

    def test_ended_early_it_ends_the_command_and_the_desktop(self):
        harness = subprocess.Popen(
            [PYTHON, HARNESS, "run", "--size", "320x200", "--", "sh", "-c",
             'echo "$$ $XDG_RUNTIME_DIR"; exec sleep 60'], stdout=subprocess.PIPE)
        try:
            pid, runtime = harness.stdout.readline().decode().split()
            harness.terminate()
            self.assertEqual(harness.wait(30), 128 + 15)  # SIGTERM
        finally:
            if harness.poll() is None:
                harness.kill()
                harness.wait()
            harness.stdout.close()
        self.assertFalse(os.path.exists(f"/proc/{pid}"), "the command outlived the harness")
        self.assertFalse(os.path.exists(os.path.dirname(runtime)))

    def test_refuses_to_run_without_a_command(self):
        done = subprocess.run([PYTHON, HARNESS, "run", "--size", "320x200"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                              check=False)
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"no COMMAND", done.stderr)


class EndingByIdTest(unittest.TestCase):
    def test_a_desktop_gets_the_status_of_its_process_whatever_another_ends(self):
        with Desktop(display=False) as ours, Desktop(display=False) as other:
            process = ours.processes.spawn(["sh", "-c", "exit 3"])
            wait_for(lambda: stat_state(f"/proc/{process.pid}/stat") == "Z", 30,
                     "the process to end")
            # The other desktop's session ends: it collects what ended below this process.
            end_marked(other, os.path.join(other.folder, "a-session"))
            self.assertEqual(process.wait(10), 3)

    def test_an_id_learnt_before_its_process_started_is_not_signalled(self):
        learnt = boot_ticks()
        while boot_ticks() == learnt:  # start times count in ticks: the next one, surely later
            time.sleep(0.001)
        with Desktop(display=False) as desktop:
            later = desktop.processes.spawn(["sleep", "60"])
            self.assertFalse(signal_pid(later.pid, signal.SIGTERM, learnt))
            end_pid(later.pid, known_since=learnt)
            self.assertIsNone(later.poll(), "a process that got the id later was ended")
            end_pid(later.pid, known_since=boot_ticks())
            self.assertEqual(later.wait(10), -signal.SIGTERM)


if __name__ == "__main__":
    main()
