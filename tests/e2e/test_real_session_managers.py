"""The session exit against the real session managers Debian ships: xfce4-session and
gnome-session, each in a session of the test's own on Xvfb, with private buses and logind's
stand-in underneath (see real_session.py).

- Log off ends the real session and logind gets nothing.
- Shut down and restart end the real session, and logind gets the request from the session
  manager itself, never from us. (Both use logind only where /run/systemd/seats exists;
  elsewhere Xfce answers that it cannot shut down, and the program does not ask.)
- With an application holding a logout inhibitor, nothing reaches logind and the line on
  standard error names the application and its reason.

- lxqt-session, mate-session, cinnamon-session and Plasma's ksmserver (plasma-shutdown started
  by the bus): the same table, and who asked logind (the session manager, or for Plasma its
  plasma-shutdown). A program holding logind's "block" inhibitor of shutdown: nothing is asked,
  nothing reaches logind, the session goes on, and a log off still ends it. An application that
  cancels the end of the session (over XSMP, as a user who picks Cancel): the session is kept.
- MATE and Cinnamon set no name new to their environment while their other threads run.
- The real program in MATE and Cinnamon sessions, with the session's SESSION_MANAGER: it never
  registers with the session manager, so MATE never waits for it, and it ends with status 0
  however quickly the session manager goes.

    /usr/bin/python3 tests/e2e/test_real_session_managers.py --driver PATH --xsmp-client PATH \
        --exe PATH
"""

import os
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import dbus  # noqa: E402
import dbus.bus  # noqa: E402

from duskell_e2e import (  # noqa: E402
    OPTIONS, BusMonitor, Desktop, main, read_line, required_path, wait_for,
)
from real_session import (  # noqa: E402
    RealSession, have, hold_logind_block, machine_has_logind_seats, record_logind_callers,
)
from session_requests import (  # noqa: E402
    LOG_OFF, RESTART, SHUT_DOWN, VERB, exit_requests, gnome, held_back_line, kde, lxqt,
    seen_requests, xfce,
)

LOGIND_MANAGER = "org.freedesktop.login1.Manager"

# The real session manager, the action, our one call to it, and what it asks logind for
# (None: nothing). Both ask interactively: they may show the user a PolicyKit prompt.
CASES = {
    "xfce": [(LOG_OFF, xfce("Logout"), None),
             (SHUT_DOWN, xfce("Shutdown"), ("PowerOff", ["boolean true"])),
             (RESTART, xfce("Restart"), ("Reboot", ["boolean true"]))],
    "gnome": [(LOG_OFF, gnome("Logout"), None),
              (SHUT_DOWN, gnome("Shutdown"), ("PowerOff", ["boolean true"])),
              (RESTART, gnome("Reboot"), ("Reboot", ["boolean true"]))],
}

# The other four, each asking logind interactively (MATE twice, Cinnamon up to four times, the
# same request each time), and the program that asks it: the session manager itself, or for
# Plasma its plasma-shutdown.
MATE, CINNAMON = "the MATE session manager", "the Cinnamon session manager"
MORE_CASES = {
    "lxqt": [(LOG_OFF, lxqt("logout"), None),
             (SHUT_DOWN, lxqt("powerOff"), "PowerOff"),
             (RESTART, lxqt("reboot"), "Reboot")],
    "mate": [(LOG_OFF, gnome("Logout", MATE), None),
             (SHUT_DOWN, gnome("RequestShutdown", MATE), "PowerOff"),
             (RESTART, gnome("RequestReboot", MATE), "Reboot")],
    "cinnamon": [(LOG_OFF, gnome("Logout", CINNAMON), None),
                 (SHUT_DOWN, gnome("RequestShutdown", CINNAMON), "PowerOff"),
                 (RESTART, gnome("RequestReboot", CINNAMON), "Reboot")],
    "kde": [(LOG_OFF, kde("logout"), None),
            (SHUT_DOWN, kde("logoutAndShutdown"), "PowerOff"),
            (RESTART, kde("logoutAndReboot"), "Reboot")],
}
LOGIND_ASKER = {"kde": "plasma-shutdown"}  # by program name; the others by process id

BLOCKER = ("apt", "Upgrading packages")  # who holds logind's block inhibitor, and why


