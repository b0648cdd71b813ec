"""Runs one part of an end-to-end module: python3 run_part.py MODULE K N runs the K-th of N
runs of consecutive tests (K from 1) in the order the module is written (its classes as they
come, each class's tests as they come), so that the parts of a long module run side by side and
together run each of its tests exactly once, and part K holds the tests a reader of the module
finds there. Class and
module fixtures run in each part that has a test of theirs. The exit status is unittest's:
0 when every test of the part passed. A part that holds no test fails: the module has fewer
tests than parts, or none (a part that passes having run nothing would hide that)."""
import importlib
import inspect
import sys
import unittest


def tests_of(suite):
    for t in suite:
        if isinstance(t, unittest.TestSuite):
            yield from tests_of(t)
        else:
            yield t


def in_module_order(tests, module):
    """The tests as module is written: by the place of their class in it, then by the line of
    their method (a method a class inherits where its own class has it); ties keep the
    loader's order (by name)."""
    places = {id(v): i for i, v in enumerate(vars(module).values())}

    def line(t):
        f = inspect.unwrap(getattr(type(t), t._testMethodName))
        code = getattr(f, "__code__", None)
        return code.co_firstlineno if code else 0

    return sorted(tests, key=lambda t: (places.get(id(type(t)), len(places)), line(t)))


def part(tests, k, n):
    """The K-th of N runs of consecutive tests, the runs as even as counts allow."""
    return tests[(k - 1) * len(tests) // n:k * len(tests) // n]


def main(argv):
    if len(argv) != 4 or not argv[2].isdigit() or not argv[3].isdigit():
        sys.exit("usage: run_part.py MODULE K N")
    module, k, n = argv[1], int(argv[2]), int(argv[3])
    if not 1 <= k <= n:
        sys.exit("run_part.py: part %d of %d does not exist" % (k, n))
    tests = in_module_order(list(tests_of(unittest.defaultTestLoader.loadTestsFromName(module))),
                            importlib.import_module(module))
    mine = part(tests, k, n)
    if not mine:
        sys.exit("run_part.py: part %d of %d of %s holds no test (it has %d)" %
                 (k, n, module, len(tests)))
    print("%s: part %d of %d, tests %d to %d of %d" %
          (module, k, n, (k - 1) * len(tests) // n + 1, k * len(tests) // n, len(tests)),
          file=sys.stderr, flush=True)
    for t in mine:
        print("  %s.%s" % (type(t).__name__, t._testMethodName), file=sys.stderr, flush=True)
    result = unittest.TextTestRunner(verbosity=2).run(unittest.TestSuite(mine))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main(sys.argv)
