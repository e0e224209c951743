"""The session exit on real desktops without a session manager (Openbox alone, LXDE, i3; see
wm_session.py), each started once, with a real editor and the platform library's session
exit driver. The cases run in this order in each session, the last one ending it:

- a window that cannot be asked (no WM_DELETE_WINDOW, a small client of ours): nothing is
  asked of any window, nothing reaches logind, the session stays, the line names the window;
- unsaved work, the person answers Cancel: the editor and its file stay as they were, nothing
  reaches logind or the window manager, one line names the editor;
- unsaved work, the person answers Save (by its keyboard shortcut): the file is written, the
  editor closes, then logind gets exactly one PowerOff, from us;
- nothing unsaved, log off: the editor closes without a question and the window manager's
  own exit ends the session (SIGTERM to lxsession in LXDE), and logind gets nothing.

sway (headless, sway_session.py) with FeatherPad on Wayland gets the dry run, Cancel and Save
(typed by wtype), then the clean log off. The same sway without SWAYSOCK stands for another
wlroots compositor, whose windows are asked through its foreign-toplevel list: a log off is
refused before anything is asked, then the dry run (the driver's, and the real program's,
whose own windows are left out), Cancel, Save (one Reboot) and a clean round ending in one
PowerOff.

The panel and the desktop (lxpanel, pcmanfm in LXDE; i3bar) are never asked and stay until
the session ends. Each round's time, from the request to the answer, is printed.

In the Openbox session the real program also runs to the end of its farewell: its windows
leave the screen before the editor is asked, and a Cancel ends it with the line.

    /usr/bin/python3 tests/e2e/test_wm_sessions.py --driver PATH --exe PATH \
        --unaskable-window PATH
"""

import argparse
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from duskell_e2e import OPTIONS, Desktop, main, read_line, required_path, wait_for  # noqa: E402
from session_requests import LOG_OFF, RESTART, SHUT_DOWN  # noqa: E402
from sway_session import SwaySession, have_sway_session  # noqa: E402
from wm_session import WindowManagerSession, have  # noqa: E402

UNASKABLE = ""  # the test client without WM_DELETE_WINDOW, from the command line


def run_driver(desktop, action):
    """Runs the driver for `action` (or the whole command) to its answer; answers (stdout
    lines, stderr, status, seconds from the start to the answer)."""
    start = time.monotonic()
    process = desktop.start([OPTIONS.driver, action] if isinstance(action, str) else action)
    lines = []
    while not lines or not lines[-1].startswith("answer: "):
        lines.append(read_line(process.stdout, timeout=120))
    seconds = time.monotonic() - start
    rest, errors = process.communicate(timeout=30)
    lines += rest.decode().splitlines()
    return lines, errors.decode(), process.returncode, seconds



def read_answer(stream):
    """The driver's answer line. The questions may still change after the person answered (a
    program may show a window of its own while it saves), and the driver says so each time on
    a line of its own: those lines come before the answer and are passed over."""
    while True:
        line = read_line(stream, timeout=60)
        if not line.startswith("questions open: "):
            return line