def hold_back_with_a_block(test, desktop, session, driver):
    """A program holds logind's block inhibitor of shutdown: shut down and restart are not
    asked for, the line names it, the session goes on and nothing reaches logind. Answers the
    inhibitor's descriptor, still held: close it once the log off that follows is through."""
    before = len(exit_requests(desktop))
    blocker = hold_logind_block(desktop, *BLOCKER)
    try:
        for action in (SHUT_DOWN, RESTART):
            process = desktop.start([driver, action])
            test.assertEqual(read_line(process.stdout), "answer: refused")
            test.assertEqual(read_line(process.stderr), held_back_line(
                VERB[action], "systemd-logind", ['apt ("Upgrading packages")']))
            test.assertEqual(process.wait(10), 1)
        test.assertTrue(session.running(), "the session ended")
        test.assertEqual(exit_requests(desktop)[before:], [], "something was asked to end")
    except BaseException:
        os.close(blocker)
        raise
    return blocker


class RealSessionManagerTest(unittest.TestCase):
    def setUp(self):
        self.driver = required_path(OPTIONS.driver, "the session exit driver", "--driver")

    def logind_requests(self, desktop):
        """The exit requests logind got, as (member, sender, args), oldest first."""
        return [(c.member, c.sender, c.args)
                for c in desktop.system_monitor.calls(interface=LOGIND_MANAGER)
                if c.member in ("PowerOff", "Reboot", "PowerOffWithFlags", "RebootWithFlags",
                                "TerminateSession", "TerminateUser", "KillSession",
                                "KillUser")]

    def check_each_action(self, kind):
        if not have(kind):
            self.skipTest(f"the real {kind} session manager is not installed")
        with Desktop(standard_session_services=True) as desktop:
            desktop.start_logind()
            for action, call, logind_request in CASES[kind]:
                with self.subTest(session_manager=kind, action=action), \
                        RealSession(desktop, kind) as session:
                    blocker = None
                    if action == LOG_OFF:
                        # Held back by logind's block inhibitor; the log off still goes through.
                        blocker = hold_back_with_a_block(self, desktop, session, self.driver)
                    before_bus = exit_requests(desktop)
                    before_logind = self.logind_requests(desktop)
                    driver = desktop.start([self.driver, action])
                    if kind == "xfce" and logind_request and not machine_has_logind_seats():
                        # Without logind Xfce cannot power off here and says so: we do not
                        # ask, and the session goes on.
                        verb = VERB[action]
                        method = "CanShutdown" if action == SHUT_DOWN else "CanRestart"
                        self.assertEqual(read_line(driver.stdout), "answer: refused")
                        self.assertEqual(read_line(driver.stderr), (
                            f"duskell: could not {verb}: the Xfce session manager answers that "
                            f"it cannot {verb} now (org.xfce.Session.Manager.{method}() is "
                            "false); resume to try again later"))
                        self.assertTrue(session.running())
                        self.assertEqual(seen_requests(desktop, len(before_bus)), [])
                        continue
                    wait_for(session.ended, 60, f"the {kind} session to end", interval=0.2)
                    # Our one request went to the session manager, and nowhere else.
                    ours = [r for r in seen_requests(desktop, len(before_bus), 1)
                            if r[0] == "session"]
                    self.assertEqual(ours, [(call.bus, call.service, call.path, call.interface,
                                             call.member, call.args)])
                    if logind_request is None:
                        # The session manager leaves: nothing can come from it any more.
                        wait_for(lambda: session.process.poll() is not None, 30,
                                 f"the {kind} session manager to leave")
                        self.assertEqual(self.logind_requests(desktop)[len(before_logind):], [],
                                         "logind was asked to end something")
                    elif machine_has_logind_seats():
                        # It asks logind once its end of session is through.
                        asked = wait_for(
                            lambda: self.logind_requests(desktop)[len(before_logind):], 30,
                            "the request to logind")
                        member, args = logind_request
                        self.assertEqual([(m, a) for m, _, a in asked], [(member, args)])
                        self.assertIn(asked[0][1], session.system_names,
                                      "logind was asked by someone else than the session "
                                      "manager")
                        self.assertEqual(session.forbidden_calls(), [])
                    else:
                        # Without /run/systemd/seats the session managers do not use logind
                        # at all (they try ConsoleKit, then pkexec, which the session's PATH
                        # turns into a harmless failure); nothing to check on logind's side.
                        print(f"note: no /run/systemd/seats here: {kind} does not ask logind",
                              file=sys.stderr)
                    # A session manager that answered said yes; none said no.
                    if driver.poll() is not None:
                        self.assertEqual(driver.returncode, 0, driver.stderr.read())
                    if blocker is not None:
                        os.close(blocker)

    def test_xfce4_session_ends_the_session_and_asks_logind_itself(self):
        self.check_each_action("xfce")

    def test_gnome_session_ends_the_session_and_asks_logind_itself(self):
        self.check_each_action("gnome")

    def test_an_application_with_unsaved_work_holds_gnome_session_back(self):
        if not have("gnome"):
            self.skipTest("the real gnome session manager is not installed")
        with Desktop(standard_session_services=True) as desktop:
            desktop.start_logind()
            with RealSession(desktop, "gnome") as session:
                session.inhibit_logout("org.example.Writer", "Unsaved chapter 3")
                for action in (SHUT_DOWN, RESTART, LOG_OFF):
                    with self.subTest(action=action):
                        driver = desktop.start([self.driver, action])
                        self.assertEqual(read_line(driver.stdout), "answer: refused")
                        self.assertEqual(read_line(driver.stderr), held_back_line(
                            VERB[action], "the GNOME session manager",
                            ['org.example.Writer ("Unsaved chapter 3")']))
                        self.assertEqual(driver.wait(10), 1)
                self.assertTrue(session.running(), "the session ended")
                self.assertEqual(self.logind_requests(desktop), [])
                self.assertEqual([r for r in exit_requests(desktop) if r[0] == "session"], [])


