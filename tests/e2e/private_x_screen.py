"""The private X screen of one desktop: an Xvfb server, the monitors it is cut into, its
background, and captures of it."""

import os
import struct
import subprocess

from harness_basics import SET_UP_TIMEOUT, HarnessError, wait_for
from pictures import Picture
from x_connection import XConnection

# The real ImageMagick convert (a same-named program earlier on PATH may be something else).
_CONVERT = "/usr/bin/convert" if os.access("/usr/bin/convert", os.X_OK) else "convert"


class PrivateXScreen:
    """An Xvfb screen of width x height, 24 bits deep, started by start(); its programs run
    with `processes` (PrivateProcesses). xvfb_options: more options for Xvfb, e.g.
    ("-extension", "MIT-SHM") to run without shared memory images, as a display on another
    machine would."""

    def __init__(self, processes, width, height, xvfb_options=()):
        self.processes = processes
        self.width = width
        self.height = height
        self.xvfb_options = list(xvfb_options)
        self._x = None  # our own XConnection, once needed

    def start(self):
        """Starts Xvfb; DISPLAY names it from now on, and Qt programs take it."""
        _, number = self.processes.spawn_announcing(
            lambda fd: ["Xvfb", "-displayfd", str(fd), "-noreset", "-nolisten", "tcp",
                        "-screen", "0", f"{self.width}x{self.height}x24"] + self.xvfb_options,
            "Xvfb", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        display = ":" + number
        self.processes.display = display
        self.processes.env["DISPLAY"] = display
        self.processes.env["QT_QPA_PLATFORM"] = "xcb"

    def x_connection(self):
        """Our own connection to the Xvfb, opened on first use and closed by close()."""
        if self._x is None:
            self._x = XConnection(self.processes.display)
        return self._x

    def close(self):
        """Closes our own connection, which ends a grab of ours that a failing test left."""
        if self._x is not None:
            self._x.close()
            self._x = None

    # -- captures -----------------------------------------------------------------------------

    def capture(self):
        """The whole screen as a Picture."""
        out = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                             env=self.processes.env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=30, check=True).stdout
        return Picture(self.width, self.height, out)

    def capture_quick(self):
        """The whole screen as a Picture, like capture(), in about half the time (xwd and no
        conversion program): for tests that must see many frames of a large screen."""
        result = subprocess.run(["xwd", "-root", "-silent"], env=self.processes.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        if result.returncode != 0:
            # xwd gives up when a window goes while it looks at the windows' colour maps.
            return self.capture()
        out = result.stdout
        header = struct.unpack(">25I", out[:100])
        header_size, width, height = header[0], header[4], header[5]
        byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
        masks, colours = header[14:17], header[19]
        if (bits_per_pixel, byte_order, masks) != (32, 0, (0xFF0000, 0xFF00, 0xFF)):
            return self.capture()  # another pixel layout: let ImageMagick read it
        start = header_size + 12 * colours
        pixels = out[start:start + bytes_per_line * height]
        return Picture.from_xrgb(width, height, pixels, bytes_per_line)

    # -- monitors -----------------------------------------------------------------------------

    def set_monitor(self, name, geometry, output="none"):
        """Adds or replaces a monitor of the X screen (xrandr --setmonitor) and waits until the
        server lists it; a running Qt program sees a screen come or change."""
        self._xrandr("--setmonitor", name, geometry, output)
        wait_for(lambda: name in self.monitor_areas(), 10, f"monitor {name} to be listed")

    def delete_monitor(self, name):
        """Removes a monitor (xrandr --delmonitor): a running Qt program sees its screen go."""
        self._xrandr("--delmonitor", name)

    def _xrandr(self, action, name, *args):
        result = self.processes.run(["xrandr", action, name, *args], timeout=30)
        if result.returncode != 0:
            raise HarnessError(f"xrandr {action} {name} failed: {result.stderr.strip()}")

    def monitor_areas(self):
        """{name: (x, y, width, height)} of the monitors the X server lists."""
        out = self.processes.run(["xrandr", "--listmonitors"], timeout=30).stdout
        areas = {}
        for line in out.splitlines()[1:]:
            fields = line.split()
            if len(fields) < 3:
                continue
            size, _, offset = fields[2].partition("+")
            width, _, height = size.partition("x")
            x, _, y = offset.partition("+")
            areas[fields[1].lstrip("+*")] = (int(x), int(y), int(width.split("/")[0]),
                                             int(height.split("/")[0]))
        return areas

    # -- the background -----------------------------------------------------------------------

    def set_root_picture(self, picture, timeout=SET_UP_TIMEOUT):
        """Makes `picture` (of the screen's size) the desktop background and waits until the
        screen shows it exactly; names it as the background picture too, so that a compositor
        started later draws the same desktop (see XConnection.publish_background)."""
        if (picture.width, picture.height) != (self.width, self.height):
            raise HarnessError("the background must have the screen's size")
        path = self.processes.new_path("background.ppm")
        picture.save_ppm(path)
        self.processes.run(["display", "-window", "root", path], timeout=timeout)
        wait_for_capture(self.capture, lambda shot: shot.data == picture.data, timeout,
                         "the background to show on the screen")
        self.x_connection().publish_background(self.width, self.height)

    def paint_preview_desktop(self):
        """Makes a recognisable desktop the background: a gradient, a line, two window-like
        panels and captions, so that a frozen snapshot is easy to tell from a blank screen."""
        width, height = self.width, self.height
        w1, h1 = width * 45 // 100, height * 40 // 100
        x1, y1 = width * 8 // 100, height * 30 // 100
        w2, h2 = width * 34 // 100, height * 60 // 100
        x2, y2 = width * 58 // 100, height * 22 // 100
        size = height // 18
        font = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
        path = self.processes.new_path("desktop.ppm")
        self.processes.run([
            _CONVERT, "-size", f"{width}x{height}", "gradient:#2a6f97-#f4a259",
            "-fill", "none", "-stroke", "#ffffff30", "-strokewidth", "1",
            "-draw", f"path 'M 0,{height // 2} L {width},{height // 2}'", "-stroke", "none",
            "-fill", "#1d3557e0", "-draw", f"roundrectangle {x1},{y1} {x1 + w1},{y1 + h1} 12,12",
            "-fill", "#e63946", "-draw", f"rectangle {x1},{y1} {x1 + w1},{y1 + size}",
            "-fill", "#f1faee", "-draw", f"roundrectangle {x2},{y2} {x2 + w2},{y2 + h2} 12,12",
            "-fill", "#457b9d", "-draw", f"rectangle {x2},{y2} {x2 + w2},{y2 + size}",
        ] + (["-font", font] if os.path.exists(font) else []) + [
            "-fill", "white", "-pointsize", str(size * 3 // 2), "-gravity", "northwest",
            "-annotate", f"+{width // 20}+{height // 20}", "Duskell preview desktop",
            "-pointsize", str(size), "-fill", "#f1faee",
            "-annotate", f"+{x1 + 20}+{y1 + size * 2}", "$ scripts/run.sh\ndry run: nothing ends",
            "-fill", "#1d3557",
            "-annotate", f"+{x2 + 20}+{y2 + size * 2}",
            "Notes\n- frozen screen\n- eight dark steps\n- farewell text",
            "-depth", "8", "ppm:" + path,
        ], timeout=60).check_returncode()
        with open(path, "rb") as ppm:
            header = [ppm.readline() for _ in range(3)]  # P6, width height, 255
            data = ppm.read()
        if header[0].strip() != b"P6" or header[1].split() != [b"%d" % width, b"%d" % height]:
            raise HarnessError(f"convert wrote no {width}x{height} picture: {header!r}")
        self.set_root_picture(Picture(width, height, data))


def wait_for_capture(capture, predicate, timeout=SET_UP_TIMEOUT, what="the screen to change",
                     interval=0.2):
    """Polls `capture()` until `predicate(capture)` holds; answers that capture."""
    def shown():
        shot = capture()
        return shot if predicate(shot) else None

    return wait_for(shown, timeout, what, interval)
