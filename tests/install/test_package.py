"""The Debian package made from this build with cpack: its standard file name, its control
fields (dependencies from the libraries plus the Qt plugins and a Japanese font, the
recommended brush font and screenshot portal), that it holds exactly the installed files with
a stripped program and compressed documents, that its dates are the last commit's so that a
second package is the same bytes, and that lintian --pedantic says nothing but that a first
upload closes no bug. It is never installed here.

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
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import installed  # noqa: E402
from installed import expected_files, install, main, quiet_environment  # noqa: E402


def run(args, timeout=300, **kwargs):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          env=quiet_environment(), timeout=timeout, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{args[0]} failed:\n{done.stdout.decode(errors='replace')}")
    return done.stdout


def package_names(field):
    """The entries of a Depends- or Recommends-style field, each as the tuple of its
    alternatives' package names (versions left out)."""
    return {tuple(re.split(r"[\s(]", alternative.strip())[0] for alternative in part.split("|"))
            for part in field.split(",") if part.strip()}


def last_commit_time():
    done = subprocess.run(["git", "-C", installed.SOURCE_DIR, "log", "-1", "--format=%ct"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return int(done.stdout) if done.returncode == 0 and done.stdout.strip() else None


def ar_member_dates(deb):
    """The dates in the headers of a .deb's ar members (debian-binary, control, data)."""
    with open(deb, "rb") as package:
        data = package.read()
    if not data.startswith(b"!<arch>\n"):
        raise AssertionError(f"{deb} is no ar archive")
    dates, at = [], 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        dates.append(int(header[16:28]))
        at += 60 + int(header[48:58])
        at += at % 2  # members start on even offsets
    return dates


def make_package(folder, **extra_env):
    config = os.path.join(installed.BUILD_DIR, "CPackConfig.cmake")
    env = {k: v for k, v in quiet_environment(**extra_env).items() if k != "SOURCE_DATE_EPOCH"}
    done = subprocess.run(["cpack", "-G", "DEB", "--config", config, "-B", folder],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, timeout=300)
    if done.returncode != 0:
        raise AssertionError(f"cpack failed:\n{done.stdout.decode(errors='replace')}")
    found = [name for name in os.listdir(folder) if name.endswith(".deb")]
    if len(found) != 1:
        raise AssertionError(f"cpack made {found!r}")
    return os.path.join(folder, found[0])


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="duskell-package-")
        cls.deb = make_package(os.path.join(cls.scratch.name, "first"))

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
        # From the libraries (dpkg-shlibdeps), the plugins Qt itself only recommends, and a
        # Japanese face: without one the question and the farewell are empty boxes.
        self.assertLessEqual({("libc6",), ("libstdc++6",), ("libqt6core6",), ("libqt6gui6",),
                              ("libqt6widgets6",), ("libqt6dbus6",), ("qt6-qpa-plugins",),
                              ("qt6-wayland",), ("fonts-ipafont-gothic", "fonts-japanese-gothic")},
                             depends)
        # Qt's Wayland connection and window surfaces come through Qt's private native
        # interface: the Qt the program was built with.
        self.assertIn(("qt6-base-abi",), depends)
        self.assertRegex(self.field("Depends"), r"qt6-base-abi \(= 6\.[0-9]+\.[0-9]+\)")
        # wlroots compositors copy their outputs for the program through the Wayland client
        # library.
        self.assertIn(("libwayland-client0",), depends)
        # The portal takes no screenshot without a desktop's back end that provides it; wlroots
        # desktops need no portal.
        self.assertEqual(package_names(self.field("Recommends")),
                         {("fonts-kouzan-mouhitsu",), ("qt6-image-formats-plugins",),
                          ("xdg-desktop-portal",),
                          ("xdg-desktop-portal-gnome", "xdg-desktop-portal-kde")})
        description = self.field("Description").splitlines()
        self.assertGreater(len(description), 1)
        self.assertTrue(all(len(line) < 80 for line in description))

    def test_contents_are_the_installed_files(self):
        with tempfile.TemporaryDirectory(prefix="duskell-package-dest-") as destdir:
            installed_files = install(destdir, "/usr")
        self.assertEqual(installed_files, expected_files())
        data = run(["dpkg-deb", "--fsys-tarfile", self.deb])
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            members = {m.name.removeprefix("./"): m for m in archive.getmembers()}
            files = sorted(name.removeprefix("usr/") for name, m in members.items()
                           if m.isfile())
            self.assertEqual(files, expected_files())
            for name, member in members.items():
                self.assertEqual((member.uname, member.gname), ("root", "root"), name)
                expected_mode = 0o755 if member.isdir() or name == "usr/bin/duskell" else 0o644
                self.assertEqual(member.mode & 0o7777, expected_mode, name)
            # The front and the program's library it loads.
            binaries = {name: archive.extractfile(members[name]).read()
                        for name in ("usr/bin/duskell", "usr/" + installed.program_library())}
            # The launcher names the program by its full path.
            launcher = archive.extractfile(
                members["usr/share/applications/org.duskell.Duskell.desktop"]).read()
            self.assertIn(b"\nExec=/usr/bin/duskell --ask\n", launcher)
            self.assertIn(b"\nExec=/usr/bin/duskell 0\n", launcher)
            copyright = archive.extractfile(members["usr/share/doc/duskell/copyright"]).read()
            self.assertTrue(copyright.startswith(b"Format: https://www.debian.org/"))
            for name in ("usr/share/man/man1/duskell.1.gz",
                         "usr/share/doc/duskell/changelog.Debian.gz",
                         "usr/share/doc/duskell/README.md.gz"):
                text = gzip.decompress(archive.extractfile(members[name]).read())
                self.assertTrue(text)
        for name, binary in binaries.items():
            with self.subTest(name), tempfile.NamedTemporaryFile(suffix="-duskell") as copy:
                copy.write(binary)
                copy.flush()
                sections = run(["readelf", "--section-headers", "--wide", copy.name]).decode()
                self.assertIn(".text", sections)
                self.assertNotIn(".symtab", sections)  # stripped
                self.assertNotIn(".debug_", sections)
                self.assertNotIn(".comment", sections)

    def test_dates_are_the_last_commits_and_a_second_package_is_the_same(self):
        commit_time = last_commit_time()
        if commit_time is None:
            self.skipTest("not a git checkout: no last commit to take the dates from")
        data = run(["dpkg-deb", "--fsys-tarfile", self.deb])
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            dates = {m.name: m.mtime for m in archive.getmembers()}
        self.assertEqual({name for name, mtime in dates.items() if mtime != commit_time}, set())
        self.assertEqual(ar_member_dates(self.deb), [commit_time] * 3)
        # Made again a moment later, from files of other dates: the same bytes.
        for folder, _, names in os.walk(os.path.join(installed.BUILD_DIR, "install")):
            for name in names:
                os.utime(os.path.join(folder, name))
        time.sleep(1.1)
        again = make_package(os.path.join(self.scratch.name, "second"))
        with open(self.deb, "rb") as first, open(again, "rb") as second:
            self.assertTrue(first.read() == second.read(), "the two packages differ")

    def test_dates_follow_a_commit_made_after_the_build_was_configured(self):
        if last_commit_time() is None:
            self.skipTest("not a git checkout: the dates are not the last commit's")
        # A history of its own whose last commit is later than any of the tree's: git reads
        # it instead of the tree's (GIT_DIR), as if it had been committed since configuring.
        later = 1893456000  # 2030-01-01 00:00 UTC
        history = os.path.join(self.scratch.name, "history")
        git_env = quiet_environment(GIT_DIR=os.path.join(history, ".git"),
                                    GIT_COMMITTER_DATE=f"@{later} +0000",
                                    GIT_AUTHOR_DATE=f"@{later} +0000",
                                    GIT_AUTHOR_NAME="Duskell", GIT_AUTHOR_EMAIL="dev@duskell.invalid",
                                    GIT_COMMITTER_NAME="Duskell",
                                    GIT_COMMITTER_EMAIL="dev@duskell.invalid")
        for args in (["git", "init", "--quiet", history],
                     ["git", "commit", "--quiet", "--allow-empty", "--message", "later"]):
            done = subprocess.run(args, env=git_env, cwd=self.scratch.name, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stdout)
        deb = make_package(os.path.join(self.scratch.name, "later"), GIT_DIR=git_env["GIT_DIR"])
        data = run(["dpkg-deb", "--fsys-tarfile", deb])
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            self.assertEqual({m.name for m in archive.getmembers() if m.mtime != later}, set())
        self.assertEqual(ar_member_dates(deb), [later] * 3)

    def test_lintian_says_nothing_but_first_upload(self):
        done = subprocess.run(["lintian", "--pedantic", "--info", "--no-tag-display-limit",
                               self.deb],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=quiet_environment(), timeout=300)
        said = [line for line in done.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
        self.assertEqual(
            [line for line in said if "initial-upload-closes-no-bugs" not in line], [],
            done.stdout)


if __name__ == "__main__":
    main()
