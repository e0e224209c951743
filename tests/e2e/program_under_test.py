"""The program under test: a copy of the built executable (and of the program's library it
loads) in a folder of its own, with the settings file a test gives it, started on the private
desktop with its output kept."""

import glob
import os
import pathlib
import shutil
import subprocess
import time

# The settings stub the program writes on its first run (the repository's one copy of its
# bytes): with it beside the executable the program asks no first-run question.
STUB_INI = (pathlib.Path(__file__).resolve().parents[2] / "res" / "settings-stub.ini").read_bytes()


def program_library(exe):
    """The program's library beside the executable `exe` as the front finds it (the same place in
    a build tree and an install: lib/duskell/ or lib/ARCH/duskell/ beside the executable's
    folder); None where
    `exe` has none (another program)."""
    lib = os.path.join(os.path.dirname(os.path.realpath(exe)), "..", "lib")
    found = [path for pattern in ("duskell", os.path.join("*", "duskell"))
             for path in glob.glob(os.path.join(lib, pattern, "libduskell.so"))]
    if len(found) > 1:
        raise RuntimeError(f"more than one program library beside {exe}: {found}")
    return os.path.normpath(found[0]) if found else None


def copy_program(exe, folder):
    """Copies the executable `exe` to `folder`/bin and its library (if it has one) to the same
    place relative to the copy; answers the copy's path."""
    bin_folder = os.path.join(folder, "bin")
    os.makedirs(bin_folder, exist_ok=True)
    target = os.path.join(bin_folder, os.path.basename(exe))
    shutil.copy2(exe, target)
    library = program_library(exe)
    if library is not None:
        relative = os.path.relpath(library, os.path.dirname(os.path.realpath(exe)))
        copied = os.path.normpath(os.path.join(bin_folder, relative))
        if os.path.relpath(copied, folder).startswith(".."):
            raise RuntimeError(f"the program library {library} lies too far from {exe} to copy")
        os.makedirs(os.path.dirname(copied), exist_ok=True)
        shutil.copy2(library, copied)
    return target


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
        """Copies the executable (with its library) into a folder of its own, with `ini` as
        Duskell.ini beside it (the first-run stub by default; None for no settings file).
        Answers the copy's path."""
        folder = self.processes.new_path("program")
        os.mkdir(folder)
        target = copy_program(exe, folder)
        if ini is not None:
            with open(os.path.join(os.path.dirname(target), "Duskell.ini"), "wb") as out:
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
