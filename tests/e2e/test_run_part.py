"""The parts a long module is run in: together they run each of its tests exactly once, with
the fixtures of each class, in the order the module is written, and a failure fails only the
part that holds it."""
import os
import subprocess
import sys
import tempfile
import unittest

from run_part import part

HERE = os.path.dirname(os.path.abspath(__file__))

# Two classes, one with a class fixture; every test notes its name, and the class fixture notes
# each time it runs, in the file named by NOTES.
MODULE = '''
import os
import unittest

def note(text):
    with open(os.environ["NOTES"], "a") as f:
        f.write(text + "\\n")

class First(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        note("setUpClass First")
%s

class Second(unittest.TestCase):
%s
'''

# Classes and tests written out of the order of their names, one a subclass that inherits a
# test: part K of 5 runs the K-th test as the module reads.
WRITTEN = '''
import os
import unittest

def note(text):
    with open(os.environ["NOTES"], "a") as f:
        f.write(text + "\\n")

class Zulu(unittest.TestCase):
    def test_b(self):
        note("Zulu.test_b")

    def test_a(self):
        note("Zulu.test_a")

class Alpha(unittest.TestCase):
    def test_z(self):
        note("Alpha.test_z")

class Mike(Zulu):
    def test_0(self):
        note("Mike.test_0")
'''


def methods(cls, count, failing=()):
    return "    pass\n" + "".join('    def test_%d(self):\n        note("%s.test_%d")\n        self.assertNotIn(%d, %r)\n'
                   % (i, cls, i, i, tuple(failing)) for i in range(count))


class Parts(unittest.TestCase):
    def test_consecutive_runs_cover_every_test_once(self):
        # (tests, parts): fewer tests than parts, an even split, remainders.
        for count, n in [(0, 3), (2, 3), (6, 3), (7, 3), (24, 3), (13, 2), (1, 1)]:
            tests = list(range(count))
            taken = [part(tests, k, n) for k in range(1, n + 1)]
            self.assertEqual(sum(taken, []), tests, (count, n))
            sizes = [len(t) for t in taken]
            self.assertLessEqual(max(sizes) - min(sizes), 1, (count, n))

    def run_parts(self, first, second, n, failing=(), text=None):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "parted_module.py"), "w") as f:
                f.write(text or MODULE % (methods("First", first, failing),
                                          methods("Second", second)))
            notes = os.path.join(d, "notes")
            env = dict(os.environ, NOTES=notes, PYTHONPATH=d)
            codes = [subprocess.run([sys.executable, os.path.join(HERE, "run_part.py"),
                                     "parted_module", str(k), str(n)], cwd=d, env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
                     for k in range(1, n + 1)]
            if not os.path.exists(notes):  # no test ran
                return codes, []
            with open(notes) as f:
                return codes, f.read().split("\n")[:-1]

    def test_the_parts_run_each_test_once_with_its_class_fixture(self):
        codes, notes = self.run_parts(4, 3, 3)
        self.assertEqual(codes, [0, 0, 0])
        ran = sorted(n for n in notes if n.startswith(("First.", "Second.")))
        expected = sorted(["First.test_%d" % i for i in range(4)] +
                          ["Second.test_%d" % i for i in range(3)])
        self.assertEqual(ran, expected)
        # First's 4 tests fall in parts 1 and 2 (tests 1-2, 3-4 of 7): its fixture runs in each,
        # and before its tests there.
        self.assertEqual(notes.count("setUpClass First"), 2)
        self.assertEqual(notes[0], "setUpClass First")

    def test_part_k_holds_the_kth_test_as_the_module_is_written(self):
        # Mike's inherited tests come where Zulu has them, before its own.
        codes, notes = self.run_parts(0, 0, 6, text=WRITTEN)
        self.assertEqual(codes, [0] * 6)
        self.assertEqual(notes, ["Zulu.test_b", "Zulu.test_a", "Alpha.test_z", "Zulu.test_b",
                                 "Zulu.test_a", "Mike.test_0"])

    def test_a_failure_fails_its_own_part(self):
        codes, _ = self.run_parts(6, 0, 3, failing=(3,))  # test_3: the 4th of 6, in part 2
        self.assertEqual(codes, [0, 1, 0])

    def test_a_part_with_no_test_fails(self):
        # 2 tests in 3 parts: the first part holds none; a module of no tests: none does.
        for first, second, n, fails in [(1, 1, 3, [True, False, False]), (0, 0, 2, [True, True])]:
            codes, _ = self.run_parts(first, second, n)
            self.assertEqual([c != 0 for c in codes], fails, (first, second, n))

    def test_a_part_that_does_not_exist_is_refused(self):
        for args in (["m", "0", "2"], ["m", "3", "2"], ["m", "1"], ["m", "x", "2"]):
            p = subprocess.run([sys.executable, os.path.join(HERE, "run_part.py")] + args,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            self.assertNotEqual(p.returncode, 0, args)
            self.assertIn(b"run_part.py", p.stderr, args)


if __name__ == "__main__":
    unittest.main()
