"""Real desktops without a session manager on the private X screen: Openbox alone
(openbox-session), LXDE (startlxde: lxsession with Openbox, lxpanel and pcmanfm's desktop)
and i3 (Debian's own /etc/i3/config, copied to the session's home without its autostart
lines, so that its first-run wizard does not open), with real editors (Mousepad, FeatherPad)
holding documents, for the tests of the windows the program asks to close.

A WindowManagerSession runs one of them inside a Desktop (Xvfb, private buses, logind's
stand-in underneath), with a home and configuration folders of its own and a PATH where
systemctl, loginctl, shutdown and the like only fail and leave a note, as real_session.py
does for the session managers; every process of it is ended by its id and checked gone.
"""

import os
import shutil
import subprocess

from duskell_e2e import HarnessError, wait_for
from real_session import FORBIDDEN, MARK, become_subreaper, end_marked

# What each session runs, its editor, and the key that answers the editor's "Save changes?"
# with Save (its mnemonic: i3 takes Alt+S for itself, and a Qt question box takes the bare
# letter).
KINDS = {
    "openbox": {"command": ["openbox-session"], "editor": "mousepad", "save": "alt+s",
                "window_manager": "Openbox"},
    "lxde": {"command": ["startlxde"], "editor": "featherpad", "save": "s",
             "window_manager": "Openbox"},
    "i3": {"command": ["i3"], "editor": "featherpad", "save": "s", "window_manager": "i3"},
}
# lxsession's own autostart for LXDE, without the screensaver.
_LXDE_AUTOSTART = "@lxpanel --profile LXDE\n@pcmanfm --desktop --profile LXDE\n"


def have(kind):
    commands = {"openbox": ["openbox-session", "mousepad"],
                "lxde": ["startlxde", "lxsession", "lxpanel", "pcmanfm", "featherpad"],
                "i3": ["i3", "i3-msg", "featherpad"]}[kind]
    return all(shutil.which(command) for command in commands) and (
        kind != "i3" or os.path.exists("/etc/i3/config"))


