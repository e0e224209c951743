"""What every part of the end-to-end harness shares: its error, its time limits and polling."""

import time

# Debian's own Python: it has python3-dbus and python3-dbusmock.
PYTHON = "/usr/bin/python3"

# Seconds between two steps of the program's fade.
TICK = 0.3
# How long setting something up may take (a server, a bus name, a window): a safety net for a
# loaded machine, never a verdict.
SET_UP_TIMEOUT = 60.0


class HarnessError(RuntimeError):
    """The private desktop could not be set up, or would not have been private."""


def wait_for(condition, timeout, what, interval=0.05):
    """Polls `condition()` until it answers something true; answers that."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)
