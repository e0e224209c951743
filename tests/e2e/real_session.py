"""Real desktop session managers on a private desktop: xfce4-session, gnome-session (with
--builtin and a session file of the test's own), lxqt-session, mate-session, cinnamon-session
and Plasma's ksmserver (with plasma-shutdown started by the bus from Debian's own .service
file), for the tests that check the program's requests against the real thing. How each of
them starts headless is in the project's notes on real desktops.

A RealSession runs one session manager inside a Desktop (Xvfb, private buses, logind's
stand-in underneath). It gives the session a home, configuration and data folders of its own
inside the test's folder, makes the test process a child subreaper so that helpers which
daemonize stay below it, marks every process of the session with an environment variable,
and on leaving ends each of them by its id and checks that none is left. A PATH folder of its
own answers pkexec, systemctl, shutdown, poweroff, reboot, halt and sudo with a failure and
a note, so that no fallback of a session manager can ever reach this machine.
"""

import ctypes
import os
import shutil
import signal
import stat
import subprocess

import dbus
import dbus.bus

from duskell_e2e import HarnessError, wait_for
from private_processes import boot_ticks, statuses_awaited

_PR_SET_CHILD_SUBREAPER = 36
_libc = ctypes.CDLL(None, use_errno=True)

MARK = "DUSKELL_E2E_SESSION"  # the environment variable every process of a session carries
FORBIDDEN = ("pkexec", "systemctl", "shutdown", "poweroff", "reboot", "halt", "sudo",
             "loginctl")
# org.xfce.Session.Manager.GetState(): "Idle" is the only state that takes requests; in
# "Shutdown" and "Shutdown Phase 2" the session is ending.
XFCE_IDLE, XFCE_SHUTDOWN, XFCE_SHUTDOWN_PHASE_2 = 1, 3, 4

# xfce4-session's own settings: a failsafe session whose one client is xfsettingsd (a real
# session client), without the agents and compatibility helpers it would start otherwise.
_XFCE_CHANNEL = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-session" version="1.0">
  <property name="general" type="empty">
    <property name="FailsafeSessionName" type="string" value="Failsafe"/>
    <property name="SaveOnExit" type="bool" value="false"/>
  </property>
  <property name="startup" type="empty">
    <property name="ssh-agent" type="empty">
      <property name="enabled" type="bool" value="false"/>
    </property>
    <property name="gpg-agent" type="empty">
      <property name="enabled" type="bool" value="false"/>
    </property>
  </property>
  <property name="compat" type="empty">
    <property name="LaunchGNOME" type="bool" value="false"/>
  </property>
  <property name="sessions" type="empty">
    <property name="Failsafe" type="empty">
      <property name="IsFailsafe" type="bool" value="true"/>
      <property name="Count" type="int" value="1"/>
      <property name="Client0_Command" type="array">
        <value type="string" value="xfsettingsd"/>
        <value type="string" value="--disable-wm-check"/>
      </property>
      <property name="Client0_Priority" type="int" value="15"/>
      <property name="Client0_PerScreen" type="bool" value="false"/>
    </property>
  </property>
</channel>
"""

# gnome-session: a session whose one required component is a stand-in that just runs.
_GNOME_SESSION = """[GNOME Session]
Name=Duskell test session
RequiredComponents=duskell-test-component;
"""
_GNOME_COMPONENT = """[Desktop Entry]
Type=Application
Name=Duskell test component
Exec=sleep 3600
NoDisplay=true
X-GNOME-AutoRestart=false
"""
# The user turned gnome-session's own logout prompt off: without GNOME Shell nobody would
# answer it (with GNOME Shell, the shell shows its confirmation instead).
_GNOME_SETTINGS = "[org/gnome/gnome-session]\nlogout-prompt=false\n"

# The window manager (LXQt, MATE) or required component (Cinnamon) of the other sessions: the
# XSMP test client (tests/e2e/xsmp_client.cpp) announcing itself as a window manager. It tells
# the test the session's SESSION_MANAGER in its log.
_STAND_IN_ID = "duskell-wm-stand-in"
_STAND_IN_DESKTOP = """[Desktop Entry]
Type=Application
Name=Duskell stand-in window manager
Exec={command}
NoDisplay=true
X-MATE-AutoRestart=false
X-GNOME-AutoRestart=false
X-MATE-Autostart-Phase=WindowManager
X-GNOME-Autostart-Phase=WindowManager
"""
_LXQT_SESSION_CONF = "[General]\nwindow_manager={command}\n"
# MATE's required components come from its settings: ours is the only one, no default session.
_MATE_OVERRIDE = f"""[org.mate.session]
required-components-list=['windowmanager']
default-session=@as []
gnome-compat-startup=@as []

