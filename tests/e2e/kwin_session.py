"""A real KWin (kwin_wayland, headless, its virtual outputs) inside a harness Desktop, with
its own screenshot interface for the test's captures and the KDE screenshot portal on the
session bus. Used by test_kwin.py and the benchmarks.

KWin lets a program take its screenshot (org.kde.KWin.ScreenShot2) when a desktop file on
its XDG_DATA_DIRS names that program's executable by its full path and declares the interface;
the test's own Python gets one such file, in a folder of the test's.
"""

import json
import os
import shutil
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import STUB_INI, HarnessError, Picture, wait_for  # noqa: E402
from screen_frames import crop, desktop_picture  # noqa: E402

SOCKET = "duskell-kwin"
SCREENSHOT_INTERFACE = "org.kde.KWin.ScreenShot2"


class KWin:
    def __init__(self, desktop, process, capturer):
        self.desktop = desktop
        self.process = process
        self._capturer = capturer  # the test's own program that KWin lets take screenshots
        self._server = None
        self._name = None

    # -- captures through KWin's own interface --------------------------------------------

    def _serve(self):
        if self._server is None:
            self._server = self.desktop._spawn(
                [self._capturer, os.path.abspath(__file__), "--serve",
                 self.desktop.session_bus_address], stdin=subprocess.PIPE,
                stdout=subprocess.PIPE)
            self._name = self._server.stdout.readline().decode().strip()
            if not self._name:
                raise HarnessError("the capture helper did not start")
        return self._server

    def unique_name(self):
        """The name on the session bus that the test's captures come from."""
        self._serve()
        return self._name

    def capture(self, output, cursor=False):
        """One output as KWin shows it, a Picture; with `cursor`, the pointer drawn in."""
        server = self._serve()
        server.stdin.write(f"{output} {int(cursor)}\n".encode())
        server.stdin.flush()
        header = server.stdout.readline().decode().split()
        if not header or header[0] != "raw":
            raise HarnessError(f"KWin's capture of {output} failed: {' '.join(header)}")
        width, height, stride, fmt, length = (int(n) for n in header[1:])
        data = server.stdout.read(length)
        return _picture(data, dict(width=width, height=height, stride=stride, format=fmt))

    def capture_all(self, outputs, cursor=False):
        return [self.capture(name, cursor) for name in outputs]

    # -- the outputs ------------------------------------------------------------------------

    def arrange(self, scales, positions):
        """Gives each output (by name) its scale and its logical top-left, through KWin's own
        output management as the desktop's display settings do (kscreen-doctor), and waits
        until the outputs lie so."""
        settings = [f"output.{name}.scale.{scales[name]}" for name in scales]
        settings += [f"output.{name}.position.{x},{y}" for name, (x, y) in positions.items()]
        done = self.desktop.run(["kscreen-doctor", *settings], timeout=60)
        if done.returncode != 0:
            raise HarnessError(f"kscreen-doctor failed: {done.stdout} {done.stderr}")

        def arranged():
            lines = self.desktop.run(["kscreen-doctor", "-j"], timeout=60)
            if lines.returncode != 0:
                return False
            found = {output["name"]: output for output in json.loads(lines.stdout)["outputs"]}
            return all(float(found[name]["scale"]) == float(scales[name]) for name in scales) and \
                all((found[name]["pos"]["x"], found[name]["pos"]["y"]) == position
                    for name, position in positions.items())

        wait_for(arranged, 30, "KWin's outputs at their scales and places", 0.2)

    # -- ending ----------------------------------------------------------------------------

    def stop(self):
        if self._server is not None:
            self.desktop.end_process(self._server)
        self.desktop.end_process(self.process)


def _serve(address):
    """The capture helper: for each line "OUTPUT CURSOR" on standard input, one capture through
    KWin's interface, written as a line "raw WIDTH HEIGHT STRIDE FORMAT LENGTH" and the bytes
    (or a line saying what failed)."""
    import dbus
    bus = dbus.bus.BusConnection(address)
    kwin = bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2")
    out = sys.stdout.buffer
    out.write(bus.get_unique_name().encode() + b"\n")
    out.flush()
    for line in sys.stdin:
        output, cursor = line.split()
        read_fd, write_fd = os.pipe()
        chunks = []

        def read_all():
            while True:
                chunk = os.read(read_fd, 1 << 20)
                if not chunk:
                    return
                chunks.append(chunk)

        reader = threading.Thread(target=read_all, daemon=True)
        reader.start()
        try:
            results = kwin.CaptureScreen(
                output, {"include-cursor": cursor == "1", "native-resolution": True},
                dbus.types.UnixFd(write_fd), dbus_interface=SCREENSHOT_INTERFACE, timeout=30)
        except dbus.DBusException as error:
            results = None
            failure = str(error).replace("\n", " ")
        os.close(write_fd)  # KWin's copy ends the data once it has written it
        reader.join(30)
        os.close(read_fd)
        if results is None or reader.is_alive():
            out.write(f"failed {failure if results is None else 'pipe never ended'}\n".encode())
        else:
            data = b"".join(chunks)
            out.write(("raw %d %d %d %d %d\n" % (
                results["width"], results["height"], results["stride"], results["format"],
                len(data))).encode() + data)
        out.flush()


