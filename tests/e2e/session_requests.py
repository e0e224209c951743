"""The exit requests the program must make, as they cross the private buses: the shared
vocabulary of the session exit tests (test_session_exit.py, test_program_exit.py,
test_real_session_managers.py)."""

from dataclasses import dataclass

from duskell_e2e import EXIT_METHODS, wait_for

LOG_OFF, SHUT_DOWN, RESTART = "log-off", "shut-down", "restart"  # the driver's actions
VERB = {LOG_OFF: "log off", SHUT_DOWN: "shut down", RESTART: "restart"}


@dataclass(frozen=True)
class Request:
    """One exit request as it must cross the bus, and how the program names it."""

    bus: str  # "system" or "session"
    service: str
    path: str
    interface: str
    member: str
    args: tuple  # as dbus-monitor prints them, with their D-Bus types
    logged_args: tuple  # as the stand-in logs them
    who: str  # the session manager's name in the lines the program prints
    description: str  # the exact request in those lines


def logind(member):
    return Request("system", "org.freedesktop.login1", "/org/freedesktop/login1",
                   "org.freedesktop.login1.Manager", member, ("boolean false",), ("False",),
                   "systemd-logind",
                   f"org.freedesktop.login1.Manager.{member}(interactive=false)")


def kde(member):
    return Request("session", "org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown", member, (),
                   (), "the KDE Plasma session manager", f"org.kde.Shutdown.{member}()")


def lxqt(member):
    return Request("session", "org.lxqt.session", "/LXQtSession", "org.lxqt.session", member,
                   (), (), "the LXQt session manager", f"org.lxqt.session.{member}()")


def xfce(member):
    if member == "Logout":
        args, logged, shown = (("boolean false", "boolean true"), ("False", "True"),
                               "show_dialog=false, allow_save=true")
    else:
        args, logged, shown = ("boolean true",), ("True",), "allow_save=true"
    return Request("session", "org.xfce.SessionManager", "/org/xfce/SessionManager",
                   "org.xfce.Session.Manager", member, args, logged, "the Xfce session manager",
                   f"org.xfce.Session.Manager.{member}({shown})")


def gnome(member, who="the GNOME session manager"):
    """GNOME and the desktops that share its interface (Cinnamon, MATE)."""
    if member == "Logout":
        args, logged, shown = ("uint32 1",), ("1",), "mode=1"
    else:
        args, logged, shown = (), (), ""
    return Request("session", "org.gnome.SessionManager", "/org/gnome/SessionManager",
                   "org.gnome.SessionManager", member, args, logged, who,
                   f"org.gnome.SessionManager.{member}({shown})")


# Why there is no log off where neither a session manager nor a window manager we know runs.
NO_LOG_OFF = (
    "no such service: no desktop session manager on the session bus (KDE Plasma, GNOME, "
    "Cinnamon, MATE, Xfce or LXQt), nor a window manager we know how to end (LXDE, Openbox, i3, "
    "sway); use the desktop's own menu to log off")
NO_SESSION_MANAGER_LINE = f"duskell: could not log off: {NO_LOG_OFF}"


def held_back(who, items):
    """How the program names the work that `who` reports as holding the request back."""
    return (f"{who} reports work that must not be cut short: {'; '.join(items)}; let them "
            "finish or save the work, then resume to try again")


def held_back_line(verb, who, items):
    """The line of a request that was not made because `who` reports `items`."""
    return f"duskell: could not {verb}: {held_back(who, items)}"


def exit_requests(desktop):
    """Every request to end the session, power off or reboot that crossed either bus, as
    (bus, service, path, interface, member, args)."""
    seen = []
    for bus, monitor in (("system", desktop.system_monitor),
                         ("session", desktop.session_monitor)):
        if monitor is None:
            continue
        for call in monitor.calls():
            if call.member in EXIT_METHODS and call.interface != "org.freedesktop.DBus":
                seen.append((call.time, (bus, call.destination, call.path, call.interface,
                                         call.member, tuple(call.args))))
    return [request for _, request in sorted(seen)]


def seen_requests(desktop, since=0, count=0, timeout=10.0):
    """exit_requests(desktop)[since:], once at least `count` of them have been seen:
    dbus-monitor writes what it sees a little after the call went past."""
    if count:
        wait_for(lambda: len(exit_requests(desktop)[since:]) >= count, timeout,
                 f"{count} exit request(s) on the buses")
    return exit_requests(desktop)[since:]


def as_seen(request):
    return (request.bus, request.service, request.path, request.interface, request.member,
            request.args)