class WindowManagerSessionTest(unittest.TestCase):
    def check_session(self, kind):
        if not have(kind):
            self.skipTest(f"the {kind} session is not installed")
        with Desktop(width=1024, height=768) as desktop:
            logind = desktop.start_logind()
            with WindowManagerSession(desktop, kind) as session:
                furniture = session.furniture()
                document = os.path.join(desktop.folder, "notes.txt")
                with open(document, "w", encoding="utf-8") as out:
                    out.write("first line\n")
                editor, window = session.start_editor(document, "unsaved ")
                editor_title = session.title(window)
                editor_name = {"mousepad": "Mousepad", "featherpad": "FeatherPad"}[
                    os.path.basename(editor.args[0])]
                named = f'{editor_name} ("{editor_title}")'

                with self.subTest(kind=kind, case="a window that cannot be asked"):
                    client, _ = session.start([UNASKABLE, "Old tool"])
                    lines, errors, status, _ = run_driver(desktop, SHUT_DOWN)
                    self.assertEqual(lines, ["answer: refused"])
                    self.assertEqual(errors, (
                        'duskell: could not shut down: Unaskable ("Old tool") cannot be asked to '
                        "close (no WM_DELETE_WINDOW); no window was asked and the session is "
                        "kept: close it yourself, then resume to try again\n"))
                    self.assertEqual(status, 1)
                    self.assertEqual(session.windows_of(editor.pid), [window], "the editor was asked")
                    self.assertEqual(logind.exit_calls(), [])
                    desktop.end_process(client)
                    session.started.remove(client)

                with self.subTest(kind=kind, case="Cancel"):
                    process = desktop.start([OPTIONS.driver, SHUT_DOWN])
                    self.assertEqual(read_line(process.stdout), "our windows made way")
                    question = session.wait_for_question(editor, window)
                    self.assert_question_seen(process, editor_name)
                    session.answer(question, "Escape")
                    self.assertEqual(read_answer(process.stdout), "answer: refused")
                    self.assertEqual(read_line(process.stdout), f"refused by: {named}")
                    self.assertEqual(read_line(process.stderr), (
                        f"duskell: could not shut down: {named} stayed open after its question "
                        "was answered; the session is kept: finish your work there, then start "
                        "Duskell again"))
                    self.assertEqual(process.wait(30), 1)
                    self.assertIsNone(editor.poll())
                    self.assertEqual(session.windows_of(editor.pid), [window])
                    with open(document, encoding="utf-8") as text:
                        self.assertEqual(text.read(), "first line\n")
                    self.assertEqual(logind.exit_calls(), [])
                    self.assertTrue(session.running())

                if kind == "openbox":
                    with self.subTest(kind=kind, case="the program: Cancel ends it"):
                        self.check_the_program(desktop, session, logind, editor, window, named)

                with self.subTest(kind=kind, case="Save"):
                    start = time.monotonic()
                    process = desktop.start([OPTIONS.driver, SHUT_DOWN])
                    self.assertEqual(read_line(process.stdout), "our windows made way")
                    question = session.wait_for_question(editor, window)
                    self.assert_question_seen(process, editor_name)
                    session.answer(question, session.save_key())
                    self.assertEqual(read_answer(process.stdout), "answer: accepted")
                    print(f"note: {kind}: a round with a question answered Save took "
                          f"{time.monotonic() - start:.2f} s", file=sys.stderr)
                    self.assertEqual(process.wait(30), 0)
                    with open(document, encoding="utf-8") as text:
                        self.assertEqual(text.read(), "unsaved first line\n")
                    wait_for(lambda: editor.poll() is not None, 30, "the editor to end")
                    self.assertEqual([c.method for c in logind.exit_calls()], ["PowerOff"])
                    self.assertTrue(session.running())
                    self.assertEqual(session.furniture(), furniture, "the furniture changed")

                with self.subTest(kind=kind, case="nothing unsaved, log off"):
                    editor, window = session.start_editor(document)
                    lines, errors, status, seconds = run_driver(desktop, LOG_OFF)
                    print(f"note: {kind}: a clean round and log off took {seconds:.2f} s",
                          file=sys.stderr)
                    self.assertEqual(lines, ["our windows made way", "answer: accepted"], errors)
                    self.assertEqual(errors, "")
                    self.assertEqual(status, 0)
                    wait_for(lambda: editor.poll() is not None, 30, "the editor to end")
                    wait_for(lambda: not session.running(), 30, f"the {kind} session to end")
                    self.assertEqual([c.method for c in logind.exit_calls()], ["PowerOff"])
                    self.assertEqual(session.forbidden_calls(), [])

    def check_the_program(self, desktop, session, logind, editor, window, named):
        """The real program, to the end of its farewell: its windows leave the screen before
        the editor is asked, and the person's Cancel ends it with the line naming the editor."""
        exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")
        run = desktop.run_program(desktop.prepare_program(exe), ["0"])
        question = session.wait_for_question(editor, window)
        ours = [w for w in session.client_list()
                if session.property(w, "_NET_WM_PID") == str(run.process.pid)]
        self.assertEqual(ours, [], "the program's windows hide the question")
        session.answer(question, "Escape")
        self.assertEqual(run.wait(60), 0, run.stderr())
        # The program does not say when its round has seen the question, and on X11 a question
        # answered before its next look (every 100 ms) cannot be known afterwards: the reason
        # may then be that the editor gave no answer. The driver's cases check the reason.
        reasons = ("stayed open after its question was answered",
                   "neither closed nor asked anything within 10 s of being asked to close")
        self.assertIn(run.stderr().splitlines(), [
            [f"duskell: could not shut down: {named} {reason}; the session is kept: finish your "
             "work there, then start Duskell again"] for reason in reasons])
        self.assertEqual(session.windows_of(editor.pid), [window])
        self.assertEqual(logind.exit_calls(), [])
        self.assertTrue(session.running())

    def test_sway(self):
        """sway 1.7 headless, run by nobody (sway_session.py), with FeatherPad on Wayland and
        its view asked by its con_id: the dry run lists it; Cancel and Save answer its question
        (typed by wtype); a clean log off ends sway."""
        if not (have_sway_session() and shutil.which("featherpad")):
            self.skipTest("sway, wtype or FeatherPad is not installed")
        with Desktop(display=False) as desktop, SwaySession(desktop) as session:
            logind = desktop.start_logind()
            # The driver runs as root, which may use nobody's sway and the private system bus.
            driver = OPTIONS.driver
            document = session.document("notes.txt", "first line\n")
            editor, view = session.start_editor("featherpad", document, "unsaved ")
            named = f'featherpad ("{view["name"]}")'

            with self.subTest(case="dry run"):
                preview = desktop.run([driver, "--dry-run", LOG_OFF])
                self.assertEqual(preview.stdout, (
                    "duskell: dry run: would ask 1 window(s) to close (sway's [con_id=N] kill): "
                    f"{named}; then log off through sway: swaymsg exit\nanswer: accepted\n"))

            with self.subTest(case="Cancel"):
                self.check_cancel(desktop, session, logind, [driver, LOG_OFF], editor, view,
                                  named, document)

            with self.subTest(case="Save"):
                self.check_save(desktop, session, logind, [driver, SHUT_DOWN], "featherpad",
                                editor, view, document, "PowerOff")

            with self.subTest(case="nothing unsaved, log off"):
                editor, view = session.start_editor("featherpad", document)
                start = time.monotonic()
                done = desktop.run([driver, LOG_OFF], timeout=120)
                print(f"note: sway: a clean round and log off took "
                      f"{time.monotonic() - start:.2f} s", file=sys.stderr)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (0, "our windows made way\nanswer: accepted\n", ""))
                wait_for(lambda: editor.poll() is not None, 30, "FeatherPad to end")
                wait_for(lambda: not session.running(), 30, "sway to end")
                self.assertEqual([c.method for c in logind.exit_calls()], ["PowerOff"])

    def test_wlroots_foreign_toplevels(self):
        """A wlroots compositor other than sway, as the program finds one: real sway 1.7
        without SWAYSOCK, so that only its foreign-toplevel list is left, with FeatherPad on
        Wayland. A log off is refused before anything is asked (no way is known that does not
        kill); the dry run lists the window; Cancel and Save answer its question (a new toplevel of
        the same app_id); a clean round ends in one PowerOff."""
        if not (have_sway_session() and shutil.which("featherpad")):
            self.skipTest("sway, wtype or FeatherPad is not installed")
        with Desktop(display=False) as desktop, SwaySession(desktop) as session:
            logind = desktop.start_logind()
            # The driver runs as root, which may use nobody's sway and the private system bus.
            driver = ["env", "-u", "SWAYSOCK", OPTIONS.driver]
            document = session.document("notes.txt", "first line\n")
            editor, view = session.start_editor("featherpad", document, "unsaved ")
            named = f'featherpad ("{view["name"]}")'

            with self.subTest(case="log off: no way known"):
                done = desktop.run(driver + [LOG_OFF], timeout=60)
                self.assertEqual((done.returncode, done.stdout), (1, "answer: refused\n"))
                self.assertEqual(done.stderr, (
                    "duskell: could not log off: no such service: no desktop session manager on "
                    "the session bus (KDE Plasma, GNOME, Cinnamon, MATE, Xfce or LXQt), and this "
                    "Wayland compositor has no way to end the session that lets its programs "
                    "save their work (logind's TerminateSession would kill them); use the "
                    "desktop's own menu to log off\n"))
                self.assertEqual([v["id"] for v in session.views()], [view["id"]])
                self.assertEqual(logind.exit_calls(), [])

            with self.subTest(case="dry run"):
                preview = desktop.run(driver + ["--dry-run", RESTART])
                self.assertEqual(preview.stdout, (
                    "duskell: dry run: would ask 1 window(s) to close (the foreign-toplevel "
                    f"close of zwlr_foreign_toplevel_manager_v1): {named}; then restart "
                    "through systemd-logind: "
                    "org.freedesktop.login1.Manager.Reboot(interactive=false)\n"
                    "answer: accepted\n"))

            with self.subTest(case="the program's dry run leaves its own windows out"):
                exe = required_path(OPTIONS.exe, "the duskell executable", "--exe")
                program = desktop.prepare_program(exe)
                os.chown(os.path.dirname(program), session.sway.user.pw_uid,
                         session.sway.user.pw_gid)
                done = desktop.run(session.sway.as_user(
                    ["env", "-u", "SWAYSOCK", program, "--dry-run", "0"]), timeout=120)
                self.assertEqual((done.returncode, done.stdout.splitlines()[-1:]), (0, [
                    "duskell: dry run: would ask 1 window(s) to close (the foreign-toplevel "
                    f"close of zwlr_foreign_toplevel_manager_v1): {named}; then shut down "
                    "through systemd-logind: "
                    "org.freedesktop.login1.Manager.PowerOff(interactive=false)"]), done.stderr)

            with self.subTest(case="Cancel"):
                self.check_cancel(desktop, session, logind, driver + [SHUT_DOWN], editor, view,
                                  named, document)

            with self.subTest(case="Save"):
                self.check_save(desktop, session, logind, driver + [RESTART], "featherpad", editor,
                                view, document, "Reboot")

            with self.subTest(case="nothing unsaved, shut down"):
                editor, view = session.start_editor("featherpad", document)
                lines, errors, status, seconds = run_driver(desktop, driver + [SHUT_DOWN])
                print(f"note: wlroots foreign toplevels: a clean round and shut down took "
                      f"{seconds:.2f} s", file=sys.stderr)
                self.assertEqual((lines, errors, status),
                                 (["our windows made way", "answer: accepted"], "", 0))
                wait_for(lambda: editor.poll() is not None, 30, "FeatherPad to end")
                self.assertEqual(session.views(), [])
                self.assertEqual([c.method for c in logind.exit_calls()],
                                 ["Reboot", "PowerOff"])
                self.assertTrue(session.running())

    def assert_question_seen(self, driver, program):
        """The driver's round has seen the editor's question (the person answers only what is
        on the screen, and the round must know it was asked)."""
        line = read_line(driver.stdout, timeout=60)
        self.assertTrue(line.startswith("questions open: ") and program in line, line)

    def check_cancel(self, desktop, session, logind, command, editor, view, named, document):
        """The person answers the editor's question with Cancel (Escape): the editor and its
        file stay as they were, nothing reaches logind or sway, one line names the editor."""
        process = desktop.start(command)
        self.assertEqual(read_line(process.stdout), "our windows made way")
        question = session.wait_for_question(editor, view)
        self.assert_question_seen(process, "featherpad")
        session.type_into(question, ["-k", "Escape"])
        self.assertEqual(read_answer(process.stdout), "answer: refused")
        self.assertEqual(read_line(process.stdout), f"refused by: {named}")
        verb = "log off" if command[-1] == LOG_OFF else "shut down"
        self.assertEqual(process.stderr.read().decode(), (
            f"duskell: could not {verb}: {named} stayed open after its question was answered; "
            "the session is kept: finish your work there, then start Duskell again\n"))
        self.assertEqual(process.wait(30), 1)
        self.assertIsNone(editor.poll())
        self.assertEqual([v["id"] for v in session.views()], [view["id"]])
        with open(document, encoding="utf-8") as text:
            self.assertEqual(text.read(), "first line\n")
        self.assertEqual(logind.exit_calls(), [])
        self.assertTrue(session.running())

    def check_save(self, desktop, session, logind, command, kind, editor, view, document,
                   call):
        """The person answers Save (its keyboard shortcut): the file is written, the editor
        ends, then exactly one `call` reaches logind, and sway still runs."""
        start = time.monotonic()
        process = desktop.start(command)
        self.assertEqual(read_line(process.stdout), "our windows made way")
        question = session.wait_for_question(editor, view)
        self.assert_question_seen(process, kind)
        session.type_into(question, session.save_keys(kind))
        self.assertEqual(read_answer(process.stdout), "answer: accepted")
        print(f"note: sway ({kind}): a round with a question answered Save took "
              f"{time.monotonic() - start:.2f} s", file=sys.stderr)
        self.assertEqual(process.wait(30), 0)
        with open(document, encoding="utf-8") as text:
            self.assertEqual(text.read(), "unsaved first line\n")
        wait_for(lambda: editor.poll() is not None, 30, "the editor to end")
        self.assertEqual([c.method for c in logind.exit_calls()], [call])
        self.assertTrue(session.running())

    def test_openbox_alone(self):
        self.check_session("openbox")

    def test_lxde(self):
        self.check_session("lxde")

    def test_i3(self):
        self.check_session("i3")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--unaskable-window", default="")
    known, rest = parser.parse_known_args()
    UNASKABLE = required_path(known.unaskable_window, "the window that cannot be asked",
                              "--unaskable-window")
    sys.argv = [sys.argv[0]] + rest
    main()