def _picture(data, results):
    """KWin's raw pixels as an RGB Picture. Its formats here are QImage's 32-bit ones: RGB32
    and ARGB32 (and premultiplied, opaque on a screen) keep blue, green, red, alpha in memory;
    RGBX8888 and RGBA8888 keep red, green, blue, alpha."""
    width, height = int(results["width"]), int(results["height"])
    stride, fmt = int(results["stride"]), int(results["format"])
    if len(data) < stride * height:
        raise HarnessError(f"KWin sent {len(data)} of {stride * height} bytes")
    if stride != width * 4:
        data = b"".join(data[y * stride:y * stride + width * 4] for y in range(height))
    order = {4: (2, 1, 0), 5: (2, 1, 0), 6: (2, 1, 0), 16: (0, 1, 2), 17: (0, 1, 2),
             18: (0, 1, 2)}.get(fmt)
    if order is None:
        raise HarnessError(f"KWin sent pixels in QImage format {fmt}")
    rgb = bytearray(width * height * 3)
    for channel, offset in enumerate(order):
        rgb[channel::3] = data[offset:width * height * 4:4]
    return Picture(width, height, bytes(rgb))


def install_build(desktop, build_dir, settings=STUB_INI):
    """The build in `build_dir` installed under a prefix of the test's own, with `settings`
    beside the program (by default a first run's: no question before the farewell): answers
    the prefix. KWin lets the installed program take its screenshot, through its launcher
    under the prefix."""
    prefix = os.path.join(desktop.folder, "prefix")
    done = desktop.run(["cmake", "--install", build_dir, "--prefix", prefix], timeout=120)
    if done.returncode != 0:
        raise HarnessError(f"cmake --install failed: {done.stdout} {done.stderr}")
    with open(os.path.join(prefix, "bin", "Duskell.ini"), "wb") as out:
        out.write(settings)
    return prefix


def allow_screenshots(data_dir, name, executable):
    """A desktop file in `data_dir`/applications that lets `executable` (its full path) take
    KWin's screenshot."""
    folder = os.path.join(data_dir, "applications")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".desktop"), "w", encoding="utf-8") as out:
        out.write("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + executable +
                  "\nX-KDE-DBUS-Restricted-Interfaces=" + SCREENSHOT_INTERFACE +
                  "\n")


