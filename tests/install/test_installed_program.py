"""The installed program on the e2e harness's private Xvfb and buses: where it keeps its
settings (beside itself, the user's XDG folder, a system-wide folder), its first run with a
fresh HOME, and the launcher's entries for real: the plain entry asks every time, its three
actions act at once. The executable is a front that loads no toolkit library: a farewell's
screens are frozen before the program's library (and Qt) is loaded, other starts freeze
nothing, and a front without its library says so.

    /usr/bin/python3 tests/install/test_installed_program.py --build-dir build
"""

import os
import re
import shutil
import stat
import subprocess
import sys
import time
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "e2e"))

import installed  # noqa: E402
from duskell_e2e import SET_UP_TIMEOUT, STUB_INI, Desktop, wait_for  # noqa: E402
from holding_still import continue_process  # noqa: E402
from installed import APP_ID, exec_arguments, install, main, read_desktop_file  # noqa: E402
from program_under_test import copy_program  # noqa: E402
from session_requests import as_seen, exit_requests, gnome, seen_requests  # noqa: E402

# The whole farewell of a run without a mode: (9 + len("See you... ")) ticks of 300 ms.
FAREWELL_SECONDS = 6.0
# A folder name that is not UTF-8 (Latin-1 "café"), as the environment carries it.
NOT_UTF8 = os.fsdecode(b"caf\xe9")
EARLY = "Duskell frozen screen"  # the windows that freeze the screens at once
# What the front may load: libc and the X client libraries (and the C++ runtime).
FRONT_LIBRARIES = re.compile(r"lib(c|m|gcc_s|stdc\+\+|xcb|xcb-randr|xcb-shape)\.so\.\d+")


def run_text(args):
    return subprocess.run(args, stdout=subprocess.PIPE, check=True, text=True, timeout=60).stdout


def process_state(pid):
    """The state letter of process `pid` ("T": stopped), or "" once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat_file:
            return stat_file.read().rpartition(")")[2].split()[0]
    except FileNotFoundError:
        return ""


def mapped_files(pid):
    """The files mapped into process `pid`."""
    with open(f"/proc/{pid}/maps") as maps:
        return {line.split(None, 5)[5].strip() for line in maps if len(line.split(None, 5)) == 6}


class InstalledProgram:
    """The build installed under /usr in a DESTDIR inside the desktop's folder."""

    def __init__(self, desktop):
        self.destdir = os.path.join(desktop.folder, "dest")
        install(self.destdir, "/usr")
        self.bin = os.path.join(self.destdir, "usr", "bin")
        self.exe = os.path.join(self.bin, "duskell")
        self.desktop_file = os.path.join(self.destdir, "usr", "share", "applications",
                                         f"{APP_ID}.desktop")

    def beside(self):
        return os.path.join(self.bin, "Duskell.ini")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def settings_path(desktop, program, **env):
    """What --settings-path prints with the desktop's environment changed by `env` (a value of
    None unsets the variable), as bytes without the line end."""
    saved = dict(desktop.env)
    try:
        for key, value in env.items():
            if value is None:
                desktop.env.pop(key, None)
            else:
                desktop.env[key] = value
        process = desktop.start([program.exe, "--settings-path"])  # bytes, not text
        out, err = process.communicate(timeout=30)
    finally:
        desktop.env = saved
    if process.returncode != 0 or not out.endswith(b"\n"):
        raise AssertionError(f"--settings-path failed: {err!r}")
    return out[:-1]


