"""A refused session exit on the real screen: with a program holding logind's "block"
inhibitor of shutdown, the farewell ends on the message with a note under it that names the
holder and its reason and says how to go on, read back from the screen with Tesseract OCR;
nothing is asked of logind. The note speaks the interface language.

    /usr/bin/python3 tests/e2e/test_refusal_note.py --exe PATH
"""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import OPTIONS, TICK, Desktop, main, required_path, wait_for  # noqa: E402
from real_session import hold_logind_block  # noqa: E402
from session_requests import exit_requests  # noqa: E402

WIDTH, HEIGHT = 1024, 600
MESSAGE = b"Bye"  # three ticks: the request comes 12 ticks after the window's activation
HOLDER = ("apt", "Upgrading packages")
# Tesseract reads small interface letters far better enlarged.
SCALE = 3


def note_pixels(shot):
    """Where the note's light grey letters are (the message is yellow, the rest black): the
    bounding box (left, top, right, bottom), or None."""
    box = None
    for x, y, (r, g, b) in shot.pixels():
        if r > 120 and r == g == b:
            box = (x, y, x + 1, y + 1) if box is None else (
                min(box[0], x), min(box[1], y), max(box[2], x + 1), max(box[3], y + 1))
    return box


def read_note(desktop, shot, box, language):
    """The note's text as Tesseract reads it: the box, with a margin, dark on light and
    enlarged."""
    left, top = max(0, box[0] - 8), max(0, box[1] - 8)
    right, bottom = min(shot.width, box[2] + 8), min(shot.height, box[3] + 8)
    width, height = right - left, bottom - top
    rows = bytearray()
    for y in range(top, bottom):
        row = bytearray()
        for x in range(left, right):
            row += bytes(255 - value for value in shot.pixel(x, y)) * SCALE
        rows += bytes(row) * SCALE
    path = desktop.processes.new_path("note.ppm")
    with open(path, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (width * SCALE, height * SCALE))
        out.write(rows)
    result = subprocess.run(["tesseract", path, "-", "-l", language, "--psm", "6"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                            env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    if result.returncode != 0:
        raise AssertionError(f"tesseract failed: {result.stderr.decode(errors='replace')}")
    return result.stdout.decode("utf-8", errors="replace")


def words(text):
    """Lower-case words, punctuation and spacing dropped."""
    return " ".join(re.findall(r"[a-z0-9+]+", text.lower()))


class RefusalNoteTest(unittest.TestCase):
    def setUp(self):
        self.exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")

    def refused(self, desktop, locale):
        """Runs a shut down with logind's stand-in and a block held on it; answers the run and
        the note's capture and box, once it shows."""
        for name in ("LC_ALL", "LC_MESSAGES"):
            desktop.env.pop(name, None)
        desktop.env["LANG"] = locale
        logind = desktop.start_logind()
        self.blocker = hold_logind_block(desktop, *HOLDER)
        self.addCleanup(os.close, self.blocker)
        program = desktop.prepare_program(self.exe, ini=b"MESS0=" + MESSAGE + b"\r\n")
        run = desktop.run_program(program, ["0"])
        line = ("duskell: could not shut down: systemd-logind reports work that must not be cut "
                'short: apt ("Upgrading packages"); let them finish or save the work, then '
                "resume to try again")
        wait_for(lambda: line in run.stderr().splitlines(), (12 + 30) * TICK + 20,
                 "the line on standard error")
        shot = desktop.wait_until(note_pixels, 15, "the note under the message")
        self.assertTrue(run.alive(), "the program ended after the refusal")
        # Nothing was asked of logind: only its inhibitors were read.
        self.assertEqual(exit_requests(desktop), [])
        self.assertEqual([call.method for call in logind.exit_calls()], [])
        return run, shot, note_pixels(shot)

    def test_the_note_names_the_holder_and_says_how_to_go_on(self):
        with Desktop(WIDTH, HEIGHT) as desktop:
            run, shot, box = self.refused(desktop, "C.UTF-8")
            # Under the message (its line starts at y 80 and is about 100 pixels high), never
            # over it: no grey where the yellow letters are.
            self.assertGreater(box[1], 150, f"the note's box {box}")
            text = read_note(desktop, shot, box, "eng")
            read = words(text)
            for expected in ("shut down was held back", "reported by systemd logind",
                             "apt upgrading packages", "right click and resume to try again",
                             "closes duskell and leaves the session as it is"):
                self.assertIn(expected, read, f"OCR read:\n{text}")
            desktop.key("ctrl+z", desktop.wait_for_window("Duskell"))
            self.assertEqual(run.wait(15), 0, run.stderr())

    def test_the_note_speaks_japanese_under_a_japanese_locale(self):
        with Desktop(WIDTH, HEIGHT) as desktop:
            run, shot, box = self.refused(desktop, "ja_JP.UTF-8")
            text = read_note(desktop, shot, box, "jpn+eng")
            flat = re.sub(r"\s+", "", text)
            # "中断してはならない作業 (systemd-logind の報告):" (work that must not be cut short,
            # reported by systemd-logind), then the holder as standard error names it.
            for expected in ("\u4e2d\u65ad\u3057\u3066\u306f\u306a\u3089\u306a\u3044"
                             "\u4f5c\u696d", "systemd-logind", "apt", "Upgrading", "Duskell"):
                self.assertIn(expected, flat, f"OCR read:\n{text}")
            # And no English sentence of the note.
            self.assertNotIn("heldback", flat.lower(), f"OCR read:\n{text}")
            desktop.key("ctrl+z", desktop.wait_for_window("Duskell"))
            self.assertEqual(run.wait(15), 0, run.stderr())


if __name__ == "__main__":
    main()