def start_kwin(desktop, width, height, outputs=2, data_dirs=(), timeout=60.0, scale=None):
    """KWin on its virtual back end, `outputs` side by side, each width x height in the layout
    (its mode is that times `scale`; KWin's default 1 when None); its socket
    in our runtime folder, named by WAYLAND_DISPLAY from now on. The folders `data_dirs` (each
    with an applications folder) come first on its XDG_DATA_DIRS, after one of the test's own
    that lets this Python take screenshots. The session bus then starts the KDE portal with
    this environment."""
    desktop.assert_private()
    own = os.path.join(desktop.folder, "kwin-data")
    # KWin takes the first desktop file that names a program: this machine's Python has one
    # of its own, so the test's captures run on a copy of it that has none.
    capturer = os.path.join(desktop.folder, "kwin-capture")
    shutil.copy2(os.path.realpath(sys.executable), capturer)
    allow_screenshots(own, "duskell-test-capture", capturer)
    env = desktop.env
    env["XDG_DATA_DIRS"] = ":".join([own, *data_dirs, "/usr/share"])
    env["XDG_CURRENT_DESKTOP"] = "KDE"
    env["XDG_SESSION_TYPE"] = "wayland"
    env["KDE_FULL_SESSION"] = "true"
    env["KDE_SESSION_VERSION"] = "5"
    env["XDG_CACHE_HOME"] = os.path.join(desktop.home, ".cache")
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("DISPLAY", None)
    # KWin finds desktop files through the system's applications menu (/etc/xdg/menus): none
    # is found without it.
    kwin_env = dict(env, KWIN_FORCE_OWN_QPA="1", XDG_CONFIG_DIRS="/etc/xdg")
    kwin_env.pop("WAYLAND_DISPLAY", None)
    args = ["kwin_wayland", "--virtual", "--width", str(width), "--height", str(height),
            "--output-count", str(outputs), "--no-lockscreen", "--socket", SOCKET]
    if scale is not None:
        args += ["--scale", str(scale)]
    # Its file capability (cap_sys_resource) may lie outside a container's bounding set, where
    # exec refuses it: the dynamic loader runs it without.
    if not _exec_allowed():
        args = ["/lib64/ld-linux-x86-64.so.2", "/usr/bin/kwin_wayland"] + args[1:]
    log = open(desktop._path("kwin.log"), "wb")
    try:
        saved, desktop.env = desktop.env, kwin_env
        process = desktop._spawn(args, stdout=log, stderr=log)
    finally:
        desktop.env = saved
        log.close()
    socket_path = os.path.join(env["XDG_RUNTIME_DIR"], SOCKET)

    def up():
        if process.poll() is not None:
            raise HarnessError(f"kwin_wayland ended at once (status {process.returncode})")
        return os.path.exists(socket_path) and _screenshots_ready(desktop)

    # Its name comes on the bus before its effects load: wait for the screenshot interface.
    wait_for(up, timeout, "KWin's socket and its screenshot interface", 0.1)
    env["WAYLAND_DISPLAY"] = SOCKET
    desktop.assert_private()
    # Services the bus starts from now on (the portal) see the Wayland session.
    names = ("WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "XDG_DATA_DIRS",
             "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "XDG_CACHE_HOME", "HOME")
    desktop.run(["dbus-update-activation-environment"] + [f"{n}={env[n]}" for n in names],
                timeout=30).check_returncode()
    return KWin(desktop, process, capturer)


def start_scaled_kwin(desktop, wallpaper, width, height, data_dirs=()):
    """KWin with two outputs of the mode `width` x `height`, the first at scale 2 (half as large
    in the layout) and the second at 1 right beside it, each showing its own part of a desktop
    whose neighbouring pixels all differ, one picture pixel on each device pixel. Answers KWin,
    the outputs' names from left to right and KWin's own capture of each, taken before."""
    kwin = start_kwin(desktop, width, height, 2, data_dirs)
    kwin.arrange({"Virtual-0": 2, "Virtual-1": 1},
                 {"Virtual-0": (0, 0), "Virtual-1": (width // 2, 0)})
    picture = desktop_picture(3 * width, height)
    _, areas = show_wallpaper(desktop, wallpaper, picture, 2)
    outputs = sorted(areas, key=lambda name: areas[name][0])
    if [areas[name][2:] for name in outputs] != [(width, height)] * 2:
        raise HarnessError(f"the desktop's windows are not at the native sizes: {areas}")
    expected = [crop(picture, *areas[name]) for name in outputs]
    # What KWin shows is the picture, once it has drawn the windows.
    wait_for(lambda: [shot.data for shot in kwin.capture_all(outputs)] ==
             [part.data for part in expected], 30, "KWin to show the desktop picture", 0.2)
    return kwin, outputs, expected


def _exec_allowed():
    try:
        return subprocess.run(["kwin_wayland", "--version"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=30).returncode == 0
    except OSError:
        return False


def _screenshots_ready(desktop):
    done = subprocess.run(
        ["dbus-send", "--bus=" + desktop.session_bus_address, "--print-reply",
         "--dest=org.kde.KWin", "/org/kde/KWin/ScreenShot2",
         "org.freedesktop.DBus.Properties.Get", "string:" + SCREENSHOT_INTERFACE,
         "string:Version"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=30)
    return done.returncode == 0


def show_wallpaper(desktop, helper, picture, outputs):
    """Shows `picture` (of the whole desktop) through the test's Qt client; answers
    {output name: its area (x, y, width, height)} once every window has painted."""
    path = desktop._path("wallpaper.ppm")
    picture.save_ppm(path)
    env = dict(desktop.env, QT_QPA_PLATFORM="wayland")
    saved, desktop.env = desktop.env, env
    try:
        process = desktop._spawn([helper, path], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
    finally:
        desktop.env = saved
    areas = {}
    while True:
        line = _read_line(process, 30.0)
        if line == "shown":
            break
        kind, name, *numbers = line.split()
        if kind == "screen":
            areas[name] = tuple(int(n) for n in numbers)
    if len(areas) != outputs:
        raise HarnessError(f"the wallpaper found screens {areas}, not {outputs}")
    return process, areas


def _read_line(process, timeout):
    import select
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    if not ready:
        raise HarnessError("the wallpaper client said nothing")
    line = process.stdout.readline().decode().strip()
    if not line:
        raise HarnessError(f"the wallpaper client ended (status {process.poll()})")
    return line


if __name__ == "__main__" and sys.argv[1:2] == ["--serve"]:
    _serve(sys.argv[2])
