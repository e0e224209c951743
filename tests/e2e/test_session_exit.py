"""The session exit of the platform library, without a window: which desktop service is asked,
with which method and arguments, and what a refusal or a missing service leads to.

Each test runs the small driver (session_exit_driver.cpp), which calls
makeSessionExit(dryRun)->request(mode), against private buses with stand-in services.

    /usr/bin/python3 tests/e2e/test_session_exit.py --driver PATH
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import (  # noqa: E402
    OPTIONS, Desktop, HarnessError, main, read_line, required_path, send_line,
)
from session_requests import (  # noqa: E402
    GNOME_LOGOUT, LOG_OFF, NO_SESSION_MANAGER_LINE, RESTART, SHUT_DOWN, VERB, as_seen,
    exit_requests, kde, logind, xfce,
)

# Which session managers run, and the one request each exit mode must lead to there (None: no
# request at all, the log off fails).
CHOICES = [
    ((), {LOG_OFF: None, SHUT_DOWN: logind("PowerOff"), RESTART: logind("Reboot")}),
    # GNOME's own shutdown and reboot requests open a dialog: logind does those.
    (("gnome",), {LOG_OFF: GNOME_LOGOUT, SHUT_DOWN: logind("PowerOff"),
                  RESTART: logind("Reboot")}),
    (("kde",), {LOG_OFF: kde("logout"), SHUT_DOWN: kde("logoutAndShutdown"),
                RESTART: kde("logoutAndReboot")}),
    (("xfce",), {LOG_OFF: xfce("Logout"), SHUT_DOWN: xfce("Shutdown"),
                 RESTART: xfce("Restart")}),
    # The order among several: GNOME first for log off, then KDE Plasma, then Xfce.
    (("gnome", "kde", "xfce"), {LOG_OFF: GNOME_LOGOUT, SHUT_DOWN: kde("logoutAndShutdown"),
                                RESTART: kde("logoutAndReboot")}),
    (("kde", "xfce"), {LOG_OFF: kde("logout")}),
    (("gnome", "xfce"), {LOG_OFF: GNOME_LOGOUT, SHUT_DOWN: xfce("Shutdown"),
                         RESTART: xfce("Restart")}),
]


class SessionExitTest(unittest.TestCase):
    def setUp(self):
        self.driver = required_path(OPTIONS.driver, "the session exit driver", "--driver")

    def request(self, desktop, mode, dry_run=False):
        args = [self.driver] + (["--dry-run"] if dry_run else []) + [str(mode)]
        return desktop.run(args)

    def assert_one_stderr_line(self, result, line):
        self.assertEqual(result.stderr.splitlines(), [line], "standard error")

    def test_each_desktop_gets_its_own_request_and_dry_run_names_it(self):
        for managers, expected in CHOICES:
            with Desktop(display=False) as desktop:
                desktop.start_logind()
                for name in managers:
                    desktop.start_session_manager(name)
                for mode, request in expected.items():
                    with self.subTest(session_managers=managers, mode=mode):
                        before = exit_requests(desktop)
                        preview = self.request(desktop, mode, dry_run=True)
                        self.assertEqual(preview.returncode, 0, preview.stderr)
                        if request is None:
                            line = (f"duskell: dry run: would not {VERB[mode]}: "
                                    "no desktop session manager on the session bus")
                        else:
                            line = (f"duskell: dry run: would {VERB[mode]} through "
                                    f"{request.who}: {request.description}")
                        self.assertEqual(preview.stdout, line + "\n")
                        self.assertEqual(preview.stderr, "")
                        self.assertEqual(exit_requests(desktop), before,
                                         "the dry run asked for something")

                        result = self.request(desktop, mode)
                        made = exit_requests(desktop)[len(before):]
                        if request is None:
                            self.assertEqual(result.returncode, 1)
                            self.assert_one_stderr_line(result, NO_SESSION_MANAGER_LINE)
                            self.assertEqual(made, [])
                            continue
                        self.assertEqual(result.returncode, 0, result.stderr)
                        self.assertEqual(result.stdout, "")
                        self.assertEqual(result.stderr, "")
                        self.assertEqual(made, [as_seen(request)])
                        stand_in = next(s for s in desktop.stand_ins()
                                        if s.name == request.service)
                        self.assertEqual([(c.method, tuple(c.args)) for c in
                                          stand_in.exit_calls()][-1:],
                                         [(request.member, request.logged_args)])

    def test_a_refusal_is_final_and_reported_on_one_line(self):
        # (session manager, exit mode, the refusing service's request, its D-Bus error, label)
        cases = [
            ("kde", SHUT_DOWN, kde("logoutAndShutdown"), "org.freedesktop.DBus.Error.Failed",
             "refused"),
            ("xfce", RESTART, xfce("Restart"), "org.freedesktop.DBus.Error.AccessDenied",
             "not authorised"),
            ("gnome", LOG_OFF, GNOME_LOGOUT, "org.freedesktop.PolicyKit1.Error.NotAuthorized",
             "not authorised"),
            (None, SHUT_DOWN, logind("PowerOff"),
             "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", "not authorised"),
            (None, RESTART, logind("Reboot"), "org.freedesktop.login1.OperationInProgress",
             "refused"),
        ]
        signatures = {"Logout": "u", "Restart": "b", "PowerOff": "b", "Reboot": "b"}
        for manager, mode, request, error, label in cases:
            with self.subTest(refusing=request.description), Desktop(display=False) as desktop:
                logind_stand_in = desktop.start_logind()
                refusing = (desktop.start_session_manager(manager) if manager
                            else logind_stand_in)
                refusing.refuse(request.member, signatures.get(request.member, ""), error,
                                "the stand-in says no")
                result = self.request(desktop, mode)
                self.assertEqual(result.returncode, 1)
                self.assert_one_stderr_line(
                    result,
                    f"duskell: could not ask {request.who} to {VERB[mode]} "
                    f"({request.description}): {label}: the stand-in says no ({error})")
                # Asked once, and nobody else after the refusal: no fall-through to logind.
                self.assertEqual(exit_requests(desktop), [as_seen(request)])

    def test_a_missing_logind_is_no_such_service(self):
        with Desktop(display=False) as desktop:
            result = self.request(desktop, SHUT_DOWN)
            self.assertEqual(result.returncode, 1)
            lines = result.stderr.splitlines()
            self.assertEqual(len(lines), 1, result.stderr)
            self.assertTrue(lines[0].startswith(
                "duskell: could not ask systemd-logind to shut down "
                "(org.freedesktop.login1.Manager.PowerOff(interactive=false)): no such service: "),
                lines[0])
            self.assertIn("org.freedesktop.DBus.Error.ServiceUnknown", lines[0])

    def test_log_off_without_session_manager_never_touches_logind(self):
        with Desktop(display=False) as desktop:
            logind_stand_in = desktop.start_logind()
            result = self.request(desktop, LOG_OFF)
            self.assertEqual(result.returncode, 1)
            self.assert_one_stderr_line(result, NO_SESSION_MANAGER_LINE)
            self.assertEqual(logind_stand_in.calls(), [], "logind was called")
            self.assertEqual(desktop.system_monitor.calls(
                interface="org.freedesktop.login1.Manager"), [])

    def test_an_unreachable_session_bus_counts_as_no_session_manager(self):
        with Desktop(display=False, session_bus=False) as desktop:
            desktop.start_logind()
            preview = self.request(desktop, RESTART, dry_run=True)
            self.assertEqual(preview.stdout, "duskell: dry run: would restart through "
                             "systemd-logind: org.freedesktop.login1.Manager.Reboot"
                             "(interactive=false)\n")
            result = self.request(desktop, SHUT_DOWN)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(exit_requests(desktop), [as_seen(logind("PowerOff"))])
            result = self.request(desktop, LOG_OFF)
            self.assertEqual(result.returncode, 1)
            self.assert_one_stderr_line(result, NO_SESSION_MANAGER_LINE)

    def test_each_request_looks_again_at_which_services_run(self):
        with Desktop(display=False) as desktop:
            desktop.start_logind()
            driver = desktop.start([self.driver, "-"])
            send_line(driver, str(SHUT_DOWN))
            self.assertEqual(read_line(driver.stdout), "answer: true")
            kde_stand_in = desktop.start_session_manager("kde")
            send_line(driver, str(SHUT_DOWN))
            self.assertEqual(read_line(driver.stdout), "answer: true")
            send_line(driver, str(LOG_OFF))
            self.assertEqual(read_line(driver.stdout), "answer: true")
            kde_stand_in.stop()
            send_line(driver, str(LOG_OFF))
            self.assertEqual(read_line(driver.stdout), "answer: false")
            self.assertEqual(read_line(driver.stderr), NO_SESSION_MANAGER_LINE)
            self.assertEqual(exit_requests(desktop), [
                as_seen(logind("PowerOff")), as_seen(kde("logoutAndShutdown")),
                as_seen(kde("logout"))])

    def test_an_exit_mode_outside_the_three_asks_nobody(self):
        with Desktop(display=False) as desktop:
            desktop.start_logind()
            desktop.start_session_manager("kde")
            for dry_run in (False, True):
                with self.subTest(dry_run=dry_run):
                    result = self.request(desktop, 3, dry_run=dry_run)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn("exit mode 3 is none of 0 (log off), 1 (shut down) and 2 "
                                  "(restart)", result.stdout + result.stderr)
            self.assertEqual(exit_requests(desktop), [])


    def test_the_harness_refuses_to_start_anything_on_a_foreign_bus(self):
        # The safety belt that keeps these tests from powering off the machine they run on.
        foreign = {
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/run/dbus/system_bus_socket",
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=/run/user/0/bus",
        }
        for variable, address in foreign.items():
            with self.subTest(variable=variable), Desktop(display=False) as desktop:
                desktop.env[variable] = address
                with self.assertRaises(HarnessError):
                    self.request(desktop, SHUT_DOWN)
                with self.assertRaises(HarnessError):
                    desktop.start_logind()


if __name__ == "__main__":
    main()
