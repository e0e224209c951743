"""Start-up on the real sway 1.7 (headless, two outputs, 1280x720 and 1024x768) with no
screenshot portal anywhere: sway copies its outputs for Duskell (the wlroots screen copy). From
exec until Duskell's first frozen frame is committed, beside a bare Qt program mapping one
full-screen window, in alternating runs on the same compositor; medians of the same run.
Target: within 1.5x the bare window.

    /usr/bin/python3 bench/screencopy_startup.py --build-dir build [--runs 5]
"""

import argparse
import os
import statistics
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench"))

from portal_startup import on_sway  # noqa: E402

TARGET = 1.5


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    rows = on_sway(os.path.abspath(options.build_dir), options.runs, portal=False)
    print()
    print("  Start-up through sway's own screen copy, no portal (outputs 1280x720 + 1024x768):")
    print("  exec until the first frame is committed, beside a bare Qt full-screen window.")
    print(f"  {'program':>8} {'runs':>5} {'median ms':>10} {'max ms':>8}")
    for what in ("bare", "duskell"):
        print(f"  {what:>8} {len(rows[what]):>5} {statistics.median(rows[what]):10.1f} "
              f"{max(rows[what]):8.1f}")
    ratio = statistics.median(rows["duskell"]) / statistics.median(rows["bare"])
    paired = statistics.median(d / b for b, d in zip(rows["bare"], rows["duskell"]))
    verdict = "met" if ratio <= TARGET else "MISSED"
    print(f"  {ratio:.2f}x the bare window (run by run: {paired:.2f}x); target {TARGET}x: "
          f"{verdict}")
    return 0 if ratio <= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
