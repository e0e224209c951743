"""`cmake --install` into a DESTDIR: every file is there, nothing else; the desktop file, the
metainfo and the manual page pass their validators; the launcher's Exec lines start the
installed executable with the right mode, under any prefix.

    /usr/bin/python3 tests/install/test_installed_files.py --build-dir build
"""

import gzip
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from installed import (APP_ID, EXPECTED_FILES, ICON_SIZES, exec_arguments,  # noqa: E402
                       install, main, png_size, quiet_environment, read_desktop_file)


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=60, **kwargs)


class InstalledFilesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="duskell-install-")
        cls.destdir = os.path.join(cls.scratch.name, "dest")
        cls.files = install(cls.destdir, "/usr")
        cls.usr = os.path.join(cls.destdir, "usr")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def path(self, relative):
        return os.path.join(self.usr, relative)

    def test_every_file_and_nothing_else(self):
        self.assertEqual(self.files, EXPECTED_FILES)
        self.assertTrue(os.access(self.path("bin/duskell"), os.X_OK))
        for relative in self.files:
            if not relative.startswith("bin/"):
                mode = os.stat(self.path(relative)).st_mode & 0o777
                self.assertEqual(mode, 0o644, relative)

    def test_validators_pass(self):
        desktop = self.path(f"share/applications/{APP_ID}.desktop")
        checked = run(["desktop-file-validate", desktop])
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertEqual(checked.stdout + checked.stderr, "")
        metainfo = self.path(f"share/metainfo/{APP_ID}.metainfo.xml")
        checked = run(["appstreamcli", "validate", "--no-net", metainfo])
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotIn("W:", checked.stdout)
        self.assertNotIn("E:", checked.stdout)
        manual = run(["man", "--warnings", "-l", self.path("share/man/man1/duskell.1.gz")],
                     env=quiet_environment(MANWIDTH="80", LC_ALL="C.UTF-8"))
        self.assertEqual(manual.returncode, 0, manual.stderr)
        self.assertEqual(manual.stderr, "")
        for part in ("OPTIONS", "MODES", "SETTINGS FILE", "EXIT STATUS", "FILES", "DESKTOPS",
                     "EXAMPLES", "--settings-path", "--dry-run", "Shift-JIS",
                     "~/.config/duskell/Duskell.ini", "/etc/xdg", "systemd-logind"):
            self.assertIn(part, manual.stdout)

    def test_ids_icons_and_documents_agree(self):
        self.assertEqual(len(APP_ID.split(".")), 3)  # reverse DNS: domain, then the name
        desktop = read_desktop_file(self.path(f"share/applications/{APP_ID}.desktop"))
        self.assertEqual(desktop["Desktop Entry"]["Icon"], APP_ID)
        component = ElementTree.parse(self.path(f"share/metainfo/{APP_ID}.metainfo.xml"))
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("launchable"), f"{APP_ID}.desktop")
        for size in ICON_SIZES:
            icon = self.path(f"share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png")
            self.assertEqual(png_size(icon), (size, size))
        svg = ElementTree.parse(self.path(f"share/icons/hicolor/scalable/apps/{APP_ID}.svg"))
        self.assertEqual(svg.getroot().tag, "{http://www.w3.org/2000/svg}svg")
        with gzip.open(self.path("share/doc/duskell/changelog.Debian.gz"), "rt") as changelog:
            self.assertRegex(changelog.readline(), r"^duskell \([0-9.]+-[0-9]+\) ")
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        for document in ("README.md", "res/debian/copyright"):
            with open(os.path.join(source, document), "rb") as original, \
                    open(self.path("share/doc/duskell/" + os.path.basename(document)),
                         "rb") as installed:
                self.assertEqual(installed.read(), original.read(), document)

    def test_launcher_and_actions_start_the_installed_program_with_their_mode(self):
        groups = read_desktop_file(self.path(f"share/applications/{APP_ID}.desktop"))
        entry = groups["Desktop Entry"]
        self.assertEqual(entry["Actions"], "ShutDown;Restart;LogOff;")
        # KWin lets the program it names take its own screenshot.
        self.assertEqual(entry["X-KDE-DBUS-Restricted-Interfaces"], "org.kde.KWin.ScreenShot2")
        expected = {"Desktop Entry": [], "Desktop Action ShutDown": ["0"],
                    "Desktop Action Restart": ["1"], "Desktop Action LogOff": ["2"]}
        for group, mode in expected.items():
            with self.subTest(group=group):
                self.assertEqual(exec_arguments(groups[group]["Exec"]),
                                 ["/usr/bin/duskell"] + mode)
        # The full path, inside the DESTDIR, is the installed program, which starts.
        done = run([self.path("bin/duskell"), "--version"], env=quiet_environment())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.startswith("Duskell "), done.stdout)


class PrefixTest(unittest.TestCase):
    """The Exec= lines under prefixes on PATH and off it, odd characters included: always the
    full path, by which KWin finds the launcher of a program that asks for its screenshot."""

    def test_exec_names_the_full_path(self):
        cases = [
            ("/usr", "/usr/bin/duskell"),
            ("/usr/local", "/usr/local/bin/duskell"),
            ("/home/someone/.local", "/home/someone/.local/bin/duskell"),
            ("/opt/duskell", "/opt/duskell/bin/duskell"),
            # CMake itself cannot install under a prefix holding " or \.
            ("/opt/my apps/$1 100%", "/opt/my apps/$1 100%/bin/duskell"),
        ]
        for prefix, full_path in cases:
            with self.subTest(prefix=prefix), \
                    tempfile.TemporaryDirectory(prefix="duskell-prefix-") as scratch:
                destdir = os.path.join(scratch, "dest")
                self.assertEqual(install(destdir, prefix), EXPECTED_FILES)
                root = os.path.join(destdir, prefix.lstrip("/"))
                desktop = os.path.join(root, f"share/applications/{APP_ID}.desktop")
                checked = run(["desktop-file-validate", desktop])
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                groups = read_desktop_file(desktop)
                for group, mode in (("Desktop Entry", []), ("Desktop Action LogOff", ["2"])):
                    arguments = exec_arguments(groups[group]["Exec"])
                    self.assertEqual(arguments, [full_path] + mode)
                # The full path, inside the DESTDIR, is the installed program: it starts and
                # names its settings file.
                home = os.path.join(scratch, "home")
                done = run([destdir + full_path, "--settings-path"],
                           env=quiet_environment(HOME=home))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, home + "/.config/duskell/Duskell.ini\n")


if __name__ == "__main__":
    main()
