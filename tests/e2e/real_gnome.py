"""GNOME Shell 43, headless, with its real screenshot portal, on a Desktop's private buses:
starting it, the portal's pictures for the test's own captures, keys through its
remote-desktop interface, and a launcher's scope for the program under test."""

import os
import subprocess
import time

import dbus

from duskell_e2e import HarnessError, wait_for
from real_farewell import take_png
from screen_frames import desktop_picture

APP_ID = "org.duskell.Duskell"
DISPLAY_NAME = "duskell-gnome"
# Two outputs of different sizes side by side, as GNOME places them.
OUTPUTS = ((0, 0, 1280, 720), (1280, 0, 1024, 768))
PERMISSION_STORE = ("org.freedesktop.impl.portal.PermissionStore",
                    "/org/freedesktop/impl/portal/PermissionStore",
                    "org.freedesktop.impl.portal.PermissionStore")
# An extension of the test's own that takes the clock out of the top bar, so that the
# desktop looks the same in every capture, whatever the minute.
EXTENSION_UUID = "still-desktop@duskell.invalid"
EXTENSION_FILES = {
    "metadata.json": '{"uuid": "%s", "name": "Still desktop", "description": "No clock", '
                     '"shell-version": ["43"]}' % EXTENSION_UUID,
    "extension.js": "const Main = imports.ui.main;\n"
                    "function init() {}\n"
                    "function enable() { Main.panel.statusArea.dateMenu.container.hide(); }\n"
                    "function disable() { Main.panel.statusArea.dateMenu.container.show(); }\n",
}
KEYSYMS = {"Return": 0xFF0D, "Tab": 0xFF09, "Escape": 0xFF1B, "Right": 0xFF53, "Left": 0xFF51}