class WindowManagerSession:
    def __init__(self, desktop, kind):
        if kind not in KINDS:
            raise HarnessError(f"no window manager session {kind!r}")
        self.desktop = desktop
        self.kind = kind
        self.folder = None
        self.process = None
        self.started = []  # processes of ours inside the session: editors, clients

    def __enter__(self):
        desktop = self.desktop
        desktop.assert_private()
        self.folder = desktop._path(f"{self.kind}-session")
        become_subreaper()
        try:
            desktop.env.update(self._prepare())
            log = open(os.path.join(self.folder, "session.log"), "wb")
            with log:
                self.process = desktop._spawn(KINDS[self.kind]["command"], stdout=log,
                                              stderr=subprocess.STDOUT)
            wait_for(lambda: self.window_manager() == KINDS[self.kind]["window_manager"], 60,
                     f"the {self.kind} window manager to run", interval=0.2)
            if self.kind == "lxde":
                wait_for(lambda: len(self.furniture()) >= 2, 60,
                         "LXDE's panel and desktop", interval=0.2)
                # What lxsession gives every program it starts, as the panel has it: the
                # programs started here later are the session's too.
                desktop.env.update(self._lxsession_env())
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for process in self.started:
            self.desktop.end_process(process)
        if self.process is not None:
            self.desktop.end_process(self.process)
        self.end_everything()
        return False

    def _prepare(self):
        folder = self.folder
        home = os.path.join(folder, "home")
        config_dirs = os.path.join(folder, "xdg-config")
        safety = os.path.join(folder, "safety-bin")
        for path in (home, config_dirs, safety):
            os.makedirs(path)
        for command in FORBIDDEN:
            stub = os.path.join(safety, command)
            with open(stub, "w", encoding="utf-8") as out:
                out.write(f'#!/bin/sh\necho "{command} $*" >> "{folder}/forbidden.log"\nexit 1\n')
            os.chmod(stub, 0o755)
        if self.kind in ("openbox", "lxde"):
            shutil.copytree("/etc/xdg/openbox", os.path.join(config_dirs, "openbox"))
        if self.kind == "lxde":
            for name in ("lxsession", "lxpanel", "pcmanfm", "libfm"):
                if os.path.isdir(f"/etc/xdg/{name}"):
                    shutil.copytree(f"/etc/xdg/{name}", os.path.join(config_dirs, name))
            with open(os.path.join(config_dirs, "lxsession", "LXDE", "autostart"), "w",
                      encoding="utf-8") as out:
                out.write(_LXDE_AUTOSTART)
        if self.kind == "i3":
            os.makedirs(os.path.join(home, ".config", "i3"))
            with open("/etc/i3/config", encoding="utf-8") as config, \
                    open(os.path.join(home, ".config", "i3", "config"), "w",
                         encoding="utf-8") as out:
                out.writelines(line for line in config if not line.startswith("exec "))
        return {
            MARK: folder,
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CONFIG_DIRS": config_dirs,  # ours alone: no autostart entry of this machine
            "PATH": f"{safety}:{self.desktop.env.get('PATH', '/usr/bin:/bin')}",
            # GTK programs keep their settings in memory (no dconf service), and talk to no
            # accessibility bus.
            "GSETTINGS_BACKEND": "memory",
            "NO_AT_BRIDGE": "1",
        }

    def _lxsession_env(self):
        panel = self.furniture()[0]
        with open(f"/proc/{self.property(panel, '_NET_WM_PID')}/environ", "rb") as environ:
            entries = dict(entry.decode().split("=", 1)
                           for entry in environ.read().split(b"\0") if b"=" in entry)
        if "_LXSESSION_PID" not in entries:
            raise HarnessError("LXDE's panel has no _LXSESSION_PID")
        return {name: entries[name] for name in ("_LXSESSION_PID", "XDG_CURRENT_DESKTOP")
                if name in entries}

    def end_everything(self):
        """Ends every marked process of the session by its id; raises when one is left."""
        end_marked(self.desktop, self.folder)

    # -- looking at the session ---------------------------------------------------------------

    def _xprop(self, *args):
        return self.desktop.run(["xprop", *args], timeout=30).stdout

    def window_manager(self):
        """The name the EWMH window manager gives, or None."""
        check = self._xprop("-root", "_NET_SUPPORTING_WM_CHECK")
        if "window id #" not in check:
            return None
        window = check.rsplit("#", 1)[1].strip()
        name = self._xprop("-id", window, "_NET_WM_NAME")
        return name.split("=", 1)[1].strip().strip('"') if "=" in name else None

    def client_list(self):
        listing = self._xprop("-root", "_NET_CLIENT_LIST")
        if "window id #" not in listing:
            return []
        return [int(w, 16) for w in (w.strip() for w in listing.split("#", 1)[1].split(",")) if w]

    def property(self, window, name):
        text = self._xprop("-id", str(window), name)
        return text.split("=", 1)[1].strip() if "=" in text else ""

    def furniture(self):
        """The session's panels and desktop windows (DOCK, DESKTOP)."""
        return [w for w in self.client_list()
                if any(kind in self.property(w, "_NET_WM_WINDOW_TYPE")
                       for kind in ("_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP"))]

    def windows_of(self, pid):
        return [w for w in self.client_list() if self.property(w, "_NET_WM_PID") == str(pid)]

    def title(self, window):
        return self.property(window, "_NET_WM_NAME").strip('"')

    def running(self):
        return self.process.poll() is None

    def forbidden_calls(self):
        try:
            with open(os.path.join(self.folder, "forbidden.log"), encoding="utf-8") as log:
                return log.read().splitlines()
        except FileNotFoundError:
            return []

    # -- its programs ---------------------------------------------------------------------

    def start(self, args):
        """A program of the session; answers (process, its first window)."""
        process = self.desktop._spawn(args, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        self.started.append(process)
        windows = wait_for(lambda: self.windows_of(process.pid), 60,
                           f"a window of {args[0]}", interval=0.2)
        return process, windows[0]

    def start_editor(self, path, text_to_add=""):
        """The session's editor with `path` open, with `text_to_add` typed into it unsaved.
        Answers (process, window)."""
        process, window = self.start([KINDS[self.kind]["editor"], path])
        wait_for(lambda: os.path.basename(path) in self.title(window), 30,
                 "the editor to show the document", interval=0.2)
        if text_to_add:
            self.desktop.xdotool("windowactivate", "--sync", window, check=True)
            self.desktop.xdotool("type", "--delay", "30", text_to_add, check=True)
            # Both editors mark a modified document with a star in their title.
            wait_for(lambda: self.title(window).startswith("*"), 30,
                     "the document to be modified", interval=0.2)
        return process, window

    def wait_for_question(self, process, window):
        """The editor's question, once it shows: a window of its own besides `window`."""
        return wait_for(lambda: [w for w in self.windows_of(process.pid) if w != window], 120,
                        "the editor's question", interval=0.2)[0]

    def answer(self, question, keys):
        self.desktop.xdotool("windowactivate", "--sync", question, check=True)
        self.desktop.xdotool("key", "--clearmodifiers", keys, check=True)

    def save_key(self):
        return KINDS[self.kind]["save"]