class MoreRealSessionManagersTest(unittest.TestCase):
    """lxqt-session, mate-session, cinnamon-session and Plasma's ksmserver."""

    def setUp(self):
        self.driver = required_path(OPTIONS.driver, "the session exit driver", "--driver")
        self.client = required_path(OPTIONS.xsmp_client, "the XSMP client", "--xsmp-client")

    def session(self, desktop, kind):
        return RealSession(desktop, kind, self.client)

    def request(self, desktop, action):
        """One request through the driver; answers it running (an answer may never come)."""
        return desktop.start([self.driver, action])

    def assert_kept(self, desktop, session, before, callers):
        self.assertTrue(session.running(), "the session ended")
        self.assertEqual([r for r in exit_requests(desktop)[before:] if r[0] == "system"], [],
                         "something reached logind")
        self.assertEqual(callers(), [])

    def check(self, kind):
        if not have(kind):
            self.skipTest(f"the real {kind} session manager is not installed")
        with Desktop(standard_session_services=True) as desktop:
            desktop.start_logind()
            all_callers = record_logind_callers(desktop)
            for action, call, asked in MORE_CASES[kind]:
                with self.subTest(session_manager=kind, action=action), \
                        self.session(desktop, kind) as session:
                    since = len(all_callers())
                    callers = lambda: all_callers()[since:]  # noqa: E731
                    blocker = None
                    if action == LOG_OFF:
                        # Held back by logind's block inhibitor; the log off still goes through.
                        blocker = hold_back_with_a_block(self, desktop, session, self.driver)
                    try:
                        before = len(exit_requests(desktop))
                        driver = self.request(desktop, action)
                        wait_for(session.ended, 60, f"the {kind} session to end", interval=0.2)
                    finally:
                        if blocker is not None:
                            os.close(blocker)
                    ours = [r for r in seen_requests(desktop, before, 1) if r[0] == "session"]
                    self.assertEqual(ours, [(call.bus, call.service, call.path, call.interface,
                                             call.member, call.args)])
                    if asked is None:
                        wait_for(lambda: session.process.poll() is not None, 30,
                                 f"the {kind} session manager to leave")
                        self.assertEqual(callers(), [], "logind was asked to end something")
                    else:
                        got = wait_for(callers, 30, "the request to logind")
                        self.assertEqual({method for method, _, _, _ in got}, {asked})
                        for _, _, pid, program in got:
                            if kind in LOGIND_ASKER:
                                self.assertEqual(program, LOGIND_ASKER[kind])
                            else:
                                self.assertEqual(pid, session.process.pid,
                                                 f"logind was asked by {program}")
                        # Interactively, as their own power-off buttons do.
                        self.assertEqual(
                            {tuple(c.args) for c in desktop.system_monitor.calls(
                                member=asked, interface=LOGIND_MANAGER)}, {("boolean true",)})
                        self.assertEqual(session.forbidden_calls(), [])
                    if driver.poll() is not None:
                        self.assertEqual(driver.returncode, 0, driver.stderr.read())

    def test_an_application_that_cancels_keeps_the_session(self):
        # LXQt is no X session manager: its applications cannot object.
        for kind in ("mate", "cinnamon", "kde"):
            if not have(kind):
                continue
            with self.subTest(session_manager=kind), \
                    Desktop(standard_session_services=True) as desktop:
                desktop.start_logind()
                callers = record_logind_callers(desktop)
                with self.session(desktop, kind) as session:
                    application = session.start_application(cancel=True)
                    before = len(exit_requests(desktop))
                    driver = self.request(desktop, SHUT_DOWN)
                    wait_for(lambda: "shutdown-cancelled" in session.application_log(
                        application), 60, "the end of the session to be cancelled")
                    self.assertIn("cancelled", session.application_log(application))
                    self.assertEqual(len([r for r in seen_requests(desktop, before, 1)
                                          if r[0] == "session"]), 1)
                    self.assert_kept(desktop, session, before, callers)
                    # The request itself was taken: the program's window has closed, so that
                    # the application's question is in sight.
                    self.assertEqual(read_line(driver.stdout), "answer: accepted")
                    self.assertEqual(driver.wait(10), 0)

    def test_mate_and_cinnamon_add_no_name_to_their_environment_while_threads_run(self):
        # A name new to the environment, set while their other threads run, makes glibc move
        # the environment under those threads: cinnamon-session ended with SIGSEGV so, now and
        # then. Their sessions start with every name they set there already.
        watch = required_path(OPTIONS.env_watch, "the environment watch", "--env-watch")
        for kind in ("mate", "cinnamon"):
            if not have(kind):
                continue
            with self.subTest(session_manager=kind), \
                    Desktop(standard_session_services=True) as desktop:
                desktop.start_logind()
                with RealSession(desktop, kind, self.client, env_watch=watch) as session:
                    session.start_application()
                    changes = session.environment_changes()
                    self.assertEqual([name for how, name in changes if how == "added"], [],
                                     changes)
                    # The watch saw it set its XSMP address, as it always does.
                    self.assertIn(("changed", "SESSION_MANAGER"), changes)

    def test_lxqt_session(self):
        self.check("lxqt")

    def test_mate_session(self):
        self.check("mate")

    def test_cinnamon_session(self):
        self.check("cinnamon")

    def test_plasma_ksmserver_and_plasma_shutdown(self):
        self.check("kde")