class GnomeShell:
    """gnome-shell --headless on `desktop` (a Desktop without an X display, whose session bus
    starts this machine's services, so that the real portals start on demand)."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.process = None
        self.bus = None
        self._keyboard = None
        self._screenshot_name = False
        self._captures = 0

    # -- starting ---------------------------------------------------------------------------

    def start_on_made_up_desktop(self, outputs=OUTPUTS, experimental=()):
        """Starts the shell as start() does, its wallpaper a made-up desktop whose neighbouring
        pixels all differ, so that a picture cut from the wrong place or resampled shows at
        once."""
        wallpaper = os.path.join(self.desktop.folder, "wallpaper.ppm")
        desktop_picture(640, 480).save_ppm(wallpaper)
        subprocess.run(["convert", wallpaper, "png:" + wallpaper + ".png"], check=True,
                       timeout=60)
        self.start(outputs=outputs, wallpaper=wallpaper + ".png", experimental=experimental)

    def start(self, program=None, attempts=4, outputs=OUTPUTS, wallpaper=None,
              experimental=()):
        """Starts the shell with a virtual monitor of each size of `outputs` (left, top, width,
        height) and `wallpaper` (a PNG file, tiled) if given; `program`: the executable the
        installed launcher names; `experimental`: Mutter's experimental features to turn on
        ("scale-monitor-framebuffer": monitors laid out logically, fractional scales). About one
        start in eight hangs before the shell is on the bus: that start is ended and made
        again (setting up the desktop, not a test's verdict)."""
        env = self.desktop.env
        env.update({"XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_TYPE": "wayland",
                    "GSETTINGS_BACKEND": "keyfile", "WAYLAND_DISPLAY": DISPLAY_NAME})
        self.desktop.assert_private()
        if program is not None:
            self.install_launcher(program)
        self._write_settings(wallpaper, experimental)
        self.bus = dbus.bus.BusConnection(self.desktop.session_bus_address)
        for attempt in range(attempts):
            log = open(self.desktop._path("gnome-shell.log"), "wb")
            try:
                self.process = self.desktop._spawn(
                    ["gnome-shell", "--headless", "--wayland", "--no-x11", "--wayland-display",
                     DISPLAY_NAME] + [a for w, h in ((o[2], o[3]) for o in outputs)
                                      for a in ("--virtual-monitor", f"{w}x{h}")],
                    stdout=log, stderr=log)
            finally:
                log.close()
            try:
                wait_for(self._started, 60, "GNOME Shell to start", 0.5)
                break
            except AssertionError:
                self.desktop.end_process(self.process)
                if attempt == attempts - 1:
                    raise
        bus = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        bus.UpdateActivationEnvironment(
            {"WAYLAND_DISPLAY": DISPLAY_NAME, "XDG_CURRENT_DESKTOP": "GNOME",
             "XDG_SESSION_TYPE": "wayland", "GSETTINGS_BACKEND": "keyfile",
             "HOME": env["HOME"], "XDG_RUNTIME_DIR": env["XDG_RUNTIME_DIR"]},
            dbus_interface="org.freedesktop.DBus")
        # The overview opens as the shell starts, and again once its start-up animation ends.
        for _ in range(2):
            wait_for(self._overview_closed, 30, "the overview to close", 0.5)
            time.sleep(1)
        # Starts the portal as a client would, with the activation environment just set.
        self.bus.get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop")\
            .Get("org.freedesktop.portal.Screenshot", "version",
                 dbus_interface="org.freedesktop.DBus.Properties", timeout=60)
        # The remote-desktop session our keys come through shows an icon in the top bar:
        # start it now, so that it is there in every capture.
        self._start_keyboard()
        return self

    def set_scales(self, outputs, scales):
        """Places the monitors at `outputs` (left, top in the layout, width, height) with
        `scales`, the first one primary, until the shell ends (DisplayConfig's temporary
        method); answers the layout mode (1 logical, 2 physical: GNOME's default)."""
        name = "org.gnome.Mutter.DisplayConfig"
        config = dbus.Interface(self.bus.get_object(name, "/org/gnome/Mutter/DisplayConfig"), name)
        serial, monitors, _, properties = config.GetCurrentState()
        logical = []
        for index, (monitor, (left, top, _, _), scale) in enumerate(zip(monitors, outputs, scales)):
            mode = next(m[0] for m in monitor[1] if m[6].get("is-current"))
            logical.append((dbus.Int32(left), dbus.Int32(top), dbus.Double(scale), dbus.UInt32(0),
                            index == 0, [(monitor[0][0], mode, {})]))
        config.ApplyMonitorsConfig(serial, dbus.UInt32(1), logical, {})
        wait_for(lambda: [float(m[2]) for m in config.GetCurrentState()[2]] == list(scales), 30,
                 "the monitors' new scales")
        return int(properties.get("layout-mode", 1))

    def _started(self):
        if self.process.poll() is not None:
            raise HarnessError(f"gnome-shell ended (status {self.process.returncode})")
        return self.bus.name_has_owner("org.gnome.Shell")

    def _overview_closed(self):
        shell = self.bus.get_object("org.gnome.Shell", "/org/gnome/Shell")
        properties = dbus.Interface(shell, "org.freedesktop.DBus.Properties")
        try:
            active = properties.Get("org.gnome.Shell", "OverviewActive")
        except dbus.DBusException:
            return False  # its name is on the bus a moment before its objects
        if active:
            properties.Set("org.gnome.Shell", "OverviewActive", False)
            return False
        return True

    def _write_settings(self, wallpaper=None, experimental=()):
        """No banners over the desktop, the extension that hides the clock, and Mutter's
        `experimental` features."""
        folder = os.path.join(self.desktop.home, ".config", "glib-2.0", "settings")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "keyfile"), "w", encoding="utf-8") as out:
            out.write("[org/gnome/desktop/notifications]\nshow-banners=false\n\n"
                      f"[org/gnome/shell]\nenabled-extensions=['{EXTENSION_UUID}']\n")
            if experimental:
                features = ", ".join(f"'{feature}'" for feature in experimental)
                out.write(f"\n[org/gnome/mutter]\nexperimental-features=[{features}]\n")
            if wallpaper:
                out.write(f"\n[org/gnome/desktop/background]\npicture-uri='file://{wallpaper}'\n"
                          f"picture-uri-dark='file://{wallpaper}'\npicture-options='wallpaper'\n")
        extension = os.path.join(self.desktop.home, ".local", "share", "gnome-shell",
                                 "extensions", EXTENSION_UUID)
        os.makedirs(extension, exist_ok=True)
        for name, text in EXTENSION_FILES.items():
            with open(os.path.join(extension, name), "w", encoding="utf-8") as out:
                out.write(text)

    def install_launcher(self, program):
        """The program's desktop entry where GNOME looks for installed applications: GNOME
        Shell links our window to it by its app id, and the portal names it in its question."""
        folder = os.path.join(self.desktop.home, ".local", "share", "applications")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, APP_ID + ".desktop"), "w", encoding="utf-8") as out:
            out.write(f"[Desktop Entry]\nType=Application\nName=Duskell\nExec={program}\n"
                      "Terminal=false\n")

    # -- the permission store -------------------------------------------------------------

    def _store(self):
        name, path, interface = PERMISSION_STORE
        return dbus.Interface(self.bus.get_object(name, path), interface)

    def set_permission(self, app_id, answer):
        self._store().SetPermission("screenshot", True, "screenshot", app_id, [answer])

    def permission(self, app_id):
        """The stored answer for `app_id` ("yes", "no"), or None."""
        try:
            entries, _ = self._store().Lookup("screenshot", "screenshot")
        except dbus.DBusException:
            return None
        answer = entries.get(app_id)
        return str(answer[0]) if answer else None

    # -- seeing and typing ----------------------------------------------------------------

    def shows_question(self, handle):
        """Whether GNOME Shell shows the question of request `handle`: it serves the question's
        Request object only while the question holds the keyboard, from the moment it opens."""
        try:
            xml = self.bus.get_object("org.gnome.Shell.Portal", handle).Introspect(
                dbus_interface="org.freedesktop.DBus.Introspectable")
        except dbus.DBusException:
            return False
        return "org.freedesktop.impl.portal.Request" in xml

    def capture(self):
        """The whole desktop as one Picture, as GNOME Shell takes it for its portal. The test
        asks the shell directly, under the name of GNOME's own screenshot tool (the shell
        serves only its own tools): through the portal its requests would meet the program's
        own, and the shell takes one picture at a time for each caller."""
        if not self._screenshot_name:
            self.bus.request_name("org.gnome.Screenshot")
            self._screenshot_name = True
        shell = self.bus.get_object("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot")
        self._captures += 1
        path = os.path.join(self.desktop.folder, f"capture-{self._captures}.png")
        done, _ = shell.Screenshot(False, False, path,
                                   dbus_interface="org.gnome.Shell.Screenshot", timeout=60)
        if not done:
            raise HarnessError("GNOME Shell took no picture for the test")
        return take_png(path)

    def key(self, name):
        """Presses and releases one key, as a keyboard on the shell's own seat would."""
        for pressed in (True, False):
            self._keyboard.NotifyKeyboardKeysym(dbus.UInt32(KEYSYMS[name]), pressed)

    def _start_keyboard(self):
        if self._keyboard is None:
            desktop = self.bus.get_object("org.gnome.Mutter.RemoteDesktop",
                                          "/org/gnome/Mutter/RemoteDesktop")
            path = desktop.CreateSession(dbus_interface="org.gnome.Mutter.RemoteDesktop")
            session = dbus.Interface(self.bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                                     "org.gnome.Mutter.RemoteDesktop.Session")
            session.Start()
            self._keyboard = session

    def stop(self):
        if self._keyboard is not None:
            try:
                self._keyboard.Stop()
            except dbus.DBusException:
                pass
        if self.process is not None:
            self.desktop.end_process(self.process)