class InstalledProgramTest(unittest.TestCase):
    def test_where_the_settings_file_is(self):
        with Desktop(display=False) as desktop:
            program = InstalledProgram(desktop)
            folder = desktop.folder
            home = os.path.join(folder, "home-" + NOT_UTF8)
            os.mkdir(home)
            user = os.path.join(home, ".config", "duskell", "Duskell.ini")
            config_home = os.path.join(folder, "config-home")
            system1 = os.path.join(folder, "system1")
            system2 = os.path.join(folder, "system2")
            both_systems = f"{system1}:{system2}"
            in_system = lambda root: os.path.join(root, "duskell", "Duskell.ini")  # noqa: E731

            # (what is there, environment, the file named), in the order the files appear.
            cases = [
                ("nothing: the user's file, to be written", [],
                 dict(HOME=home, XDG_CONFIG_DIRS=both_systems), user),
                ("XDG_CONFIG_HOME honoured", [],
                 dict(HOME=home, XDG_CONFIG_HOME=config_home), in_system(config_home)),
                ("a system-wide file when the user has none", [in_system(system2)],
                 dict(HOME=home, XDG_CONFIG_DIRS=both_systems), in_system(system2)),
                ("the first system folder in order", [in_system(system1)],
                 dict(HOME=home, XDG_CONFIG_DIRS=both_systems), in_system(system1)),
                ("the user's file over the system-wide one", [user],
                 dict(HOME=home, XDG_CONFIG_DIRS=both_systems), user),
                ("beside the executable wins over both", [program.beside()],
                 dict(HOME=home, XDG_CONFIG_DIRS=both_systems), program.beside()),
            ]
            for what, appear, env, expected in cases:
                with self.subTest(what):
                    for path in appear:
                        write(path, STUB_INI)
                    self.assertEqual(settings_path(desktop, program, **env),
                                     os.fsencode(expected))
            self.assertIn(os.fsencode(home), os.fsencode(user))

            # The executable's own folder, by the bytes of its name (copied with its library).
            moved = os.path.join(folder, "copy-" + NOT_UTF8)
            program.exe = copy_program(program.exe, moved)
            write(os.path.join(os.path.dirname(program.exe), "Duskell.ini"), STUB_INI)
            self.assertEqual(settings_path(desktop, program, HOME=home),
                             os.fsencode(os.path.join(os.path.dirname(program.exe),
                                                      "Duskell.ini")))

    def test_the_front_freezes_a_farewell_before_any_toolkit_library_loads(self):
        with Desktop(480, 360) as desktop:
            program = InstalledProgram(desktop)
            library = os.path.join(program.destdir, "usr", installed.program_library())
            self.assertTrue(os.path.isfile(library), library)
            needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*?)\]",
                                run_text(["readelf", "--dynamic", program.exe]))
            self.assertTrue(needed)
            self.assertEqual([name for name in needed if not FRONT_LIBRARIES.fullmatch(name)],
                             [], "the front links more than libc and xcb")
            write(program.beside(), STUB_INI)
            shim = os.path.join(os.path.abspath(installed.BUILD_DIR), "tests", "install",
                                "libduskell_stop_at_dlopen.so")
            desktop.env["LD_PRELOAD"] = shim
            # (arguments, whether the screens are frozen): only a farewell freezes them.
            cases = [
                (["--dry-run", "2"], True),
                (["--help"], False),
                (["--version"], False),
                (["--settings-path"], False),
                (["--settings"], False),
                (["--dry-run", "--no-such-option"], False),
            ]
            for arguments, freezes in cases:
                with self.subTest(arguments=arguments):
                    run = desktop.run_program(program.exe, arguments)
                    pid = run.process.pid
                    # Stopped by itself where it is about to load the program's library.
                    wait_for(lambda: process_state(pid) == "T" or not run.alive(),
                             SET_UP_TIMEOUT, "the front at its first dlopen()")
                    self.assertTrue(run.alive(), run.stderr())
                    loaded = mapped_files(pid)
                    self.assertEqual([f for f in loaded if "libQt6" in f], [])
                    self.assertNotIn(os.path.realpath(library), loaded)
                    early = [w for w, viewable in desktop.x_connection().top_windows(EARLY)
                             if viewable]
                    self.assertEqual(len(early), 1 if freezes else 0)
                    continue_process(run.process)
                    if freezes:
                        # Then the program itself, Qt and all, takes over in this process.
                        desktop.wait_for_window("Duskell")
                        loaded = mapped_files(pid)
                        self.assertIn(os.path.realpath(library), loaded)
                        self.assertTrue([f for f in loaded if "libQt6Widgets" in f])
                    elif arguments != ["--settings"]:
                        self.assertEqual(run.wait(30), 2 if "--no-such-option" in arguments else 0,
                                         run.stderr())
                    run.process.kill()
                    run.process.wait(30)
            del desktop.env["LD_PRELOAD"]

            # A copy of the executable without its library says what is missing, and does
            # nothing else.
            alone = os.path.join(desktop.folder, "alone")
            os.mkdir(alone)
            shutil.copy2(program.exe, alone)
            run = desktop.run_program(os.path.join(alone, "duskell"), ["--dry-run", "2"])
            self.assertEqual(run.wait(30), 1)
            # Looked for where an install has it, from the copy's folder.
            looked_for = os.path.realpath(alone) + "/" + os.path.relpath(library, program.bin)
            self.assertIn(f"duskell: cannot load the program's library {looked_for}: ",
                          run.stderr())
            self.assertEqual(desktop.x_connection().top_windows(EARLY), [])

    def test_first_run_asks_once_then_the_actions_run_their_modes(self):
        with Desktop(480, 360) as desktop:
            program = InstalledProgram(desktop)
            desktop.env["HOME"] = home = os.path.join(desktop.folder, "fresh-" + NOT_UTF8)
            os.mkdir(home, 0o755)
            user = os.path.join(home, ".config", "duskell", "Duskell.ini")
            self.assertEqual(settings_path(desktop, program), os.fsencode(user))

            # First run: the stub goes into the user's folder, made 0700, then the question.
            run = desktop.run_program(program.exe, ["--dry-run", "2"])
            desktop.wait_for_window("Duskell")
            dialog = wait_for(lambda: desktop.windows("Warning.*"), 15, "the question")[0]
            with open(user, "rb") as stub:
                self.assertEqual(stub.read(), STUB_INI)
            for folder in (os.path.dirname(os.path.dirname(user)), os.path.dirname(user)):
                self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700, folder)
            self.assertTrue(run.alive())
            desktop.key("Return", dialog)
            self.assertEqual(run.wait(30), 0, run.stderr())
            self.assertIn("would not log off", run.stdout())

            # Then the launcher's entries as a menu starts them, for real, against the private
            # buses' GNOME session manager stand-in.
            desktop.env["XDG_CURRENT_DESKTOP"] = "GNOME"
            desktop.start_session_manager("gnome")
            groups = read_desktop_file(program.desktop_file)
            entry = exec_arguments(groups["Desktop Entry"]["Exec"])
            self.assertEqual(entry, ["/usr/bin/duskell", "--ask"])

            # The plain entry asks although the settings are there, and nothing happens until
            # the answer: not within a whole farewell's time.
            run = desktop.run_program(program.exe, entry[1:])
            dialog = wait_for(lambda: desktop.windows("Warning.*"), 15, "the question")[0]
            time.sleep(FAREWELL_SECONDS + 1)
            self.assertEqual(exit_requests(desktop), [])
            self.assertTrue(run.alive())
            desktop.key("Return", dialog)
            self.assertEqual(run.wait(FAREWELL_SECONDS + 30), 0, run.stderr())
            self.assertEqual(seen_requests(desktop, 0, 1), [as_seen(gnome("Shutdown"))])

            # Asked again on the next start; Abort ends it with nothing asked of the desktop.
            run = desktop.run_program(program.exe, entry[1:])
            dialog = wait_for(lambda: desktop.windows("Warning.*"), 15, "the question again")[0]
            desktop.key("Tab space", dialog)
            self.assertEqual(run.wait(15), 0, run.stderr())  # ended: it can ask nothing more
            self.assertEqual(len(exit_requests(desktop)), 1)

            # The actions, all at once: none asks (a question would hold its run until the
            # time limit), each asks the desktop for its own action, once.
            runs = {}
            for action, mode in (("ShutDown", "0"), ("Restart", "1"), ("LogOff", "2")):
                arguments = exec_arguments(groups[f"Desktop Action {action}"]["Exec"])
                self.assertEqual(arguments, ["/usr/bin/duskell", mode])
                # The launcher's program, here inside the DESTDIR.
                runs[mode] = desktop.run_program(program.exe, arguments[1:])
            deadline = time.monotonic() + 60
            while any(r.alive() for r in runs.values()) and time.monotonic() < deadline:
                self.assertEqual(desktop.windows("Warning.*"), [], "an action asked")
                time.sleep(0.2)
            for mode, action_run in runs.items():
                with self.subTest(mode=mode):
                    self.assertEqual(action_run.wait(5), 0, action_run.stderr())
            expected = [as_seen(gnome(m)) for m in ("Shutdown", "Reboot", "Logout")]
            self.assertCountEqual(seen_requests(desktop, 1, 3), expected)
            self.assertEqual(os.listdir(program.bin), ["duskell"])  # nothing beside it
            with open(user, "rb") as stub:
                self.assertEqual(stub.read(), STUB_INI)

    def test_a_system_wide_file_is_read_and_nothing_is_written(self):
        with Desktop(480, 360) as desktop:
            program = InstalledProgram(desktop)
            desktop.env["HOME"] = home = os.path.join(desktop.folder, "user-home")
            os.mkdir(home, 0o755)
            system = os.path.join(desktop.folder, "system")
            desktop.env["XDG_CONFIG_DIRS"] = system
            write(os.path.join(system, "duskell", "Duskell.ini"), b"MESS2=Bye\r\n")
            os.chmod(system, 0o555)  # as /etc/xdg is to a user: nothing may be written there
            try:
                run = desktop.run_program(program.exe, ["--dry-run", "2"])
                desktop.wait_for_window("Duskell")
                started = time.monotonic()
                while run.alive() and time.monotonic() - started < 30:
                    self.assertEqual(desktop.windows("Warning.*"), [], "it asked")
                    time.sleep(0.2)
                self.assertEqual(run.wait(5), 0, run.stderr())
                self.assertTrue(re.search("would (not )?log off", run.stdout()), run.stdout())
            finally:
                os.chmod(system, 0o755)
            self.assertEqual(os.listdir(home), [])
            self.assertEqual(os.listdir(system), ["duskell"])
            self.assertEqual(os.listdir(os.path.join(system, "duskell")), ["Duskell.ini"])
            self.assertEqual(os.listdir(program.bin), ["duskell"])


if __name__ == "__main__":
    main()
