"""sway 1.7 headless (real_sway.py, no portal) as a desktop without a session manager, for the
tests of the windows the program asks to close: Wayland editors run by nobody with documents
in a folder of nobody's, the views as sway's tree gives them, and keys typed by wtype into the
focused view.

wtype's first key after it connects is lost on sway 1.7 (the seat's switch to its new virtual
keyboard takes it; the keys right after it arrive), so every wtype call here starts with a
Shift_L that may or may not arrive and changes nothing either way.
"""

import json
import os
import shutil
import subprocess

from duskell_e2e import wait_for
from real_sway import Sway

# Each editor's command on Wayland, and the keys that answer its "Save changes?" with Save
# (wtype's arguments): a Qt question box's bare letter. (Mousepad's GTK question takes no key
# from wtype on sway 1.7, whatever the key.)
EDITORS = {
    "featherpad": {"command": ["env", "QT_QPA_PLATFORM=wayland", "featherpad"], "save": ["s"]},
}


def have_sway_session():
    return all(shutil.which(command) for command in ("sway", "swaymsg", "wtype"))


class SwaySession:
    def __init__(self, desktop):
        self.desktop = desktop
        self.sway = Sway(desktop, portal=False)
        self.folder = os.path.join(desktop.folder, "nobody")
        self.started = []

    def __enter__(self):
        ppm = os.path.join(self.desktop.folder, "wallpaper.ppm")
        with open(ppm, "wb") as out:
            out.write(b"P6 8 8 255\n" + bytes(8 * 8 * 3))
        self.sway.start(wallpapers=[ppm, ppm])
        os.mkdir(self.folder)
        os.chown(self.folder, self.sway.user.pw_uid, self.sway.user.pw_gid)
        return self

    def __exit__(self, *exc):
        for process in self.started:
            self.desktop.end_process(process)
        self.sway.stop()

    def running(self):
        return self.sway.sway.poll() is None

    def document(self, name, text):
        """A file of nobody's, which the editors may write."""
        path = os.path.join(self.folder, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        os.chown(path, self.sway.user.pw_uid, self.sway.user.pw_gid)
        return path

    def views(self):
        """Every view of sway's tree, tiled or floating."""
        tree = json.loads(self.sway.run(["swaymsg", "-t", "get_tree", "-r"]))
        found, todo = [], [tree]
        while todo:
            node = todo.pop()
            if node.get("pid") and node.get("type") in ("con", "floating_con"):
                found.append(node)
            todo += node.get("nodes", []) + node.get("floating_nodes", [])
        return sorted(found, key=lambda view: view["id"])

    def view(self, con_id):
        return next((v for v in self.views() if v["id"] == con_id), None)

    def start_editor(self, kind, path, text_to_add=""):
        """`kind` (EDITORS) with `path` open, run by nobody, with `text_to_add` typed into it
        unsaved. Answers (process, its view)."""
        process = self.desktop._spawn(self.sway.as_user(EDITORS[kind]["command"] + [path]),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.started.append(process)
        name = os.path.basename(path)
        view = wait_for(lambda: [v for v in self.views() if v["pid"] == process.pid
                                 and name in (v.get("name") or "")], 60,
                        f"{kind}'s view of {name}", interval=0.2)[0]
        if text_to_add:
            self.type_into(view, [text_to_add])
            # Both editors mark a modified document with a star in their title.
            wait_for(lambda: (self.view(view["id"]) or {}).get("name", "").startswith("*"), 30,
                     "the document to be modified", interval=0.2)
            view = self.view(view["id"])
        return process, view

    def type_into(self, view, wtype_args):
        self.sway.swaymsg(f"[con_id={view['id']}] focus")
        self.sway.run(["wtype", "-k", "Shift_L"] + list(wtype_args))

    def wait_for_question(self, process, view):
        """The editor's question, once it shows: a view of its own besides `view`."""
        return wait_for(lambda: [v for v in self.views() if v["pid"] == process.pid
                                 and v["id"] != view["id"]], 120,
                        "the editor's question", interval=0.2)[0]

    def save_keys(self, kind):
        return EDITORS[kind]["save"]
