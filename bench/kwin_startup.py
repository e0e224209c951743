"""Start-up on a real KWin (headless, two 1920x1080 outputs, a noisy desktop): from exec until
the first frame is committed, Duskell installed (KWin's own screenshot) and, for comparison, a
copy KWin does not know (the KDE portal, on a calm desktop it can encode), each beside a bare
Qt program mapping one full-screen window, in alternating runs on the same KWin.

The first frame committed is read from the Wayland client's own log (WAYLAND_DEBUG=1): the
first wl_surface.commit() after a buffer was attached to that surface. The log costs both
programs alike.

    /usr/bin/python3 bench/kwin_startup.py --build-dir build [--runs 5]
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from duskell_e2e import STUB_INI, Desktop, Picture  # noqa: E402
from kwin_session import show_wallpaper, start_kwin  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
LINE = re.compile(rb"^\[\s*(\d+)\.(\d+)\]\s+-> wl_surface@(\d+)\.(attach|commit)\((.*)\)")


def now_us():
    """The Wayland log's clock: real time in microseconds, as an unsigned 32-bit number."""
    return int(time.time() * 1e6) % (1 << 32)


def first_commit_ms(log, started_us):
    attached = set()
    for line in log.splitlines():
        found = LINE.match(line)
        if not found:
            continue
        stamp_us = int(found[1]) * 1000 + int(found[2])
        surface, what, arguments = found[3], found[4], found[5]
        if what == b"attach":
            if not arguments.startswith(b"nil"):
                attached.add(surface)
        elif surface in attached:
            return ((stamp_us - started_us) % (1 << 32)) / 1000
    return None


def one_run(desktop, args, what, wrap=lambda args: args):
    """Milliseconds from exec until the program `args` commits its first frame; `wrap` puts a
    command in front of it (running it as another user, say)."""
    env = dict(desktop.env, WAYLAND_DEBUG="1", QT_QPA_PLATFORM="wayland")
    log_path = desktop._path(f"{what}.wayland.log")
    saved, desktop.env = desktop.env, env
    try:
        with open(log_path, "wb") as log:
            started = now_us()
            process = desktop._spawn(wrap(args), stdout=subprocess.DEVNULL, stderr=log,
                                     cwd=os.path.dirname(args[0]))
    finally:
        desktop.env = saved
    deadline = time.monotonic() + 60
    result = None
    while time.monotonic() < deadline and result is None:
        time.sleep(0.1)
        with open(log_path, "rb") as log:
            result = first_commit_ms(log.read(), started)
        if result is None and process.poll() is not None:
            break
    desktop.end_process(process)
    if result is None:
        raise SystemExit(f"{os.path.basename(sys.argv[0])}: {what} committed no frame within "
                         f"60 s ({log_path})")
    return result


def measure(desktop, duskell, bare, runs, label):
    rows = {"bare": [], label: []}
    for run in range(runs + 1):  # the first of each is a warm-up, not counted
        for what, args in (("bare", [bare]), (label, [duskell, "--dry-run"])):
            ms = one_run(desktop, args, what)
            print(f"    {label:>10} {what:>10} run {run or 'warm-up'}: first frame after "
                  f"{ms:.0f} ms", flush=True)
            if run:
                rows[what].append(ms)
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    build = os.path.abspath(options.build_dir)
    bare = os.path.join(build, "bench", "bench_bare_window")
    wallpaper = os.path.join(build, "tests", "e2e", "duskell_e2e_wallpaper")
    results = {}
    with Desktop(display=False, standard_session_services=True) as desktop:
        prefix = os.path.join(desktop.folder, "prefix")
        desktop.run(["cmake", "--install", build, "--prefix", prefix],
                    timeout=120).check_returncode()
        installed = os.path.join(prefix, "bin", "duskell")
        with open(os.path.join(prefix, "bin", "Duskell.ini"), "wb") as settings:
            settings.write(STUB_INI)
        start_kwin(desktop, WIDTH, HEIGHT, 2, [os.path.join(prefix, "share")])
        noise = Picture(2 * WIDTH, HEIGHT, os.urandom(2 * WIDTH * HEIGHT * 3))
        wall, _ = show_wallpaper(desktop, wallpaper, noise, 2)
        results["ScreenShot2"] = measure(desktop, installed, bare, options.runs, "ScreenShot2")
        desktop.end_process(wall)
        # The portal fails on a noisy desktop of this size: a calm one for it.
        calm = Picture.from_function(2 * WIDTH, HEIGHT, lambda x, y: (
            (x // 240) * 16 % 256, (y // 180) * 40 % 256, 0x80))
        show_wallpaper(desktop, wallpaper, calm, 2)
        os.makedirs(os.path.join(desktop.home, "Pictures"), exist_ok=True)
        copy = desktop.prepare_program(installed)
        results["portal"] = measure(desktop, copy, bare, options.runs, "portal")

    print()
    print("  Start-up on KWin (two 1920x1080 outputs): exec until the first frame is committed,")
    print("  beside a bare Qt program mapping one full-screen window, alternating runs.")
    print(f"  {'snapshot':>12} {'program':>12} {'runs':>5} {'median ms':>10} {'max ms':>8}")
    verdict = None
    for label, rows in results.items():
        for what in ("bare", label):
            print(f"  {label:>12} {what:>12} {len(rows[what]):>5} "
                  f"{statistics.median(rows[what]):10.1f} {max(rows[what]):8.1f}")
        ratio = statistics.median(rows[label]) / statistics.median(rows["bare"])
        paired = statistics.median(d / b for b, d in zip(rows["bare"], rows[label]))
        print(f"  {label:>12}: {ratio:.2f}x the bare window (run by run: {paired:.2f}x)")
        if label == "ScreenShot2":
            verdict = ratio <= 1.5
    print(f"  {'met ' if verdict else 'MISS'}  KWin's own screenshot within 1.5x the bare "
          f"window (medians)")
    return 0 if verdict else 1


if __name__ == "__main__":
    sys.exit(main())
