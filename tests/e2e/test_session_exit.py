"""The session exit of the platform library, without a window: which session manager is found,
which call it gets with which arguments, what is checked first, and what a refusal or a
missing service leads to.

Each test runs the small driver (session_exit_driver.cpp), which calls
makeSessionExit(dryRun)->request(action) and prints the answer, against private buses with
stand-ins built from the session managers' published interfaces.

    /usr/bin/python3 tests/e2e/test_session_exit.py --driver PATH
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import dbus  # noqa: E402

from duskell_e2e import (  # noqa: E402
    OPTIONS, Desktop, HarnessError, main, read_line, required_path, send_line,
)
from real_session import hold_logind_block  # noqa: E402
from session_requests import (  # noqa: E402
    LOG_OFF, NO_LOG_OFF, NO_SESSION_MANAGER_LINE, RESTART, SHUT_DOWN, VERB, as_seen, exit_requests,
    seen_requests,
    gnome, held_back, held_back_line, kde, logind, lxqt, xfce,
)

CINNAMON, MATE = "the Cinnamon session manager", "the MATE session manager"

# XDG_CURRENT_DESKTOP, the stand-in that runs, and the one call each action must lead to.
DESKTOPS = [
    ("KDE", "kde", {LOG_OFF: kde("logout"), SHUT_DOWN: kde("logoutAndShutdown"),
                    RESTART: kde("logoutAndReboot")}),
    ("ubuntu:GNOME", "gnome", {LOG_OFF: gnome("Logout"), SHUT_DOWN: gnome("Shutdown"),
                               RESTART: gnome("Reboot")}),
    ("Budgie:GNOME", "gnome", {SHUT_DOWN: gnome("Shutdown")}),
    ("X-Cinnamon", "cinnamon", {LOG_OFF: gnome("Logout", CINNAMON),
                                SHUT_DOWN: gnome("RequestShutdown", CINNAMON),
                                RESTART: gnome("RequestReboot", CINNAMON)}),
    ("MATE", "mate", {LOG_OFF: gnome("Logout", MATE), SHUT_DOWN: gnome("RequestShutdown", MATE),
                      RESTART: gnome("RequestReboot", MATE)}),
    ("XFCE", "xfce", {LOG_OFF: xfce("Logout"), SHUT_DOWN: xfce("Shutdown"),
                      RESTART: xfce("Restart")}),
    ("LXQt", "lxqt", {LOG_OFF: lxqt("logout"), SHUT_DOWN: lxqt("powerOff"),
                      RESTART: lxqt("reboot")}),
    # Without a hint the probe finds them all the same; Cinnamon and MATE look alike there.
    ("", "kde", {RESTART: kde("logoutAndReboot")}),
    ("", "gnome", {SHUT_DOWN: gnome("Shutdown")}),
    ("", "mate", {RESTART: gnome("RequestReboot", "the Cinnamon or MATE session manager")}),
    ("", "lxqt", {LOG_OFF: lxqt("logout")}),
    # A hint for a desktop that does not run is passed over.
    ("KDE:LXQt", "xfce", {SHUT_DOWN: xfce("Shutdown")}),
    ("", None, {SHUT_DOWN: logind("PowerOff"), RESTART: logind("Reboot"), LOG_OFF: None}),
]

# Several session managers at once: the first one XDG_CURRENT_DESKTOP names that runs wins;
# without a hint the probe order does (Plasma, Xfce, LXQt, then org.gnome.SessionManager).
ORDER = [
    ("XFCE:KDE", ("kde", "xfce"), xfce("Shutdown")),
    ("", ("kde", "xfce"), kde("logoutAndShutdown")),
    ("", ("gnome", "lxqt"), lxqt("powerOff")),
    ("GNOME", ("gnome", "lxqt"), gnome("Shutdown")),
]


class SessionExitTest(unittest.TestCase):
    def setUp(self):
        self.driver = required_path(OPTIONS.driver, "the session exit driver", "--driver")

    def request(self, desktop, action, dry_run=False):
        args = [self.driver] + (["--dry-run"] if dry_run else []) + [action]
        return desktop.run(args)

    def assert_one_stderr_line(self, result, line):
        self.assertEqual(result.stderr.splitlines(), [line], "standard error")

    def assert_made(self, desktop, action, request):
        """A dry run names `request` and asks nothing; the real run makes exactly it."""
        before = exit_requests(desktop)
        preview = self.request(desktop, action, dry_run=True)
        if request is None:
            line = f"duskell: dry run: would not {VERB[action]}: {NO_LOG_OFF}"
        else:
            line = (f"duskell: dry run: would {VERB[action]} through {request.who}: "
                    f"{request.description}")
        self.assertEqual((preview.returncode, preview.stdout, preview.stderr),
                         (0, line + "\nanswer: accepted\n", ""))
        self.assertEqual(exit_requests(desktop), before, "the dry run asked for something")

        result = self.request(desktop, action)
        made = seen_requests(desktop, len(before), 0 if request is None else 1)
        if request is None:
            self.assertEqual(result.returncode, 1)
            self.assert_one_stderr_line(result, NO_SESSION_MANAGER_LINE)
            self.assertEqual(made, [])
            return
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, "answer: accepted\n", ""))
        self.assertEqual(made, [as_seen(request)])
        stand_in = next(s for s in desktop.stand_ins() if s.name == request.service)
        self.assertEqual([(c.method, tuple(c.args)) for c in stand_in.exit_calls()][-1:],
                         [(request.member, request.logged_args)])

    def test_each_desktop_gets_its_own_call_and_the_dry_run_names_it(self):
        with Desktop(display=False) as desktop:
            desktop.start_logind()
            for hint, name, expected in DESKTOPS:
                desktop.env["XDG_CURRENT_DESKTOP"] = hint
                stand_in = desktop.start_session_manager(name) if name else None
                try:
                    for action, request in expected.items():
                        with self.subTest(XDG_CURRENT_DESKTOP=hint, stand_in=name, action=action):
                            self.assert_made(desktop, action, request)
                finally:
                    if stand_in:
                        stand_in.stop()
                        del desktop.session_managers[name]
            # Plasma's org.kde.Shutdown was started by the bus for each of its calls, and
            # logind got nothing but the requests of the desktop without a session manager.
            self.assertEqual([c.method for c in desktop.logind.exit_calls()],
                             ["PowerOff", "Reboot"])

    def test_the_hint_comes_before_the_probe_order(self):
        with Desktop(display=False) as desktop:
            desktop.start_logind()
            for hint, names, request in ORDER:
                desktop.env["XDG_CURRENT_DESKTOP"] = hint
                stand_ins = [desktop.start_session_manager(name) for name in names]
                try:
                    with self.subTest(XDG_CURRENT_DESKTOP=hint, running=names):
                        self.assert_made(desktop, SHUT_DOWN, request)
                finally:
                    for name, stand_in in zip(names, stand_ins):
                        stand_in.stop()
                        del desktop.session_managers[name]

    def test_unsaved_work_holds_the_request_back_and_is_named(self):
        with Desktop(display=False) as desktop:
            logind_stand_in = desktop.start_logind()
            bus = dbus.bus.BusConnection(desktop.system_bus_address)
            manager = bus.get_object("org.freedesktop.login1", "/org/freedesktop/login1")
            inhibit = manager.get_dbus_method("Inhibit", "org.freedesktop.login1.Manager")
            # Only a "block" inhibitor of shutdown holds it back; the others are not named.
            held = [inhibit("shutdown:sleep", "apt", "Upgrading packages", "block"),
                    inhibit("shutdown", "gnome-session", "Saving the session", "delay"),
                    inhibit("sleep", "player", "Playing music", "block")]
            for action in (SHUT_DOWN, RESTART):
                with self.subTest(held_by="logind", action=action):
                    result = self.request(desktop, action)
                    self.assertEqual((result.returncode, result.stdout), (1, "answer: refused\n"))
                    self.assert_one_stderr_line(result, held_back_line(
                        VERB[action], "systemd-logind", ['apt ("Upgrading packages")']))
            for fd in held:
                os.close(fd.take())
            bus.close()

            gnome_stand_in = desktop.start_session_manager("gnome")
            mock = gnome_stand_in._mock()
            mock.AddMethod("", "IsInhibited", "u", "b", "ret = args[0] == 1",
                           dbus_interface="org.freedesktop.DBus.Mock")
            paths = []
            for number, (app, reason, flags) in enumerate(
                    [("org.gnome.TextEditor", "There are unsaved documents", 1),
                     ("totem", "Playing a film", 8),
                     ("", "Burning a disc", 1 | 4)]):
                path = f"/org/gnome/SessionManager/Inhibitor{number}"
                mock.AddObject(path, "org.gnome.SessionManager.Inhibitor", {}, [
                    ("GetAppId", "", "s", f"ret = {app!r}"),
                    ("GetReason", "", "s", f"ret = {reason!r}"),
                    ("GetFlags", "", "u", f"ret = dbus.UInt32({flags})")],
                    dbus_interface="org.freedesktop.DBus.Mock")
                paths.append(path)
            mock.AddMethod("", "GetInhibitors", "", "ao", f"ret = dbus.Array({paths!r}, 'o')",
                           dbus_interface="org.freedesktop.DBus.Mock")
            for action in (LOG_OFF, SHUT_DOWN, RESTART):
                with self.subTest(held_by="GNOME", action=action):
                    result = self.request(desktop, action)
                    self.assertEqual((result.returncode, result.stdout), (1, "answer: refused\n"))
                    self.assert_one_stderr_line(result, held_back_line(
                        VERB[action], "the GNOME session manager",
                        ['org.gnome.TextEditor ("There are unsaved documents")',
                         'an application ("Burning a disc")']))
            # An inhibitor that comes between the check and the call: the refusal names it,
            # not a bare "not authorised".
            mock.AddMethod("", "IsInhibited", "u", "b",
                           "self.asked = getattr(self, 'asked', 0) + 1; ret = self.asked > 1",
                           dbus_interface="org.freedesktop.DBus.Mock")
            mock.AddMethod("", "Shutdown", "", "", "raise dbus.exceptions.DBusException("
                           "'Not authorized', name='org.freedesktop.DBus.Error.AccessDenied')",
                           dbus_interface="org.freedesktop.DBus.Mock")
            result = self.request(desktop, SHUT_DOWN)
            self.assertEqual((result.returncode, result.stdout), (1, "answer: refused\n"))
            self.assert_one_stderr_line(result, (
                "duskell: could not ask the GNOME session manager to shut down "
                "(org.gnome.SessionManager.Shutdown()): refused: ") + held_back(
                    "the GNOME session manager",
                    ['org.gnome.TextEditor ("There are unsaved documents")',
                     'an application ("Burning a disc")']))
            self.assertEqual(seen_requests(desktop, 0, 1), [as_seen(gnome("Shutdown"))])
            gnome_stand_in.stop()
            del desktop.session_managers["gnome"]

            xfce_stand_in = desktop.start_session_manager("xfce")
            xfce_stand_in._mock().AddMethod("", "CanRestart", "", "b", "ret = False",
                                            dbus_interface="org.freedesktop.DBus.Mock")
            result = self.request(desktop, RESTART)
            self.assertEqual((result.returncode, result.stdout), (1, "answer: refused\n"))
            self.assert_one_stderr_line(
                result, "duskell: could not restart: the Xfce session manager answers that it "
                "cannot restart now (org.xfce.Session.Manager.CanRestart() is false); resume to try "
                "again later")
            # Nothing was asked of Xfce; a shut down, which it can do, goes ahead.
            self.assertEqual(exit_requests(desktop)[1:], [])
            self.assertEqual(self.request(desktop, SHUT_DOWN).returncode, 0)
            self.assertEqual(seen_requests(desktop, 1, 1), [as_seen(xfce("Shutdown"))])
            self.assertEqual(logind_stand_in.exit_calls(), [])

    def test_a_refusal_is_final_and_reported_on_one_line(self):
        # (session manager, action, the refusing service's request, its D-Bus error, label)
        cases = [
            ("kde", SHUT_DOWN, kde("logoutAndShutdown"), "org.freedesktop.DBus.Error.Failed",
             "refused"),
            ("xfce", RESTART, xfce("Restart"), "org.freedesktop.DBus.Error.AccessDenied",
             "not authorised"),
            ("gnome", LOG_OFF, gnome("Logout"), "org.freedesktop.PolicyKit1.Error.NotAuthorized",
             "not authorised"),
            ("lxqt", SHUT_DOWN, lxqt("powerOff"), "org.freedesktop.DBus.Error.Failed", "refused"),
            (None, SHUT_DOWN, logind("PowerOff"),
             "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", "not authorised"),
            (None, RESTART, logind("Reboot"), "org.freedesktop.login1.OperationInProgress",
             "refused"),
        ]
        with Desktop(display=False) as desktop:
            logind_stand_in = desktop.start_logind()
            for manager, action, request, error, label in cases:
                with self.subTest(refusing=request.description):
                    before = exit_requests(desktop)
                    refusals = {request.member: (error, "the stand-in says no")}
                    if manager:
                        stand_in = desktop.start_session_manager(manager, refusals=refusals)
                    else:
                        logind_stand_in.refuse(request.member, "b", error, "the stand-in says no")
                    try:
                        result = self.request(desktop, action)
                    finally:
                        if manager:
                            stand_in.stop()
                            del desktop.session_managers[manager]
                        else:
                            logind_stand_in.add_method(request.member, "b")
                    self.assertEqual((result.returncode, result.stdout), (1, "answer: refused\n"))
                    self.assert_one_stderr_line(
                        result,
                        f"duskell: could not ask {request.who} to {VERB[action]} "
                        f"({request.description}): {label}: the stand-in says no ({error})")
                    # Asked once, and nobody else after the refusal: no fall-through to logind.
                    self.assertEqual(seen_requests(desktop, len(before), 1), [as_seen(request)])

    def test_a_refusal_tells_the_screen_why(self):
        """What the window's note is made of, for each kind of refusal: the kind, who reports
        it, and each holder with its reason as standard error names it."""
        def explained(desktop, action):
            result = desktop.run([self.driver, "--explain", action])
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
            return result.stdout

        with Desktop(display=False) as desktop:
            desktop.start_logind()
            self.assertEqual(explained(desktop, LOG_OFF), "answer: refused: no way; ; \n")
            blocker = hold_logind_block(desktop, "apt", "Upgrading packages")
            try:
                self.assertEqual(explained(desktop, SHUT_DOWN), "answer: refused: held back; "
                                 'systemd-logind; apt ("Upgrading packages")\n')
            finally:
                os.close(blocker)

            gnome_stand_in = desktop.start_session_manager("gnome")
            mock = gnome_stand_in._mock()
            mock.AddMethod("", "IsInhibited", "u", "b", "ret = True",
                           dbus_interface="org.freedesktop.DBus.Mock")
            paths = []
            for number, (app, reason) in enumerate([("org.gnome.TextEditor", "Unsaved"),
                                                     ("", "Burning a disc")]):
                path = f"/org/gnome/SessionManager/Inhibitor{number}"
                mock.AddObject(path, "org.gnome.SessionManager.Inhibitor", {}, [
                    ("GetAppId", "", "s", f"ret = {app!r}"),
                    ("GetReason", "", "s", f"ret = {reason!r}"),
                    ("GetFlags", "", "u", "ret = dbus.UInt32(1)")],
                    dbus_interface="org.freedesktop.DBus.Mock")
                paths.append(path)
            mock.AddMethod("", "GetInhibitors", "", "ao", f"ret = dbus.Array({paths!r}, 'o')",
                           dbus_interface="org.freedesktop.DBus.Mock")
            self.assertEqual(explained(desktop, LOG_OFF),
                             "answer: refused: held back; the GNOME session manager; "
                             'org.gnome.TextEditor ("Unsaved") | an application '
                             '("Burning a disc")\n')
            gnome_stand_in.stop()
            del desktop.session_managers["gnome"]

            xfce_stand_in = desktop.start_session_manager("xfce", refusals={
                "Shutdown": ("org.freedesktop.DBus.Error.Failed", "no")})
            xfce_stand_in._mock().AddMethod("", "CanRestart", "", "b", "ret = False",
                                            dbus_interface="org.freedesktop.DBus.Mock")
            self.assertEqual(explained(desktop, RESTART),
                             "answer: refused: cannot now; the Xfce session manager; \n")
            self.assertEqual(explained(desktop, SHUT_DOWN), "answer: refused: failed; ; \n")
            # The only request made: the others were held back before anything was asked.
            self.assertEqual(seen_requests(desktop, 0, 1), [as_seen(xfce("Shutdown"))])

    def test_a_logind_block_holds_back_shut_down_and_restart_through_a_session_manager(self):
        with Desktop(display=False) as desktop:
            desktop.env["XDG_CURRENT_DESKTOP"] = "KDE"
            desktop.start_session_manager("kde")
            # Without logind on the system bus there is nothing to ask first.
            self.assert_made(desktop, SHUT_DOWN, kde("logoutAndShutdown"))
            desktop.start_logind()
            blocker = hold_logind_block(desktop, "apt", "Upgrading packages")
            try:
                before = exit_requests(desktop)
                for action in (SHUT_DOWN, RESTART):
                    with self.subTest(action=action):
                        result = self.request(desktop, action)
                        self.assertEqual((result.returncode, result.stdout),
                                         (1, "answer: refused\n"))
                        self.assert_one_stderr_line(result, held_back_line(
                            VERB[action], "systemd-logind", ['apt ("Upgrading packages")']))
                self.assertEqual(exit_requests(desktop), before, "something was asked")
                # A shutdown block does not hold back a log off.
                self.assert_made(desktop, LOG_OFF, kde("logout"))
            finally:
                os.close(blocker)
            self.assert_made(desktop, RESTART, kde("logoutAndReboot"))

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

    def test_an_unreachable_session_bus_counts_as_no_session_manager(self):
        with Desktop(display=False, session_bus=False) as desktop:
            desktop.start_logind()
            desktop.env["XDG_CURRENT_DESKTOP"] = "KDE"
            preview = self.request(desktop, RESTART, dry_run=True)
            self.assertEqual(preview.stdout, "duskell: dry run: would restart through "
                             "systemd-logind: org.freedesktop.login1.Manager.Reboot"
                             "(interactive=false)\nanswer: accepted\n")
            result = self.request(desktop, SHUT_DOWN)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(seen_requests(desktop, 0, 1), [as_seen(logind("PowerOff"))])
            result = self.request(desktop, LOG_OFF)
            self.assertEqual(result.returncode, 1)
            self.assert_one_stderr_line(result, NO_SESSION_MANAGER_LINE)
            self.assertEqual([c.method for c in desktop.logind.calls()
                              if c.method != "ListInhibitors"], ["PowerOff"])

    def test_each_request_looks_again_at_which_services_run(self):
        with Desktop(display=False) as desktop:
            desktop.start_logind()
            driver = desktop.start([self.driver, "-"])
            send_line(driver, SHUT_DOWN)
            self.assertEqual(read_line(driver.stdout), "answer: accepted")
            lxqt_stand_in = desktop.start_session_manager("lxqt")
            send_line(driver, SHUT_DOWN)
            self.assertEqual(read_line(driver.stdout), "answer: accepted")
            send_line(driver, LOG_OFF)
            self.assertEqual(read_line(driver.stdout), "answer: accepted")
            lxqt_stand_in.stop()
            send_line(driver, LOG_OFF)
            self.assertEqual(read_line(driver.stdout), "answer: refused")
            self.assertEqual(read_line(driver.stderr), NO_SESSION_MANAGER_LINE)
            self.assertEqual(seen_requests(desktop, 0, 3), [
                as_seen(logind("PowerOff")), as_seen(lxqt("powerOff")), as_seen(lxqt("logout"))])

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
