"""Start-up on the real sway 1.7 (headless, no portal: sway's own screen copy) with an output at
scale 2 against the same output modes at scale 1: from exec until Duskell's first frozen frame
is committed, beside a bare Qt full-screen window in alternating runs; medians of the same run.
Three layouts, the second output 1024x768 at scale 1 in each:

    small   the first output 1280x720 at scale 1
    mode@1  the first output 2560x1440 at scale 1 (four times the pixels)
    mode@2  the first output 2560x1440 at scale 2 (the same pixels, the layout of "small")

mode@2 against mode@1 is the cost of the scale itself (target: none beyond noise, judged run
by run against the bare window: within 1.1 of mode@1's ratio); mode@1 against small is the
cost of the extra pixels, which mode@2 may take over small.

    /usr/bin/python3 bench/scale_startup.py --build-dir build [--runs 5]
"""

import argparse
import os
import statistics
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench"))

from portal_startup import on_sway  # noqa: E402

LAYOUTS = {
    "small": (((0, 0, 1280, 720), (1280, 0, 1024, 768)), (1, 1)),
    "mode@1": (((0, 0, 2560, 1440), (2560, 0, 1024, 768)), (1, 1)),
    "mode@2": (((0, 0, 2560, 1440), (1280, 0, 1024, 768)), (2, 1)),
}
# The scale's own cost, beyond the pixels' (the slack of a loaded machine's noise).
TARGET = 1.10


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    build = os.path.abspath(options.build_dir)
    results = {name: on_sway(build, options.runs, portal=False, outputs=outputs, scales=scales)
               for name, (outputs, scales) in LAYOUTS.items()}
    print()
    print("  Start-up through sway's own screen copy at scale 2 and 1 (second output 1024x768):")
    print("  exec until the first frame is committed, beside a bare Qt full-screen window.")
    print(f"  {'layout':>7} {'program':>8} {'runs':>5} {'median ms':>10} {'max ms':>8}")
    medians, paired = {}, {}
    for name, rows in results.items():
        for what in ("bare", "duskell"):
            print(f"  {name:>7} {what:>8} {len(rows[what]):>5} "
                  f"{statistics.median(rows[what]):10.1f} {max(rows[what]):8.1f}")
        medians[name] = statistics.median(rows["duskell"])
        # Each run beside the bare window's run next to it: what the machine's load did to
        # both cancels out.
        paired[name] = statistics.median(d / b for b, d in zip(rows["bare"], rows["duskell"]))
        print(f"  {name:>7} duskell over bare, run by run: {paired[name]:.2f}x")
    pixels_ms = medians["mode@1"] - medians["small"]
    print(f"  the extra pixels (2560x1440 for 1280x720 at scale 1): {pixels_ms:+.1f} ms")
    print(f"  scale 2 over the same modes at scale 1: "
          f"{medians['mode@2'] - medians['mode@1']:+.1f} ms; over the small layout: "
          f"{medians['mode@2'] - medians['small']:+.1f} ms")
    # Judged run by run against the bare window, whose start the machine's load slows alike.
    scale_ratio = paired["mode@2"] / paired["mode@1"]
    verdict = "met" if scale_ratio <= TARGET else "MISSED"
    print(f"  run by run against the bare window: scale 2 {paired['mode@2']:.2f}x, the same "
          f"modes at scale 1 {paired['mode@1']:.2f}x: {scale_ratio:.2f}; target {TARGET}: "
          f"{verdict}")
    return 0 if scale_ratio <= TARGET else 1

if __name__ == "__main__":
    sys.exit(main())
