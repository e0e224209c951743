"""Start-up through the screenshot portal on the real sway and the real GNOME Shell (headless,
two outputs each, 1280x720 and 1024x768): from exec until Duskell's first frozen frame is
committed, beside a bare Qt program mapping one full-screen window, in alternating runs on the
same compositor. GNOME has the permission stored (a start that asks waits for a person).

    /usr/bin/python3 bench/portal_startup.py --build-dir build [--runs 5]
"""

import argparse
import os
import statistics
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench"))

from duskell_e2e import Desktop  # noqa: E402
from kwin_startup import one_run  # noqa: E402
from real_gnome import GnomeShell  # noqa: E402
from real_sway import OUTPUTS, Sway  # noqa: E402


def measure(desktop, duskell, bare, runs, label, wrap=lambda args: args):
    rows = {"bare": [], "duskell": []}
    for run in range(runs + 1):  # the first of each is a warm-up, not counted
        for what, args in (("bare", [bare]), ("duskell", [duskell, "--dry-run"])):
            ms = one_run(desktop, args, what, wrap)
            print(f"    {label:>6} {what:>8} run {run or 'warm-up'}: first frame after {ms:.0f} ms",
                  flush=True)
            if run:
                rows[what].append(ms)
    return rows


def on_sway(build, runs, portal=True, outputs=OUTPUTS, scales=(1, 1)):
    """sway with two outputs (by default 1280x720 + 1024x768: logical left and top, and the
    mode, each at its scale of `scales`); `portal` False: no portal at all, so that Duskell can
    only take sway's own screen copy."""
    with Desktop(display=False) as desktop:
        sway = Sway(desktop, portal=portal)
        sway.start_on_made_up_desktops(outputs=outputs, scales=scales)
        try:
            duskell = desktop.prepare_program(os.path.join(build, "bin", "duskell"))
            bare = desktop.prepare_program(os.path.join(build, "bench", "bench_bare_window"),
                                           ini=None)
            for program in (duskell, bare):
                os.chown(os.path.dirname(program), sway.user.pw_uid, sway.user.pw_gid)
            return measure(desktop, duskell, bare, runs, "sway", sway.as_user)
        finally:
            sway.stop()


def on_gnome(build, runs):
    with Desktop(display=False, standard_session_services=True) as desktop:
        shell = GnomeShell(desktop).start()
        try:
            # Started from a terminal: the empty app id, allowed in advance.
            shell.set_permission("", "yes")
            duskell = desktop.prepare_program(os.path.join(build, "bin", "duskell"))
            bare = os.path.join(build, "bench", "bench_bare_window")
            return measure(desktop, duskell, bare, runs, "GNOME")
        finally:
            shell.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    build = os.path.abspath(options.build_dir)
    results = {"sway": on_sway(build, options.runs), "GNOME": on_gnome(build, options.runs)}
    print()
    print("  Start-up through the screenshot portal (outputs 1280x720 + 1024x768): exec until the")
    print("  first frame is committed, beside a bare Qt program mapping one full-screen window.")
    print(f"  {'desktop':>8} {'program':>8} {'runs':>5} {'median ms':>10} {'max ms':>8}")
    for desktop, rows in results.items():
        for what in ("bare", "duskell"):
            print(f"  {desktop:>8} {what:>8} {len(rows[what]):>5} "
                  f"{statistics.median(rows[what]):10.1f} {max(rows[what]):8.1f}")
        ratio = statistics.median(rows["duskell"]) / statistics.median(rows["bare"])
        paired = statistics.median(d / b for b, d in zip(rows["bare"], rows["duskell"]))
        print(f"  {desktop:>8}: {ratio:.2f}x the bare window (run by run: {paired:.2f}x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
