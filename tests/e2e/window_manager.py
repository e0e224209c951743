"""A real window manager on the private X screen: xfwm4, the Xfce window manager."""

import subprocess
import time

from harness_basics import SET_UP_TIMEOUT, HarnessError, wait_for


def start_xfwm4(processes, x_screen, compositor, timeout=SET_UP_TIMEOUT, holdable=False):
    """Starts xfwm4 on `x_screen` (PrivateXScreen), with its compositor on or off, and waits
    until it manages the screen and the screen stays still; ended with the other processes of
    `processes` (PrivateProcesses). `holdable`: the test will stop it (spawn()'s holdable)."""
    log = open(processes.new_path("xfwm4.log"), "wb")
    process = processes.spawn(["xfwm4", f"--compositor={'on' if compositor else 'off'}",
                               "--sm-client-disable"], stdout=log, stderr=subprocess.STDOUT,
                             holdable=holdable)
    log.close()
    wait_for(lambda: "window id" in processes.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout, timeout,
        "xfwm4 to manage the screen")
    # Its compositor takes over drawing the screen right after; until two captures agree
    # the screen may still change.
    previous = x_screen.capture_quick()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(0.3)
        current = x_screen.capture_quick()
        if current.data == previous.data:
            return process
        previous = current
    raise HarnessError("the screen kept changing after xfwm4 started")
