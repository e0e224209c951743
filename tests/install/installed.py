"""Shared by the install tests: installing the build into a DESTDIR, the files that must be
there, and reading a desktop file the way a launcher does.

Each test file takes --build-dir BUILD (the configured and built tree) on its command line.
"""

import argparse
import os
import re
import subprocess
import sys
import unittest

APP_ID = "org.duskell.Duskell"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

# Every file an install puts under its prefix, and nothing else, but the program's library
# (program_library(): where depends on the build's library folder).
_EXPECTED_FILES = (
    [
        "bin/duskell",
        f"share/applications/{APP_ID}.desktop",
        f"share/metainfo/{APP_ID}.metainfo.xml",
        f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
        "share/man/man1/duskell.1.gz",
        "share/doc/duskell/README.md.gz",
        "share/doc/duskell/copyright",
        "share/doc/duskell/changelog.Debian.gz",
    ]
    + [f"share/doc/duskell/docs/{name}.png"
       for name in ("first-run-question", "darkening", "message", "settings-window")]
    + [f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES]
)

BUILD_DIR = ""
SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# Variables that could lead a program started here to this machine's display, buses or
# settings; the tests give it their own instead.
_PRIVATE = ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "XDG_CONFIG_HOME",
            "XDG_CONFIG_DIRS", "XDG_RUNTIME_DIR")


def main():
    """unittest.main() that first takes --build-dir off the command line."""
    global BUILD_DIR
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--build-dir", default=os.environ.get("DUSKELL_BUILD_DIR", ""))
    known, rest = parser.parse_known_args()
    BUILD_DIR = known.build_dir
    if not os.path.isfile(os.path.join(BUILD_DIR, "cmake_install.cmake")):
        sys.exit(f"install tests: pass --build-dir BUILD, a built tree (got {BUILD_DIR!r})")
    unittest.main(argv=[sys.argv[0]] + rest)


def program_library():
    """Where an install puts the program's library (the executable loads it), relative to the
    prefix: the build's private library folder (DUSKELL_PRIVATE_LIBDIR), then libduskell.so."""
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as cache:
        folder = re.search(r"^DUSKELL_PRIVATE_LIBDIR:PATH=(.*)$", cache.read(), re.M).group(1)
    return f"{folder}/libduskell.so"


def expected_files():
    """Every file an install puts under its prefix, relative to it, sorted."""
    return sorted(_EXPECTED_FILES + [program_library()])


def quiet_environment(**extra):
    """This process's environment without display, buses or XDG settings, plus `extra`."""
    env = {k: v for k, v in os.environ.items()
           if k not in _PRIVATE and not k.startswith("DBUS_")}
    env.update(extra)
    return env


def install(destdir, prefix):
    """`cmake --install` of the build into `destdir`, under `prefix`; answers the files it put
    there, relative to the prefix, sorted."""
    done = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix],
                          env=quiet_environment(DESTDIR=destdir), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=120)
    if done.returncode != 0:
        raise AssertionError(f"cmake --install failed:\n{done.stdout}")
    root = os.path.join(destdir, prefix.lstrip("/"))
    found = []
    for folder, _, files in os.walk(destdir):
        for name in files:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def read_desktop_file(path):
    """{group: {key: value}} of a desktop file, values with the string escapes undone."""
    groups = {}
    current = None
    with open(path, encoding="utf-8") as desktop:
        for line in desktop.read().splitlines():
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                current = groups.setdefault(line.strip("[]"), {})
                continue
            key, _, value = line.partition("=")
            current[key] = _unescape_string(value)
    return groups


def _unescape_string(value):
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    return re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), "\\" + m.group(1)), value)


def exec_arguments(exec_value):
    """An Exec= value split into arguments as a launcher does: double-quoted arguments with
    \\", \\`, \\$ and \\\\ escaped inside, %% for a percent sign."""
    arguments = []
    i = 0
    while i < len(exec_value):
        if exec_value[i] == " ":
            i += 1
            continue
        argument = ""
        if exec_value[i] == '"':
            i += 1
            while exec_value[i] != '"':
                if exec_value[i] == "\\" and exec_value[i + 1] in '"`$\\':
                    i += 1
                argument += exec_value[i]
                i += 1
            i += 1
        else:
            while i < len(exec_value) and exec_value[i] != " ":
                argument += exec_value[i]
                i += 1
        arguments.append(argument.replace("%%", "%"))
    return arguments


def png_size(path):
    """(width, height) from a PNG's header."""
    with open(path, "rb") as png:
        header = png.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is no PNG")
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")
