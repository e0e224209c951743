"""The Debian package made from this build with cpack: its standard file name, its control
fields (dependencies from the libraries plus the Qt plugins, the recommended fonts and
portal), that it holds exactly the installed files with a stripped program and compressed
documents, and that lintian finds no error in it. It is never installed here.

    /usr/bin/python3 tests/install/test_package.py --build-dir build
"""

import gzip
import io
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import installed  # noqa: E402
from installed import EXPECTED_FILES, install, main, quiet_environment  # noqa: E402


def run(args, timeout=300, **kwargs):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          env=quiet_environment(), timeout=timeout, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{args[0]} failed:\n{done.stdout.decode(errors='replace')}")
    return done.stdout


def package_names(field):
    """The package names of a Depends- or Recommends-style field."""
    return {re.split(r"[\s(]", part.strip())[0] for part in field.split(",") if part.strip()}


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="duskell-package-")
        config = os.path.join(installed.BUILD_DIR, "CPackConfig.cmake")
        run(["cpack", "-G", "DEB", "--config", config, "-B", cls.scratch.name])
        found = [name for name in os.listdir(cls.scratch.name) if name.endswith(".deb")]
        if len(found) != 1:
            raise AssertionError(f"cpack made {found!r}")
        cls.deb = os.path.join(cls.scratch.name, found[0])

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def field(self, name):
        return run(["dpkg-deb", "--field", self.deb, name]).decode().strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "duskell")
        version, architecture = self.field("Version"), self.field("Architecture")
        self.assertRegex(version, r"^[0-9]+\.[0-9]+\.[0-9]+-[0-9]+$")
        self.assertEqual(os.path.basename(self.deb), f"duskell_{version}_{architecture}.deb")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        depends = package_names(self.field("Depends"))
        # From the libraries (dpkg-shlibdeps), and the plugins Qt itself only recommends.
        self.assertLessEqual({"libc6", "libstdc++6", "libqt6core6", "libqt6gui6",
                              "libqt6widgets6", "libqt6dbus6", "qt6-qpa-plugins",
                              "qt6-wayland"}, depends)
        self.assertEqual(package_names(self.field("Recommends")),
                         {"fonts-kouzan-mouhitsu", "fonts-ipafont-gothic", "xdg-desktop-portal"})
        description = self.field("Description").splitlines()
        self.assertGreater(len(description), 1)
        self.assertTrue(all(len(line) < 80 for line in description))

    def test_contents_are_the_installed_files(self):
        with tempfile.TemporaryDirectory(prefix="duskell-package-dest-") as destdir:
            installed_files = install(destdir, "/usr")
        self.assertEqual(installed_files, EXPECTED_FILES)
        data = run(["dpkg-deb", "--fsys-tarfile", self.deb])
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            members = {m.name.removeprefix("./"): m for m in archive.getmembers()}
            files = sorted(name.removeprefix("usr/") for name, m in members.items()
                           if m.isfile())
            self.assertEqual(files, EXPECTED_FILES)
            for name, member in members.items():
                self.assertEqual((member.uname, member.gname), ("root", "root"), name)
                expected_mode = 0o755 if member.isdir() or name == "usr/bin/duskell" else 0o644
                self.assertEqual(member.mode & 0o7777, expected_mode, name)
            program = archive.extractfile(members["usr/bin/duskell"]).read()
            # The launcher names the program by its full path.
            launcher = archive.extractfile(
                members["usr/share/applications/org.duskell.Duskell.desktop"]).read()
            self.assertIn(b"\nExec=/usr/bin/duskell 0\n", launcher)
            for name in ("usr/share/man/man1/duskell.1.gz",
                         "usr/share/doc/duskell/changelog.Debian.gz"):
                text = gzip.decompress(archive.extractfile(members[name]).read())
                self.assertTrue(text)
        with tempfile.NamedTemporaryFile(suffix="-duskell") as copy:
            copy.write(program)
            copy.flush()
            sections = run(["readelf", "--section-headers", "--wide", copy.name]).decode()
        self.assertIn(".text", sections)
        self.assertNotIn(".symtab", sections)  # stripped
        self.assertNotIn(".debug_", sections)

    def test_lintian_finds_no_error(self):
        done = subprocess.run(["lintian", "--no-tag-display-limit", self.deb],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=quiet_environment(), timeout=300)
        errors = [line for line in done.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], done.stdout)


if __name__ == "__main__":
    main()
