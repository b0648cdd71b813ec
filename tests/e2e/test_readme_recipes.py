"""The README's shell recipes run as written (only the number of frames made smaller), with the
built ryzo first on the PATH: the xargs recipe that converts the frames of a series one run each
names every frame that failed and ends the pipeline with a non-zero status."""
import os
import re
import shutil
import subprocess
import unittest

import numpy as np

from ryzo_e2e import RYZO, scratch

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def readme_recipe(first_line):
    """The README's indented recipe that starts with first_line, its lines joined as a shell
    reads them."""
    with open(README) as f:
        lines = f.read().splitlines()
    start = next(i for i, l in enumerate(lines) if l.strip().startswith(first_line))
    block = []
    for line in lines[start:]:
        if not line.startswith("    "):
            break
        block.append(line[4:])
    return "\n".join(block)


class XargsRecipe(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import h5py
        cls.dir = scratch("readme_%d" % os.getpid())
        with h5py.File(os.path.join(cls.dir, "series_master.h5"), "w") as f:
            f.create_dataset("entry/data/data",
                             data=np.arange(3 * 20 * 30, dtype=np.uint16).reshape(3, 20, 30))
        cls.bin = os.path.join(cls.dir, "bin")
        os.makedirs(cls.bin, exist_ok=True)
        link = os.path.join(cls.bin, "ryzo")
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(os.path.abspath(shutil.which(RYZO)), link)
        cls.recipe = readme_recipe("seq 1 100 | xargs")

    def run_recipe(self, frames):
        self.assertIn("seq 1 100 |", self.recipe)
        for name in os.listdir(self.dir):
            if name.startswith("frame_"):
                os.unlink(os.path.join(self.dir, name))
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"])
        return subprocess.run(["sh", "-c", self.recipe.replace("seq 1 100", "seq 1 %d" % frames)],
                              cwd=self.dir, env=env, capture_output=True, text=True)

    def written(self):
        return sorted(n for n in os.listdir(self.dir) if re.fullmatch(r"frame_\d+\.jpg", n))

    def test_frames_past_the_last_are_named_and_fail_the_pipeline(self):
        r = self.run_recipe(5)
        self.assertNotEqual(r.returncode, 0, r)
        self.assertEqual(sorted(r.stdout.splitlines()), ["frame 4 failed", "frame 5 failed"])
        self.assertEqual(self.written(), ["frame_1.jpg", "frame_2.jpg", "frame_3.jpg"])
        for name in self.written():
            with open(os.path.join(self.dir, name), "rb") as f:
                self.assertEqual(f.read(3), b"\xff\xd8\xff", name)  # a JPEG

    def test_every_frame_read_ends_the_pipeline_with_0(self):
        r = self.run_recipe(3)
        self.assertEqual((r.returncode, r.stdout), (0, ""), r)
        self.assertEqual(self.written(), ["frame_1.jpg", "frame_2.jpg", "frame_3.jpg"])


if __name__ == "__main__":
    unittest.main()
