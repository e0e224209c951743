"""Holding the program still (SIGSTOP) is safe whoever started the suite: a held program
stays held when the shell that started the suite in the background ends, and a process that
could not is refused before it is stopped.

    /usr/bin/python3 tests/e2e/test_holding_still.py
"""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from duskell_e2e import PYTHON, HarnessError, main  # noqa: E402
from holding_still import continue_process, stop_process  # noqa: E402
from private_processes import PrivateProcesses  # noqa: E402

# Runs as the leader of a session of its own, like a terminal's shell. A child in a process
# group of its own (a background job: the suite) starts the "test", then ends while the test
# holds its "program" (sleep) still. Once the job has ended, the kernel has sent whatever it
# sends on that account, and the test reports the held program's state: still stopped (T), or
# let go by the kernel's SIGCONT and ending on its SIGHUP.
SUITE_STARTED_IN_THE_BACKGROUND = r"""
import os, sys
sys.path.insert(0, sys.argv[1])
from holding_still import continue_process, stop_process
from private_processes import PrivateProcesses, stat_state
from program_under_test import ProgramUnderTest

def ended(pid):
    # Not our child: its parent may reap it between the opening of its file and the reading.
    try:
        return stat_state(f"/proc/{pid}/stat") == "Z"
    except (FileNotFoundError, ProcessLookupError):
        return True

read_end, write_end = os.pipe()
job = os.fork()
if job == 0:
    os.setpgid(0, 0)
    if os.fork() == 0:  # the test, in the job's group
        job = os.getppid()
        os.close(read_end)
        processes = PrivateProcesses()
        processes.open()
        for bus in ("DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"):
            processes.env[bus] = "unix:path=" + os.path.join(processes.folder, "no-bus")
        program = ProgramUnderTest(processes)
        run = program.run_program(program.prepare_program("/bin/sleep", None), ["60"])
        held = stop_process(run.process)
        os.write(write_end, b"h")  # the job may end now
        while not ended(job):
            os.sched_yield()
        state = stat_state(f"/proc/{run.pid}/stat")
        if held:
            continue_process(run.process)
        processes.close()
        print("held" if held else "not held", state, flush=True)
        os._exit(0)
    os.read(read_end, 1)
    os._exit(0)  # the shell's job ends while the test holds its program
os.close(write_end)
os.waitpid(job, 0)
os.read(read_end, 1)  # end of file: the test has finished
"""


class HoldingStillTest(unittest.TestCase):
    def test_held_program_stays_held_when_the_shell_that_started_the_suite_ends(self):
        done = subprocess.run([PYTHON, "-c", SUITE_STARTED_IN_THE_BACKGROUND, HERE],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                              start_new_session=True, check=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        # A held program in the suite's group would be woken and sent SIGHUP as the job ends.
        self.assertEqual(done.stdout.decode().split(), ["held", "T"], done.stderr)

    def test_process_in_the_tests_own_group_is_not_held(self):
        processes = PrivateProcesses()
        processes.open()
        try:
            process = processes.spawn(["sleep", "60"])
            with self.assertRaisesRegex(HarnessError, "holdable=True"):
                if stop_process(process):
                    continue_process(process)
        finally:
            processes.close()


if __name__ == "__main__":
    main()
