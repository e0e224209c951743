"""Windows found and typed into on the private X screen, through xdotool: for a program that
runs freely (one held still answers only our own connection; see holding_still.py)."""

import subprocess

from harness_basics import SET_UP_TIMEOUT, wait_for


class XdotoolInput:
    """xdotool on the display of `processes` (PrivateProcesses)."""

    def __init__(self, processes):
        self.processes = processes

    def xdotool(self, *args, check=False):
        """Runs xdotool with `args` (each made a string) on our display; a CompletedProcess,
        or with `check` an error should xdotool fail."""
        done = self.processes.run(["xdotool"] + [str(a) for a in args], timeout=30)
        if check:
            done.check_returncode()
        return done

    def search(self, *criteria):
        """Ids of the visible windows that `criteria` find ("--class", "Weston")."""
        result = subprocess.run(["xdotool", "search", "--onlyvisible", *criteria],
                                env=self.processes.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, timeout=30)
        return [int(line) for line in result.stdout.split()]

    def windows(self, title):
        """Ids of the visible windows whose title is exactly `title`."""
        return self.search("--name", f"^{title}$")

    def wait_for_window(self, title, timeout=SET_UP_TIMEOUT):
        """The first visible window titled exactly `title`, once there is one."""
        found = wait_for(lambda: self.windows(title), timeout, f"a window titled {title!r}",
                         interval=0.1)
        return found[0]

    def window_areas(self, title):
        """(x, y, width, height) of each visible window titled exactly `title`, sorted."""
        areas = []
        for window in self.windows(title):
            try:
                areas.append(self.window_geometry(window))
            except subprocess.CalledProcessError:
                pass  # gone meanwhile
        return sorted(areas)

    def window_geometry(self, window):
        """(x, y, width, height) of a window, from xdotool."""
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)],
                             env=self.processes.env, stdout=subprocess.PIPE, text=True,
                             timeout=30, check=True).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def key(self, keys, window=None):
        """Types key chords (xdotool names, e.g. "ctrl+z"), to `window` after focusing it."""
        if window is not None:
            subprocess.run(["xdotool", "windowfocus", str(window)], env=self.processes.env,
                           timeout=30, check=True)
        subprocess.run(["xdotool", "key", "--clearmodifiers"] + keys.split(),
                       env=self.processes.env, timeout=30, check=True)
