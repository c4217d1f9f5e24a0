"""Runs one black-box test module for ctest and says in its exit status what happened.

    python3 run_suite.py test_startup

Exit status: 0 when the tests passed (some may have been skipped: they are
listed at the end), 1 when one failed, raised an error or none was found, and
SKIPPED (77, ctest's SKIP_RETURN_CODE for these suites) when nothing ran
because every test, class or the module was skipped, so that a suite that
could not run here shows as "Skipped" in ctest and never as "Passed".
"""

import importlib
import sys
import unittest

SKIPPED = 77


def _ran_without_skip(result):
    """How many tests ran to an outcome other than a skip (a class or module
    skipped in its set-up counts once in result.skipped but not in testsRun)."""
    skipped_tests = sum(1 for test, _ in result.skipped if isinstance(test, unittest.TestCase))
    return result.testsRun - skipped_tests


def main(argv):
    if len(argv) != 2:
        print("usage: run_suite.py <test module>", file=sys.stderr)
        return 2
    try:
        module = importlib.import_module(argv[1])
    except unittest.SkipTest as e:
        print("%s: skipped: %s" % (argv[1], e), file=sys.stderr)
        return SKIPPED
    suite = unittest.defaultTestLoader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stderr).run(suite)
    sys.stderr.flush()
    if not result.wasSuccessful():
        return 1
    for test, reason in result.skipped:
        print("skipped: %s: %s" % (test, reason), file=sys.stderr)
    if _ran_without_skip(result) > 0:
        return 0
    if result.skipped:
        print("%s: every test was skipped" % argv[1], file=sys.stderr)
        return SKIPPED
    print("%s: no test was found" % argv[1], file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
