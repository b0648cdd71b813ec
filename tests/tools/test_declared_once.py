# The header checker on small source trees: a routine under another file's heading, a
# prototype repeated in a source file, headings over two lines, headings naming no file, and a
# contract header naming a file of another folder.
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                    "declared_once.py")
FOLDERS = ("core", "reduce", "render", "frames", "formats", "windows", "shell", "features", "views")
SOURCES = {"core/a.cpp": "int alpha(int x) { return x; }\n",
           "core/b.cpp": "int beta() { return 2; }\n",
           "core/load_data.cpp": "int gamma() { return 3; }\n"}

# (name, files written over SOURCES, exit status, text the report holds)
CASES = [
    ("one section a file", {"core/core.hpp": "// ---- a.cpp ----\nint alpha(int x);\n"
                            "// ---- b.cpp (the second file) ----\nint beta();\n"}, 0, ""),
    ("prototype repeated in a source",
     {"core/core.hpp": "// ---- a.cpp ----\nint alpha(int x);\n",
      "core/a.cpp": "int alpha(int);\nint alpha(int x) { return x; }\n"},
     1, "alpha(int) declared again in core/a.cpp:1: it stands in core/core.hpp:2"),
    ("routine under another file's heading",
     {"core/core.hpp": "// ---- a.cpp ----\nint alpha(int x);\nint beta();\n"},
     1, "beta() declared in core/core.hpp:3 under the heading of core/a.cpp (line 1), "
        "defined in core/b.cpp"),
    ("heading over two lines names the file on its second",
     {"core/core.hpp": "// ---- a.cpp (and, on the next line,\n// b.cpp) ----\nint beta();\n"},
     0, ""),
    ("two-line heading naming neither definer",
     {"core/core.hpp": "// ---- a.cpp (and, on the next line,\n// load_data.cpp) ----\n"
                       "int beta();\n"},
     1, "beta() declared in core/core.hpp:3 under the heading of core/a.cpp, "
        "core/load_data.cpp (line 1)"),
    ("heading naming no file", {"core/core.hpp": "// ---- helpers ----\nint beta();\n"}, 0, ""),
    ("contract header naming another folder's file",
     {"core/core.hpp": "", "formats/reader.hpp": "// ---- load_data.cpp ----\nint gamma();\n"},
     0, ""),
]


def run_tool(files):
    with tempfile.TemporaryDirectory() as top:
        for folder in FOLDERS:
            os.mkdir(os.path.join(top, folder))
        for name, text in {**SOURCES, **files}.items():
            with open(os.path.join(top, name), "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, TOOL, top], capture_output=True, text=True)
        return r.returncode, r.stdout


class DeclaredOnce(unittest.TestCase):
    def test_cases(self):
        for name, files, status, text in CASES:
            with self.subTest(name):
                rc, out = run_tool(files)
                self.assertEqual(rc, status, out)
                self.assertIn(text, out)


if __name__ == "__main__":
    unittest.main()
