"""Following the farewell on a real desktop's outputs, as the desktop's own screenshot tool
sees them, the program held still (SIGSTOP) during each capture and let on only for a moment
between two."""

import os
import subprocess
import time

from duskell_e2e import TICK, Picture, picture_from_ppm
from holding_still import continue_process, stop_process
from screen_frames import FOLLOW_TIMEOUT, darkened, keep_for_later, which_step
from test_screen import is_message_frame


def take_png(path):
    """The PNG file at `path` as a Picture; the file is removed."""
    try:
        ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=60, check=True).stdout
    finally:
        os.remove(path)
    return picture_from_ppm(ppm)


def cut(picture, area):
    """The rectangle `area` (left, top, width, height) of `picture`."""
    left, top, width, height = area
    rows = [picture.data[((top + y) * picture.width + left) * 3:
                         ((top + y) * picture.width + left + width) * 3] for y in range(height)]
    return Picture(width, height, b"".join(rows))


def side_by_side(pictures):
    """`pictures` next to each other from the top-left, black below the shorter ones."""
    width = sum(p.width for p in pictures)
    height = max(p.height for p in pictures)
    rows = []
    for y in range(height):
        rows.extend(p.data[y * p.width * 3:(y + 1) * p.width * 3] if y < p.height
                    else bytes(p.width * 3) for p in pictures)
    return Picture(width, height, b"".join(rows))


def areas_side_by_side(sizes):
    """Where side_by_side() puts pictures of `sizes` (width, height): (left, top, width,
    height) each."""
    areas, left = [], 0
    for width, height in sizes:
        areas.append((left, 0, width, height))
        left += width
    return areas


def follow_farewell(test, capture, run, desktop_before, outputs, timeout=FOLLOW_TIMEOUT):
    """Captures the desktop until the message shows: from the first darkened frame on, every
    output must show a darkening step of its own part of `desktop_before` exactly, or the
    message's black. Until every output shows a darkened frame the screen may show the live
    desktop (which is step 0), a question, a flash the desktop draws as it takes a picture, or
    a window of ours still mapping. Answers the steps of each output on each capture from the
    first darkened one on.

    The program stands still (SIGSTOP) while a capture is taken and looked at, and goes on
    only for a moment between two captures, a third of a tick: it takes one step at most
    between them, however long a capture takes on a busy machine."""
    # Held still meanwhile: working out the frames of large outputs takes seconds, in which
    # the program would go through much of its farewell unseen.
    held = stop_process(run.process)
    try:
        frames = [[darkened(cut(desktop_before, area), step) for step in range(9)]
                  for area in outputs]
    finally:
        if held:
            continue_process(run.process)
    deadline = time.monotonic() + timeout
    seen = []
    steps = None
    while time.monotonic() < deadline:
        if not stop_process(run.process):
            if not seen:
                test.fail(f"the program ended before every output showed a darkening step "
                          f"(last capture: {steps}): {run.stderr()}")
            test.fail(f"the program ended (status {run.wait(0)}) after {seen}, before its "
                      f"message: {run.stderr()}")
        try:
            shot = capture()
            steps = []
            for area, own in zip(outputs, frames):
                part = cut(shot, area)
                step = which_step(part, own)
                if step is None and is_message_frame(part):
                    step = 9
                steps.append(step)
        finally:
            continue_process(run.process)
        # The desktop may show a window as it maps a moment after the other screens' ones.
        if seen or all(step is not None and 1 <= step <= 8 for step in steps):
            if None in steps:
                kept = keep_for_later(shot, "real-desktop-unexpected")
                test.fail(f"a capture after {seen} shows steps {steps} ({kept})")
            seen.append(tuple(steps))
            if all(step == 9 for step in steps):
                return seen
        time.sleep(TICK / 3)
    test.fail(f"the message did not appear within {timeout} s (seen: {seen or steps})")


def check_farewell(test, capture, run, desktop_before, outputs):
    """The farewell of a --dry-run start, exact on every output, to its end."""
    seen = follow_farewell(test, capture, run, desktop_before, outputs)
    test.assertGreaterEqual(len({s for steps in seen for s in steps if 1 <= s <= 7}), 2, seen)
    # Every output darkens in the same tick: a capture taken while the program was stopped
    # in the middle of a tick may find one output a step ahead, never more.
    for steps in seen:
        test.assertLessEqual(max(steps) - min(steps), 1, seen)
    for output_steps in zip(*seen):
        test.assertEqual(list(output_steps), sorted(output_steps), seen)
    test.assertEqual(run.wait(60), 0, run.stderr())
    test.assertIn("dry run", run.stdout())
