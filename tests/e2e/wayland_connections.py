"""How many times a program connects to a Wayland compositor: the program run to its end under
strace, which notes every connect() of its threads, and the connections to the compositor's
socket counted."""

import os
import re
import subprocess

from duskell_e2e import HarnessError

CONNECT = re.compile(r'connect\(\d+, \{sa_family=AF_UNIX, sun_path="([^"]*)"\}')


def traced(args, log):
    """`args` run under strace, each connect() of its processes and threads noted in `log`."""
    return ["strace", "-f", "-qq", "-e", "trace=connect", "-o", log, "--"] + list(args)


def connections_to(log, socket_path):
    """The connections that the traced program opened to `socket_path`, from its log."""
    if not os.path.exists(log):
        raise HarnessError(f"strace wrote no log at {log}")
    with open(log, encoding="utf-8", errors="replace") as lines:
        paths = [found.group(1) for found in map(CONNECT.search, lines) if found]
    return sum(1 for path in paths if os.path.realpath(path) == os.path.realpath(socket_path))


def strace_works():
    """Whether strace may trace a program here (ptrace may be refused in a container)."""
    try:
        return subprocess.run(["strace", "-qq", "-e", "trace=none", "true"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=30).returncode == 0
    except OSError:
        return False