class LauncherScope:
    """The systemd scope GNOME's launcher starts an application in, app-gnome-APPID-N.scope:
    the portal reads the program's app id from it. Made in the cgroup tree systemd reads on
    this machine (the unified one, or name=systemd beside the controllers), and removed at the
    end."""

    def __init__(self):
        uid = os.geteuid()
        unit = f"app-gnome-{APP_ID}-{os.getpid()}{time.monotonic_ns() % 100000}.scope"
        inside = f"user.slice/user-{uid}.slice/user@{uid}.service/app.slice/{unit}"
        # A machine runs either the unified tree alone, or it beside the controllers' trees
        # with systemd's own (name=systemd): the process goes into each that is there.
        roots = ["/sys/fs/cgroup"] if os.path.exists("/sys/fs/cgroup/cgroup.procs") else \
            [r for r in ("/sys/fs/cgroup/unified", "/sys/fs/cgroup/systemd") if os.path.isdir(r)]
        self.folders = [os.path.join(root, inside) for root in roots]

    def __enter__(self):
        for folder in self.folders:
            os.makedirs(folder)
        return self

    def command(self, args):
        """`args`, run from inside the scope: the process moves itself in before it execs."""
        move = " && ".join(f'echo $$ > "{folder}/cgroup.procs"' for folder in self.folders)
        return ["/bin/sh", "-c", move + ' && exec "$@"', "scope"] + list(args)

    def __exit__(self, *exc):
        # Empty once the program has ended; the made parents stay, as systemd's own would.
        for folder in self.folders:
            for _ in range(50):
                try:
                    os.rmdir(folder)
                    break
                except OSError:
                    time.sleep(0.1)
        return False
