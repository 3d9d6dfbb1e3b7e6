"""The program's command loop over a pipe, without a kit."""

import unittest

from kitsh_e2e import run_kitsh


class CommandLoopTest(unittest.TestCase):
    def test_exit_word_ends_the_session(self):
        # Nothing after the exit word is read.
        run = run_kitsh("help\nQuit\nnonsense\n")
        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual(run.successes, 1, run.stdout)
        self.assertEqual(run.errors, 0, run.stdout)
        self.assertIn("Also print subcommands details", run.stdout)
        self.assertNotIn("nonsense", run.stdout)

    def test_end_of_input_ends_the_session_and_failures_keep_status_zero(self):
        # The last line has no newline; skipped lines count nothing.
        run = run_kitsh("nonsense\n\n# comment\n   \nnonsense")
        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual(run.successes, 1, run.stdout)
        self.assertEqual(run.errors, 2, run.stdout)
        self.assertIn("The following argument was not expected: nonsense", run.stdout)

    def test_empty_input(self):
        run = run_kitsh("")
        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual(run.successes + run.errors, 0, run.stdout)
        self.assertIn("> ", run.stdout)


if __name__ == "__main__":
    unittest.main()