# The program's settings for the runs below: a one-byte farewell for log off (3 s in all).
QUICK_LOG_OFF = b"MESS2=x\r\n"
# MATE's end-session phase waits at most this long for a client that does not answer.
MATE_PHASE_TIMEOUT = 30.0


class TheProgramInARealSessionTest(unittest.TestCase):
    """The real program, started with the session's SESSION_MANAGER as any program in a real
    session is, logging off again and again. Several sessions run side by side, each on a
    private desktop of its own, so that the repetitions cost little time."""

    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")
        self.client = required_path(OPTIONS.xsmp_client, "the XSMP client", "--xsmp-client")

    def log_off(self, desktop, program, kind, clients_added):
        """One log off with the program in a fresh session; answers (exit status, the seconds
        from the program's end to the session manager's, how many clients came to the session
        manager while the program ran)."""
        with RealSession(desktop, kind, self.client) as session:
            session.start_application()
            desktop.env["SESSION_MANAGER"] = session.xsmp_address()
            manager = session.bus_name()
            # Its clients so far (the stand-in, the application): their ClientAdded signals
            # may reach the bus after the program has started, from the manager's own thread
            # for the bus.
            known = set(session.clients())
            run = desktop.run_program(program, ["2"])
            status = run.wait(60)
            ended = time.monotonic()
            wait_for(lambda: session.process.poll() is not None, 90,
                     f"the {kind} session manager to leave")
            late = time.monotonic() - ended
            self.assertEqual(run.stderr(), "")
            return status, late, len(clients_added(manager) - known)

    @staticmethod
    def watch_clients_added(desktop):
        """Watches the ClientAdded signals of the session managers on the desktop's session
        bus (an XSMP connection among them). Answers a function that gives the clients (object
        paths) a session manager, by its unique name, announced: it waits until that one has
        left the bus, and the monitor has caught up with everything it sent."""
        output = desktop._path("client-signals.monitor")
        with open(output, "wb") as out:
            process = desktop._spawn(
                ["dbus-monitor", "--address", desktop.session_bus_address, "--monitor",
                 "type='signal',interface='org.gnome.SessionManager',member='ClientAdded'",
                 "type='method_call',interface='org.duskell.Probe'"],
                stdout=out, stderr=subprocess.DEVNULL)
        monitor = BusMonitor(desktop.session_bus_address, output, process)
        monitor.wait_until_watching()

        def added_by(manager):
            # The bus routes what a connection sent before it sees that connection go, and
            # delivers to the monitor in order: once our probe, sent after that, is written,
            # every signal of the manager's is too.
            probes = len(monitor.calls(member="Ping"))
            bus = dbus.bus.BusConnection(desktop.session_bus_address)
            try:
                wait_for(lambda: not bus.name_has_owner(manager), 30,
                         f"the session manager {manager} to leave the bus")
                try:
                    bus.call_blocking("org.duskell.MonitorProbe", "/", "org.duskell.Probe",
                                      "Ping", "", ())
                except dbus.exceptions.DBusException:
                    pass  # nobody owns the name: the daemon says so after the monitor saw it
                wait_for(lambda: len(monitor.calls(member="Ping")) > probes, 20,
                         "the monitor to catch up")
            finally:
                bus.close()
            with open(output, encoding="utf-8", errors="replace") as out:
                lines = out.read().splitlines()
            added = set()
            for line, following in zip(lines, lines[1:]):
                fields = dict(part.split("=", 1) for part in line.replace(";", " ").split()
                              if "=" in part)
                if (line.startswith("signal ") and fields.get("member") == "ClientAdded"
                        and fields.get("sender") == manager):
                    added.add(following.strip().removeprefix("object path ").strip('"'))
            return added
        return added_by

    def repeat(self, kind, times, side_by_side=4):
        if not have(kind):
            self.skipTest(f"the real {kind} session manager is not installed")
        results, failures = [], []

        def worker(count):
            try:
                with Desktop(standard_session_services=True) as desktop:
                    desktop.start_logind()
                    program = desktop.prepare_program(self.exe, ini=QUICK_LOG_OFF)
                    clients_added = self.watch_clients_added(desktop)
                    for _ in range(count):
                        results.append(self.log_off(desktop, program, kind, clients_added))
            except BaseException as failure:  # reported below, in the test's own thread
                failures.append(failure)

        shares = [times // side_by_side + (1 if i < times % side_by_side else 0)
                  for i in range(side_by_side)]
        threads = [threading.Thread(target=worker, args=(share,)) for share in shares if share]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if failures:
            raise failures[0]
        self.assertEqual(len(results), times)
        return results

    def test_mate_log_off_ten_times_none_late(self):
        results = self.repeat("mate", 10)
        # Never registered: no client came to the session manager while the program ran.
        self.assertEqual([added for _, _, added in results], [0] * 10)
        self.assertEqual([status for status, _, _ in results], [0] * 10)
        # A registered program that has gone is waited for until the phase times out.
        late = [round(seconds, 1) for _, seconds, _ in results
                if seconds >= MATE_PHASE_TIMEOUT * 2 / 3]
        self.assertEqual(late, [], "MATE waited for its phase timeout")

    def test_cinnamon_log_off_twenty_times_status_0(self):
        results = self.repeat("cinnamon", 20)
        self.assertEqual([status for status, _, _ in results], [0] * 20)
        self.assertEqual([added for _, _, added in results], [0] * 20)


if __name__ == "__main__":
    main()
