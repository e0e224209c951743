"""`cmake --install` into a DESTDIR: every file is there, nothing else; the desktop file, the
metainfo and the manual page pass their validators; the manual names every option of --help;
the licence is the same in every place; the README's pictures are beside it; the launcher's
Exec lines start the installed executable with the right mode, under any prefix.

    /usr/bin/python3 tests/install/test_installed_files.py --build-dir build
"""

import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from installed import (APP_ID, expected_files, ICON_SIZES, SOURCE_DIR,  # noqa: E402
                       exec_arguments, install, main, png_size, quiet_environment,
                       read_desktop_file)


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
        self.assertEqual(self.files, expected_files())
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
                     "WAYLAND", "SEVERAL SCREENS", "EXAMPLES", "Shift-JIS",
                     "~/.config/duskell/Duskell.ini", "/etc/xdg", "systemd-logind"):
            self.assertIn(part, manual.stdout)

    def test_japanese_names_beside_the_english_ones(self):
        groups = read_desktop_file(self.path(f"share/applications/{APP_ID}.desktop"))
        for group, keys in groups.items():
            self.assertIn("Name[ja]", keys, group)
        self.assertIn("Comment[ja]", groups["Desktop Entry"])
        self.assertEqual(groups["Desktop Action Restart"]["Name[ja]"], "再起動")
        root = ElementTree.parse(self.path(f"share/metainfo/{APP_ID}.metainfo.xml")).getroot()
        lang = "{http://www.w3.org/XML/1998/namespace}lang"
        for tag in ("name", "summary"):
            self.assertEqual([e.get(lang) for e in root.findall(tag)], [None, "ja"], tag)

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
        for document, installed_as, read in (
                ("README.md", "README.md.gz", gzip.open),
                ("res/debian/copyright", "copyright", open)):
            with open(os.path.join(SOURCE_DIR, document), "rb") as original, \
                    read(self.path("share/doc/duskell/" + installed_as), "rb") as installed:
                self.assertEqual(installed.read(), original.read(), document)

    def test_the_readme_links_to_installed_files(self):
        with gzip.open(self.path("share/doc/duskell/README.md.gz"), "rt",
                       encoding="utf-8") as readme:
            targets = re.findall(r"\]\(([^)#\s]+)\)", readme.read())
        pictures = [t for t in targets if t.endswith(".png")]
        self.assertEqual(len(pictures), 4, targets)
        for target in targets:
            with self.subTest(target=target):
                self.assertTrue(os.path.isfile(self.path("share/doc/duskell/" + target)))

    def test_one_licence_everywhere(self):
        with open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="utf-8") as licence:
            licence_text = licence.read()
        self.assertTrue(licence_text.startswith("MIT License\n\nCopyright (c) 2026 "))
        # Debian's machine-readable copyright format: a header, one Files paragraph, the
        # licence's own paragraph holding its whole text.
        with open(self.path("share/doc/duskell/copyright"), encoding="utf-8") as copyright:
            paragraphs = [p for p in copyright.read().split("\n\n") if p.strip()]
        fields = [self.control_paragraph(p) for p in paragraphs]
        self.assertEqual(fields[0]["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(fields[0]["Upstream-Name"], "Duskell")
        files = [f for f in fields if "Files" in f]
        self.assertEqual([(f["Files"], f["License"]) for f in files], [("*", "Expat")])
        self.assertIn("Duskell developers", files[0]["Copyright"])
        standalone = [f for f in fields if "License" in f and "Files" not in f]
        self.assertEqual(len(standalone), 1)
        name, _, body = standalone[0]["License"].partition("\n")
        self.assertEqual(name, "Expat")
        permission = licence_text[licence_text.index("Permission is hereby granted"):]
        self.assertEqual(body.split(), permission.replace("\n\n", "\n.\n").split())
        component = ElementTree.parse(self.path(f"share/metainfo/{APP_ID}.metainfo.xml"))
        self.assertEqual(component.findtext("project_license"), "MIT")
        self.assertEqual(component.findtext("metadata_license"), "CC0-1.0")

    @staticmethod
    def control_paragraph(text):
        """{field: value} of one paragraph; continuation lines joined with line feeds."""
        fields, name = {}, None
        for line in text.strip("\n").split("\n"):
            if line.startswith(" ") and name:
                fields[name] += "\n" + line[1:]
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        return fields

    def test_the_manual_names_every_option_of_the_help(self):
        helped = run([self.path("bin/duskell"), "--help"],
                     env=quiet_environment(HOME=self.scratch.name))
        self.assertEqual(helped.returncode, 0, helped.stderr)
        options = re.findall(r"^  (--[a-z-]*)(?:\s|$)", helped.stdout, re.MULTILINE)
        self.assertIn("--help", options)
        self.assertIn("--", options)
        manual = run(["man", "-l", self.path("share/man/man1/duskell.1.gz")],
                     env=quiet_environment(MANWIDTH="100", LC_ALL="C.UTF-8"))
        self.assertEqual(manual.returncode, 0, manual.stderr)
        # Each option starts an entry of the OPTIONS section (its text follows on the same
        # line when the option is short), as the manual lays it out.
        section = manual.stdout[manual.stdout.index("\nOPTIONS\n"):]
        section = section[:re.search(r"\n[A-Z][A-Z ]+\n", section[1:]).start() + 1]
        entries = set(re.findall(r"^ {7}(--[a-z-]*)(?:\s|$)", section, re.MULTILINE))
        for option in options:
            with self.subTest(option=option):
                self.assertIn(option, entries)

    def test_launcher_and_actions_start_the_installed_program_with_their_mode(self):
        groups = read_desktop_file(self.path(f"share/applications/{APP_ID}.desktop"))
        entry = groups["Desktop Entry"]
        self.assertEqual(entry["Actions"], "ShutDown;Restart;LogOff;Settings;")
        # KWin lets the program it names take its own screenshot.
        self.assertEqual(entry["X-KDE-DBUS-Restricted-Interfaces"], "org.kde.KWin.ScreenShot2")
        # The plain entry asks first; the actions are choices made on purpose.
        expected = {"Desktop Entry": ["--ask"], "Desktop Action ShutDown": ["0"],
                    "Desktop Action Restart": ["1"], "Desktop Action LogOff": ["2"],
                    "Desktop Action Settings": ["--settings"]}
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
                self.assertEqual(install(destdir, prefix), expected_files())
                root = os.path.join(destdir, prefix.lstrip("/"))
                desktop = os.path.join(root, f"share/applications/{APP_ID}.desktop")
                checked = run(["desktop-file-validate", desktop])
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                groups = read_desktop_file(desktop)
                for group, mode in (("Desktop Entry", ["--ask"]),
                                    ("Desktop Action LogOff", ["2"])):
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
