"""sway 1.7, headless, with xdg-desktop-portal-wlr, inside a Desktop's folder. sway refuses to
run as root: sway, its session bus, pipewire (without which the wlr portal ends at once), the
portal and the program under test all run as the unprivileged user nobody, with a runtime
folder of their own inside the test's folder. Nothing is left behind but what the test's
folder holds."""

import json
import os
import pwd
import signal
import subprocess
import time

from duskell_e2e import HarnessError, picture_from_ppm, wait_for
from private_buses import bus_config
from private_processes import boot_ticks, signal_pid
from real_farewell import take_png
from screen_frames import desktop_picture

DISPLAY_NAME = "duskell-sway"
# Two outputs side by side: the headless back end's first, and one added over swaymsg.
OUTPUTS = ((0, 0, 1280, 720), (1280, 0, 1024, 768))
# The wlr portal's picture: one fixed file for every user of the machine.
PORTAL_FILE = "/tmp/out.png"


class Sway:
    def __init__(self, desktop, portal=True, output_options=("", "")):
        """`portal` False: no pipewire, and a bus that can start no portal at all.
        `output_options`: more of sway's output settings for each of OUTPUTS ("scale 2")."""
        self.desktop = desktop
        self.user = pwd.getpwnam("nobody")
        self.sway = None
        self.portal = portal
        self.output_options = output_options

    def as_user(self, args):
        """`args` as run by nobody: its ids, no other groups, no privileges kept."""
        return ["setpriv", f"--reuid={self.user.pw_uid}", f"--regid={self.user.pw_gid}",
                "--clear-groups", "--inh-caps=-all", "--"] + list(args)

    def start_on_made_up_desktops(self, outputs=OUTPUTS, scales=(1, 1), sizes=None):
        """Starts sway as start() does, each output's wallpaper a made-up desktop whose
        neighbouring pixels all differ (a picture cut from the wrong place, shifted, scaled or
        turned shows at once), of the size `sizes` gives it, by default the output's mode."""
        if sizes is None:
            sizes = [(width, height) for _, _, width, height in outputs]
        wallpapers = []
        for index, (width, height) in enumerate(sizes):
            ppm = os.path.join(self.desktop.folder, f"wallpaper-{index}.ppm")
            desktop_picture(width, height).save_ppm(ppm)
            wallpapers.append(ppm)
        self.start(wallpapers=wallpapers, outputs=outputs, scales=scales)

    def start(self, wallpapers, outputs=OUTPUTS, scales=(1, 1)):
        """Starts sway with one wallpaper (a PPM file) on each of `outputs` (logical left, top,
        and the mode's width and height), each at its scale of `scales`."""
        desktop = self.desktop
        if os.path.lexists(PORTAL_FILE):
            raise HarnessError(f"{PORTAL_FILE} is left over from something else: the wlr portal "
                               "cannot write its picture there")
        # nobody may pass through the test's folder, and owns the runtime folder and the home.
        os.chmod(desktop.folder, 0o711)
        runtime = desktop.env["XDG_RUNTIME_DIR"]
        for folder in (runtime, desktop.home):
            os.chown(folder, self.user.pw_uid, self.user.pw_gid)
        env = desktop.env
        env.update({"XDG_CURRENT_DESKTOP": "sway", "XDG_SESSION_TYPE": "wayland",
                    "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                    "WLR_RENDERER": "pixman", "WLR_HEADLESS_OUTPUTS": "1"})
        env.pop("DISPLAY", None)
        env["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus(runtime)
        if self.portal:
            # Kept off the bus: pipewire would start the portal there before sway runs, and
            # the portal would never find sway.
            self._spawn_logged("pipewire", ["env", "-u", "DBUS_SESSION_BUS_ADDRESS", "pipewire"])
            # The wlr portal ends at once, or waits, where pipewire does not answer yet.
            wait_for(lambda: os.path.exists(os.path.join(runtime, "pipewire-0")), 30,
                     "pipewire's socket")
        config = os.path.join(desktop.folder, "sway.config")
        with open(config, "w", encoding="utf-8") as out:
            for index, ((left, top, width, height), scale) in enumerate(zip(outputs, scales)):
                options = self.output_options[index] if index < len(self.output_options) else ""
                if "scale" not in options:
                    options = f"scale {scale} {options}"
                out.write(f"output HEADLESS-{index + 1} mode {width}x{height} pos {left} {top} "
                          f"{options}\n")
            out.write("default_border none\nfocus_follows_mouse no\nxwayland disable\n")
            for index, wallpaper in enumerate(wallpapers):
                png = wallpaper + ".png"
                subprocess.run(["convert", wallpaper, "png:" + png], check=True, timeout=60)
                os.chmod(png, 0o644)
                out.write(f"output HEADLESS-{index + 1} bg {png} center\n")
        os.chmod(config, 0o644)
        self.sway = self._spawn_logged("sway", ["sway", "-c", config])
        socket_path = os.path.join(runtime, "wayland-1")
        wait_for(lambda: self._alive() and os.path.exists(socket_path), 30, "sway's socket")
        env["WAYLAND_DISPLAY"] = "wayland-1"
        env["SWAYSOCK"] = self._sway_socket(runtime)
        self.swaymsg("create_output")
        wait_for(lambda: len(self.outputs()) == 2, 30, "sway's second output")
        self._update_activation_environment()
        desktop.assert_private()
        return self

    def _alive(self):
        if self.sway.poll() is not None:
            raise HarnessError(f"sway ended (status {self.sway.returncode})")
        return True

    def _sway_socket(self, runtime):
        def found():
            names = [n for n in os.listdir(runtime) if n.startswith("sway-ipc.")]
            return os.path.join(runtime, names[0]) if names else None
        return wait_for(found, 30, "sway's IPC socket")

    def _start_bus(self, runtime):
        """A session bus of nobody's own (the Desktop's buses accept only root), which starts
        the machine's portals on demand."""
        socket_path = os.path.join(runtime, "bus")
        config = os.path.join(self.desktop.folder, "sway-session-bus.conf")
        with open(config, "w", encoding="utf-8") as out:
            out.write(bus_config(socket_path,
                                 "<standard_session_servicedirs/>" if self.portal else ""))
        os.chmod(config, 0o644)
        self._spawn_logged("sway-session-bus",
                           ["dbus-daemon", "--nofork", "--nopidfile", f"--config-file={config}"])
        wait_for(lambda: os.path.exists(socket_path), 30, "nobody's session bus")
        return "unix:path=" + socket_path

    def _update_activation_environment(self):
        env = self.desktop.env
        names = ("WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR",
                 "HOME", "SWAYSOCK")
        entries = ", ".join(f"'{n}': '{env[n]}'" for n in names)
        self.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                  "--object-path", "/org/freedesktop/DBus", "--method",
                  "org.freedesktop.DBus.UpdateActivationEnvironment", "{" + entries + "}"])
        if not self.portal:
            return
        # sway's own back end first: the portal gives no screenshots where it finds that back
        # end still starting. Then the portal, as a client starts it, with that environment.
        self.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.impl.portal.desktop.wlr",
                  "--object-path", "/org/freedesktop/portal/desktop", "--method",
                  "org.freedesktop.DBus.Peer.Ping"], timeout=60)
        self.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop",
                  "--object-path", "/org/freedesktop/portal/desktop", "--method",
                  "org.freedesktop.DBus.Properties.Get", "org.freedesktop.portal.Screenshot",
                  "version"], timeout=60)

    def _spawn_logged(self, name, args):
        log = open(self.desktop._path(f"{name}.log"), "wb")
        try:
            return self.desktop._spawn(self.as_user(args), stdout=log, stderr=log)
        finally:
            log.close()

    def run(self, args, timeout=30):
        done = self.desktop.run(self.as_user(args), timeout=timeout)
        if done.returncode != 0:
            raise HarnessError(f"{args[0]} failed: {done.stderr.strip()}")
        return done.stdout

    def swaymsg(self, *command):
        return self.run(["swaymsg"] + list(command))

    def outputs(self):
        return json.loads(self.run(["swaymsg", "-t", "get_outputs", "-r"]))

    def capture(self):
        """Every output as one Picture, as grim (which the wlr portal runs) takes it."""
        path = os.path.join(self.desktop.home, f"capture-{time.monotonic_ns()}.png")
        self.run(["grim", path])
        return take_png(path)

    def capture_output(self, name):
        """One output as grim takes it, at the output's own scale: its native pixels, upright.
        Through a pipe: no file is written."""
        done = subprocess.run(self.as_user(["grim", "-t", "ppm", "-o", name, "-"]),
                              env=self.desktop.env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        if done.returncode != 0:
            raise HarnessError(f"grim failed: {done.stderr.decode(errors='replace').strip()}")
        return picture_from_ppm(done.stdout)

    def stop(self):
        """Ends sway, then what it and the bus started as nobody (swaybg, the portals): each
        by its id, as children of processes the Desktop ends."""
        if self.sway is not None:
            self.desktop.end_process(self.sway)
        listed = boot_ticks()
        for pid in self._nobody_processes():
            signal_pid(pid, signal.SIGTERM, listed)

    def _nobody_processes(self):
        """The processes of nobody whose environment names our runtime folder."""
        runtime = self.desktop.env["XDG_RUNTIME_DIR"].encode()
        found = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                if os.stat(f"/proc/{name}").st_uid != self.user.pw_uid:
                    continue
                with open(f"/proc/{name}/environ", "rb") as environ:
                    if b"XDG_RUNTIME_DIR=" + runtime + b"\0" in environ.read():
                        found.append(int(name))
            except OSError:
                continue
        return found
