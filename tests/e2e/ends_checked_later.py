"""Cases whose program plays the rest of its farewell while the next case runs: the end of
each (its status, its request) is still checked, once the cases that follow have run."""

import contextlib


class EndsCheckedLater:
    """A mixin for a unittest.TestCase. Its setUp() must call start_ends()."""

    def start_ends(self):
        self._ends = []  # (case, check) for check_the_ends()

    @contextlib.contextmanager
    def kept_open(self, desktop):
        """`desktop`, entered, and left only once the test has ended: the program there goes on
        to its end meanwhile, while the next case runs on a desktop of its own."""
        yield self.enterContext(desktop)

    def check_at_the_end(self, case, check):
        """`check()`, in a subtest of `case`, when check_the_ends() comes."""
        self._ends.append((case, check))

    def check_the_ends(self):
        """Runs every check given to check_at_the_end(), in order."""
        ends, self._ends = self._ends, []
        for case, check in ends:
            with self.subTest(case, end=True):
                check()