[org.mate.session.required-components]
windowmanager='{_STAND_IN_ID}'
"""
_CINNAMON_SESSION = f"""[Cinnamon Session]
Name=Duskell test session
RequiredComponents={_STAND_IN_ID};
"""

# What mate-session and cinnamon-session set in their own environment as they start, from the
# main thread while their other threads (GLib's, GDBus's) run. A name that is new to the
# environment makes glibc move its array, and another thread reading it then may meet freed
# memory: GDBus's thread reads LANGUAGE each time it words an error (gettext), and
# cinnamon-session ended with SIGSEGV in that thread now and then, right after setting one. A
# name the environment already has is changed in place, so each is there from the start (the
# session manager sets its own value at once).
_SET_AT_START = {
    "mate": {"MATE_DESKTOP_SESSION_ID": "this-is-deprecated", "GTK_OVERLAY_SCROLLING": "1",
             "SESSION_MANAGER": ""},
    "cinnamon": {"GNOME_DESKTOP_SESSION_ID": "this-is-deprecated", "GTK_OVERLAY_SCROLLING": "1",
                 "SESSION_MANAGER": ""},
}

# Each kind: XDG_CURRENT_DESKTOP, the name its session manager owns on the session bus.
KINDS = {
    "xfce": ("XFCE", "org.xfce.SessionManager"),
    "gnome": ("GNOME", "org.gnome.SessionManager"),
    "lxqt": ("LXQt", "org.lxqt.session"),
    "mate": ("MATE", "org.gnome.SessionManager"),
    "cinnamon": ("X-Cinnamon", "org.gnome.SessionManager"),
    "kde": ("KDE", "org.kde.ksmserver"),
}


def _command_of(kind):
    return {"lxqt": "lxqt-session", "mate": "mate-session"}[kind]


def become_subreaper():
    """Orphaned descendants (helpers that daemonize) are re-parented to this process instead
    of init, so that they can be found and ended."""
    if _libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise HarnessError("cannot become a child subreaper")


def _stat(pid):
    """(state, parent pid) of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return fields[0], int(fields[1])
    except (OSError, IndexError, ValueError):
        return None


def _marked(mark):
    """Live processes whose environment carries `mark`."""
    needle = f"{MARK}={mark}".encode() + b"\0"
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if needle not in environ.read() + b"\0":
                    continue
        except OSError:
            continue
        state = _stat(int(entry))
        if state and state[0] != "Z":
            found.append(int(entry))
    return found


def _reap_orphans():
    """Collects the exit status of re-parented children that ended (they would otherwise stay
    zombies). Those that a desktop of this process started itself are left to it, whichever
    desktop: several run side by side in threads, and a status collected here would reach the
    desktop's Popen as a made-up 0 (a program that failed would pass for one that did not)."""
    me = os.getpid()
    awaited = statuses_awaited()
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) not in awaited:
            state = _stat(int(entry))
            if state and state[0] == "Z" and state[1] == me:
                try:
                    os.waitpid(int(entry), os.WNOHANG)
                except ChildProcessError:
                    pass



def end_marked(desktop, folder):
    """Ends by its id every process marked as one of the session in `folder`, and reaps
    whatever else ended up below this process. Raises when one is left."""
    harness = desktop.processes.pids()
    for _ in range(3):
        seen = boot_ticks()
        left = set(_marked(folder)) - harness
        if not left:
            break
        for pid in left:
            desktop.end_pid(pid, known_since=seen)
        _reap_orphans()
    _reap_orphans()
    left = set(_marked(folder)) - harness
    if left:
        listing = subprocess.run(["ps", "-o", "pid,ppid,args", "-p",
                                  ",".join(map(str, sorted(left)))],
                                 stdout=subprocess.PIPE, text=True).stdout
        raise HarnessError(f"processes of the session are left:\n{listing}")

