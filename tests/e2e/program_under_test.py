"""The program under test: a copy of the built executable in a folder of its own, with the
settings file a test gives it, started on the private desktop with its output kept."""

import os
import pathlib
import shutil
import subprocess
import time

# The settings stub the program writes on its first run (the repository's one copy of its
# bytes): with it beside the executable the program asks no first-run question.
STUB_INI = (pathlib.Path(__file__).resolve().parents[2] / "res" / "settings-stub.ini").read_bytes()


class ProgramRun:
    """The program under test, started by ProgramUnderTest.run_program()."""

    def __init__(self, process, started_at, stdout_path, stderr_path):
        self.process = process
        self.started_at = started_at  # time.time() just before it was started
        self.stdout_path = stdout_path
        self.stderr_path = stderr_path

    @property
    def pid(self):
        return self.process.pid

    def alive(self):
        return self.process.poll() is None

    def wait(self, timeout):
        """The exit status, or None when it is still running after `timeout` seconds."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stdout(self):
        with open(self.stdout_path, "rb") as out:
            return out.read().decode("utf-8", "replace")

    def stderr(self):
        with open(self.stderr_path, "rb") as err:
            return err.read().decode("utf-8", "replace")


class ProgramUnderTest:
    """Prepares and starts the program among the processes of `processes`
    (PrivateProcesses)."""

    def __init__(self, processes):
        self.processes = processes

    def user_settings_path(self):
        """Where the program keeps the settings when none is beside it: in the test's HOME."""
        return os.path.join(self.processes.home, ".config", "duskell", "Duskell.ini")

    def prepare_program(self, exe, ini=STUB_INI):
        """Copies the executable into a folder of its own, with `ini` as Duskell.ini beside it
        (the first-run stub by default; None for no settings file). Answers the copy's path."""
        folder = self.processes.new_path("program")
        os.mkdir(folder)
        target = os.path.join(folder, "duskell")
        shutil.copy2(exe, target)
        if ini is not None:
            with open(os.path.join(folder, "Duskell.ini"), "wb") as out:
                out.write(ini)
        return target

    def run_program(self, program, args=()):
        """Starts the prepared program with `args`; its output goes to files we read later."""
        self.processes.assert_private()
        stdout_path = self.processes.new_path("program.out")
        stderr_path = self.processes.new_path("program.err")
        with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
            started_at = time.time()
            process = self.processes.spawn([program] + list(args), holdable=True, stdout=out,
                                           stderr=err, cwd=os.path.dirname(program))
        return ProgramRun(process, started_at, stdout_path, stderr_path)