class RealSession:
    """One real session manager (a kind of KINDS) running on `desktop`, which must have been
    made with standard_session_services=True (the bus starts xfconfd, plasma-shutdown).
    `xsmp_client` (tests/e2e/xsmp_client.cpp) stands in for the window manager of LXQt and
    MATE and the required component of Cinnamon, and is the application `start_application`
    registers with the session."""

    def __init__(self, desktop, kind, xsmp_client=None, env_watch=None):
        if kind not in KINDS:
            raise HarnessError(f"no real session manager {kind!r}")
        if kind in ("lxqt", "mate", "cinnamon") and not xsmp_client:
            raise HarnessError(f"a real {kind} session needs the XSMP client as its stand-in")
        self.desktop = desktop
        self.kind = kind
        self.xsmp_client = xsmp_client
        self.folder = None
        self.process = None
        self.system_names = set()  # the manager's unique names on the system bus
        self.inhibitors = []
        self.applications = []  # (process, log path) of start_application
        self.env_watch = env_watch  # tests/e2e/env_watch.cpp, preloaded into the manager

    # -- starting and ending ------------------------------------------------------------------

    def __enter__(self):
        desktop = self.desktop
        desktop.assert_private()
        if not desktop.standard_session_services:
            raise HarnessError("a real session needs the standard session service folders")
        self.folder = desktop._path(f"{self.kind}-session")
        become_subreaper()
        try:
            env = self._prepare()
            desktop.env.update(env)
            bus = dbus.bus.BusConnection(desktop.session_bus_address)
            try:
                # Services the bus starts (xfconfd) get the session's folders and mark too.
                bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "UpdateActivationEnvironment",
                                  "a{ss}", (env,))
            finally:
                bus.close()
            # A session manager that finds its bus name taken ends at once, with status 0 and
            # not a word in its log (cinnamon-session does): the last session's manager may
            # still hold it while the bus has not yet seen that process go.
            wait_for(lambda: not self._has_owner(KINDS[self.kind][1]), 30,
                     f"the last session's manager to leave the name {KINDS[self.kind][1]}")
            log = open(os.path.join(self.folder, "session-manager.log"), "wb")
            with log:
                env = dict(_SET_AT_START.get(self.kind, {}), **desktop.env)
                if self.env_watch:
                    env.update(LD_PRELOAD=self.env_watch,
                               DUSKELL_ENV_WATCH_LOG=os.path.join(self.folder, "env-watch.log"))
                self.process = desktop._spawn(self._command(), env=env, stdout=log,
                                              stderr=subprocess.STDOUT)
            wait_for(self.running, 60, f"the {self.kind} session manager to run", interval=0.2)
            self.system_names = {name for name, pid in
                                 desktop.bus_peer_pids(desktop.system_bus_address).items()
                                 if pid == self.process.pid}
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for inhibitor in self.inhibitors + [process for process, _ in self.applications]:
            self.desktop.end_process(inhibitor)
        if self.process is not None:
            self.desktop.end_process(self.process)
        self.end_everything()
        if self.process is not None:
            # An X session manager ended by a signal leaves its listening socket, named by its
            # process id, in the machine's ICE folder.
            socket = f"/tmp/.ICE-unix/{self.process.pid}"
            if os.path.exists(socket) and stat.S_ISSOCK(os.lstat(socket).st_mode):
                os.unlink(socket)
        return False

    def _prepare(self):
        folder = self.folder
        home = os.path.join(folder, "home")
        config_dirs = os.path.join(folder, "xdg-config")
        data_dirs = os.path.join(folder, "xdg-data")
        safety = os.path.join(folder, "safety-bin")
        for path in (home, config_dirs, data_dirs, safety):
            os.makedirs(path)
        for command in FORBIDDEN:
            stub = os.path.join(safety, command)
            with open(stub, "w", encoding="utf-8") as out:
                out.write(f'#!/bin/sh\necho "{command} $*" >> "{folder}/forbidden.log"\nexit 1\n')
            os.chmod(stub, 0o755)
        env = {
            MARK: folder,
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CONFIG_DIRS": config_dirs,  # ours alone: no autostart entry of this machine
            "XDG_DATA_DIRS": f"{data_dirs}:/usr/local/share:/usr/share",
            "PATH": f"{safety}:{self.desktop.env.get('PATH', '/usr/bin:/bin')}",
        }
        env["XDG_CURRENT_DESKTOP"] = KINDS[self.kind][0]
        if self.kind in ("lxqt", "mate", "cinnamon"):
            self._prepare_stand_in(env, config_dirs, data_dirs, safety)
        if self.kind == "xfce":
            channel = os.path.join(config_dirs, "xfce4", "xfconf", "xfce-perchannel-xml")
            os.makedirs(channel)
            with open(os.path.join(channel, "xfce4-session.xml"), "w", encoding="utf-8") as out:
                out.write(_XFCE_CHANNEL)
        elif self.kind == "kde":
            env.update({"KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "5"})
        elif self.kind == "gnome":
            for sub, name, text in (("gnome-session/sessions", "duskell-test.session",
                                     _GNOME_SESSION),
                                    ("applications", "duskell-test-component.desktop",
                                     _GNOME_COMPONENT)):
                os.makedirs(os.path.join(data_dirs, sub))
                with open(os.path.join(data_dirs, sub, name), "w", encoding="utf-8") as out:
                    out.write(text)
            settings = os.path.join(home, ".config", "glib-2.0", "settings")
            os.makedirs(settings)
            with open(os.path.join(settings, "keyfile"), "w", encoding="utf-8") as out:
                out.write(_GNOME_SETTINGS)
            os.makedirs(os.path.join(folder, "autostart"))
            env["GSETTINGS_BACKEND"] = "keyfile"
        return env

    def _prepare_stand_in(self, env, config_dirs, data_dirs, safety):
        """The window manager stand-in, and the session files that name it."""
        self.stand_in_log = os.path.join(self.folder, "stand-in.log")
        command = os.path.join(safety, _STAND_IN_ID)
        with open(command, "w", encoding="utf-8") as out:
            out.write(f'#!/bin/sh\nexec "{self.xsmp_client}" --log "{self.stand_in_log}" '
                      '--window-manager "Duskell stand-in"\n')
        os.chmod(command, 0o755)
        applications = os.path.join(data_dirs, "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, _STAND_IN_ID + ".desktop"), "w",
                  encoding="utf-8") as out:
            out.write(_STAND_IN_DESKTOP.format(command=command))
        # Settings in a file of the session's own: no dconf service is started.
        env["GSETTINGS_BACKEND"] = "keyfile"
        if self.kind == "lxqt":
            os.makedirs(os.path.join(config_dirs, "lxqt"))
            with open(os.path.join(config_dirs, "lxqt", "session.conf"), "w",
                      encoding="utf-8") as out:
                out.write(_LXQT_SESSION_CONF.format(command=command))
        elif self.kind == "mate":
            env["GSETTINGS_SCHEMA_DIR"] = self._mate_schemas()
        else:
            sessions = os.path.join(config_dirs, "cinnamon-session", "sessions")
            os.makedirs(sessions)
            with open(os.path.join(sessions, "duskell-test.session"), "w",
                      encoding="utf-8") as out:
                out.write(_CINNAMON_SESSION)

    def _mate_schemas(self):
        """A compiled copy of the machine's schemas with our override of MATE's components,
        made once for the desktop."""
        schemas = os.path.join(self.desktop.folder, "mate-schemas")
        if not os.path.isdir(schemas):
            building = schemas + ".new"
            shutil.copytree("/usr/share/glib-2.0/schemas", building)
            with open(os.path.join(building, "zz-duskell-test.gschema.override"), "w",
                      encoding="utf-8") as out:
                out.write(_MATE_OVERRIDE)
            subprocess.run(["glib-compile-schemas", building], check=True)
            os.rename(building, schemas)
        return schemas

    def _command(self):
        if self.kind == "xfce":
            return ["xfce4-session", "--disable-tcp"]
        if self.kind == "gnome":
            return ["/usr/libexec/gnome-session-binary", "--builtin", "--session=duskell-test",
                    "--autostart", os.path.join(self.folder, "autostart"),
                    "--disable-acceleration-check"]
        return {"lxqt": ["lxqt-session"],
                "mate": ["mate-session"],
                # --debug: its log then says why it ended (its name taken on the bus, a
                # SIGTERM, ...); without it, it ends without a word.
                "cinnamon": ["cinnamon-session", "--session=duskell-test", "--debug"],
                "kde": ["ksmserver", "--no-lockscreen"]}[self.kind]

    def end_everything(self):
        """Ends every process of the session by its id: the marked ones, and whatever else
        ended up below this process. Raises when one is left."""
        end_marked(self.desktop, self.folder)

    # -- looking at the session ---------------------------------------------------------------

    def _call(self, service, path, interface, method, signature="", args=()):
        bus = dbus.bus.BusConnection(self.desktop.session_bus_address)
        try:
            return bus.call_blocking(service, path, interface, method, signature, args,
                                     timeout=5)
        finally:
            bus.close()

    def running(self):
        """Whether the session manager takes requests: Xfce is idle, GNOME's session runs."""
        if self.process is None or self.process.poll() is not None:
            # The folder goes with the test: what the session manager said goes into the error.
            log = os.path.join(self.folder, "session-manager.log")
            try:
                with open(log, "rb") as said:
                    tail = said.read()[-6000:].decode("utf-8", "replace")
            except OSError as error:
                tail = f"(its log could not be read: {error})"
            status = None if self.process is None else self.process.returncode
            if status is not None and status < 0:
                status = f"{status}, {signal.Signals(-status).name}"
            try:
                taken = self._has_owner(KINDS[self.kind][1])
            except dbus.exceptions.DBusException as error:
                taken = f"unknown ({error})"
            raise HarnessError(f"the {self.kind} session manager ended (status {status}; "
                               f"{KINDS[self.kind][1]} owned on the bus now: {taken}); "
                               f"the end of its log:\n{tail}")
        try:
            if self.kind == "xfce":
                return self._call("org.xfce.SessionManager", "/org/xfce/SessionManager",
                                  "org.xfce.Session.Manager", "GetState") == XFCE_IDLE
            if self.kind in ("lxqt", "kde"):
                return self._has_owner(KINDS[self.kind][1])
            return bool(self._call("org.gnome.SessionManager", "/org/gnome/SessionManager",
                                   "org.gnome.SessionManager", "IsSessionRunning"))
        except dbus.exceptions.DBusException:
            return False

    def bus_name(self):
        """The session manager's unique name on the session bus."""
        return str(self._call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "GetNameOwner", "s",
                              (KINDS[self.kind][1],)))

    def clients(self):
        """The object paths of a MATE or Cinnamon session manager's clients."""
        return [str(path) for path in self._call("org.gnome.SessionManager",
                                                 "/org/gnome/SessionManager",
                                                 "org.gnome.SessionManager", "GetClients")]

    def _has_owner(self, name):
        return bool(self._call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", "s", (name,)))

    def ended(self):
        """Whether the session is ending or over: the session manager left, or it is past its
        running state (it stays when it hands the power-off to the system, which would go
        down then)."""
        if self.process.poll() is not None:
            return True
        if self.kind in ("lxqt", "kde"):
            return False  # they leave once the session is over
        try:
            if self.kind == "xfce":
                return self._call("org.xfce.SessionManager", "/org/xfce/SessionManager",
                                  "org.xfce.Session.Manager", "GetState") in (
                                      XFCE_SHUTDOWN, XFCE_SHUTDOWN_PHASE_2)
            return not self._call("org.gnome.SessionManager", "/org/gnome/SessionManager",
                                  "org.gnome.SessionManager", "IsSessionRunning")
        except dbus.exceptions.DBusException:
            return False

    def environment_changes(self):
        """What the session manager set in its own environment, as env_watch noted it:
        [(how, name)], how being "changed", "added" (while its other threads ran) or
        "added-alone"."""
        return [tuple(line.split(" ", 1))
                for line in self._log_lines(os.path.join(self.folder, "env-watch.log"))]

    def forbidden_calls(self):
        """The commands of FORBIDDEN that somebody tried to run."""
        try:
            with open(os.path.join(self.folder, "forbidden.log"), encoding="utf-8") as log:
                return log.read().splitlines()
        except FileNotFoundError:
            return []

    def inhibit_logout(self, app_id, reason):
        """An application holding unsaved work: gnome-session-inhibit until the session ends."""
        process = self.desktop._spawn(["gnome-session-inhibit", "--inhibit", "logout",
                                       "--app-id", app_id, "--reason", reason,
                                       "sleep", "3600"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.inhibitors.append(process)
        wait_for(lambda: self._call("org.gnome.SessionManager", "/org/gnome/SessionManager",
                                    "org.gnome.SessionManager", "IsInhibited", "u", (1,)),
                 20, "the inhibitor to be registered")
        return process


    # -- its applications ----------------------------------------------------------------

    def xsmp_address(self):
        """The session's SESSION_MANAGER, as a program started in it gets it (None for LXQt,
        which is no X session manager)."""
        if self.kind == "kde":
            # ksmserver writes it into KSMserver_<display> in the runtime folder.
            display = self.desktop.display.replace(":", "_")
            path = os.path.join(self.desktop.env["XDG_RUNTIME_DIR"], f"KSMserver_{display}")
            with open(path, encoding="utf-8") as address:
                return address.readline().strip()
        if self.kind in ("mate", "cinnamon"):
            for line in self._log_lines(self.stand_in_log):
                if line.startswith("session-manager ") and line != "session-manager ":
                    return line.split(" ", 1)[1]
            raise HarnessError(f"the {self.kind} stand-in got no SESSION_MANAGER")
        return None

    @staticmethod
    def _log_lines(path):
        try:
            with open(path, encoding="utf-8") as log:
                return log.read().splitlines()
        except FileNotFoundError:
            return []

    def start_application(self, cancel=False):
        """An application of the session, registered over XSMP, that saves and agrees to end
        the session, or with `cancel` asks the user and cancels it. Answers its log's path;
        application_log() reads it."""
        log = self.desktop._path("application.log")
        env = dict(self.desktop.env, SESSION_MANAGER=self.xsmp_address())
        args = [self.xsmp_client, "--log", log] + (["--cancel"] if cancel else [])
        process = self.desktop._spawn(args, env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        self.applications.append((process, log))
        wait_for(lambda: [line for line in self._log_lines(log)
                          if line.startswith(("registered", "not registered"))], 20,
                 "the application to register")
        if not any(line.startswith("registered ") for line in self._log_lines(log)):
            raise HarnessError(f"the application did not register: {self._log_lines(log)}")
        return log

    def application_log(self, log):
        return self._log_lines(log)


def record_logind_callers(desktop):
    """Makes logind's stand-in note who calls PowerOff and Reboot: the caller's unique name,
    process id and program name, looked up while its call is being answered. Answers a
    function that reads [(method, sender, pid, program)]."""
    log = desktop._path("logind-callers.log")
    code = f"""
import inspect
frame, message = inspect.currentframe(), None
while frame is not None and message is None:
    found = frame.f_locals.get('message')
    if isinstance(found, dbus.lowlevel.MethodCallMessage):
        message = found
    frame = frame.f_back
sender = message.get_sender()
pid = int(self.connection.call_blocking('org.freedesktop.DBus', '/org/freedesktop/DBus',
          'org.freedesktop.DBus', 'GetConnectionUnixProcessID', 's', (sender,)))
with open('/proc/%d/comm' % pid) as comm:
    program = comm.read().strip()
with open({log!r}, 'a') as out:
    out.write('%s %s %d %s\\n' % (message.get_member(), sender, pid, program))
"""
    mock = desktop.logind._mock()
    for method in ("PowerOff", "Reboot"):
        mock.AddMethod("org.freedesktop.login1.Manager", method, "b", "", code,
                       dbus_interface="org.freedesktop.DBus.Mock")

    def callers():
        try:
            with open(log, encoding="utf-8") as lines:
                return [(m, s, int(p), c) for m, s, p, c in
                        (line.split(" ", 3) for line in lines.read().splitlines())]
        except FileNotFoundError:
            return []
    return callers


def hold_logind_block(desktop, who, why):
    """A program holding logind's "block" inhibitor of shutdown: answers the descriptor that
    holds it (close it to let go)."""
    bus = dbus.bus.BusConnection(desktop.system_bus_address)
    try:
        return bus.call_blocking("org.freedesktop.login1", "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", "Inhibit", "ssss",
                                 ("shutdown", who, why, "block")).take()
    finally:
        bus.close()


def have(kind):
    """Whether this machine has the real session manager `kind` installed."""
    if kind == "xfce":
        return shutil.which("xfce4-session") is not None and shutil.which("xfsettingsd")
    if kind == "gnome":
        return os.access("/usr/libexec/gnome-session-binary", os.X_OK) and \
            shutil.which("gnome-session-inhibit") is not None
    if kind == "cinnamon":
        # It aborts without the settings schemas of these two.
        return shutil.which("cinnamon-session") is not None and os.path.exists(
            "/usr/share/glib-2.0/schemas/org.cinnamon.settings-daemon.plugins.power.gschema.xml"
        ) and os.path.exists("/usr/share/glib-2.0/schemas/org.cinnamon.gschema.xml")
    if kind == "kde":
        return shutil.which("ksmserver") is not None and shutil.which("plasma-shutdown")
    return shutil.which(_command_of(kind)) is not None


def machine_has_logind_seats():
    """xfce4-session and gnome-session use logind only where /run/systemd/seats exists (their
    LOGIND_RUNNING() test); elsewhere they try ConsoleKit and pkexec instead."""
    return os.path.isdir("/run/systemd/seats")

