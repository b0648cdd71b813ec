# The header checker on small source trees: a routine under another file's heading, a
# prototype repeated in a source file, headings over two lines, headings naming no file or
# several, a file heading two sections, headings and headers the check would not read, and a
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
     {"core/core.hpp": "// ---- the second file (named on the next line,\n// b.cpp) ----\n"
                       "int beta();\n"},
     0, ""),
    ("two-line heading naming neither definer",
     {"core/core.hpp": "// ---- a.cpp (and, on the next line,\n// load_data.cpp) ----\n"
                       "int beta();\n"},
     1, "beta() declared in core/core.hpp:3 under the heading of core/a.cpp, "
        "core/load_data.cpp (line 1)"),
    ("heading naming no file over a routine",
     {"core/core.hpp": "// ---- helpers ----\nint beta();\n"},
     1, "beta() declared in core/core.hpp:2 under a heading naming no source file (line 1), "
        "defined in core/b.cpp"),
    ("heading naming no file over records and globals only",
     {"core/core.hpp": "// ---- shared state ----\nstruct rec {\n    int a = 0;\n};\n"
                       "inline int shown = 0;\ninline int width(int x) { return x; }\n"
                       "// ---- b.cpp ----\nint beta();\n"},
     0, ""),
    ("heading naming several files",
     {"core/core.hpp": "// ---- a.cpp and b.cpp ----\nint alpha(int x);\nint beta();\n"},
     1, "core/core.hpp:1: a heading naming 2 source files (a.cpp, b.cpp): one section per file"),
    ("heading naming another file in passing",
     {"core/core.hpp": "// ---- b.cpp (the caller: a.cpp) ----\nint beta();\n"},
     1, "core/core.hpp:1: a heading naming 2 source files (b.cpp, a.cpp)"),
    ("a file heading two sections",
     {"core/core.hpp": "// ---- a.cpp ----\nint alpha(int x);\n// ---- b.cpp ----\nint beta();\n"
                       "// ---- a.cpp (more) ----\n"},
     1, "core/core.hpp:5: a second section of a.cpp (the first at line 1): one section per file"),
    ("routine above the folder header's first heading",
     {"core/core.hpp": "int alpha(int x);\n// ---- b.cpp ----\nint beta();\n"},
     1, "alpha(int) declared in core/core.hpp:1 under no heading, defined in core/a.cpp"),
    ("another header of the folder without headings",
     {"core/core.hpp": "// ---- a.cpp ----\nint alpha(int x);\n", "core/extra.hpp": "int beta();\n"},
     0, ""),
    ("a comment continuing prose may start with a file name",
     {"core/core.hpp": "// ---- b.cpp ----\n// Called by the loader in\n// a.cpp (its first step).\n"
                       "int beta();\n"},
     0, ""),
    ("contract header naming another folder's file",
     {"core/core.hpp": "", "formats/reader.hpp": "// ---- load_data.cpp ----\nint gamma();\n"},
     0, ""),
    ("folder header under another name",
     {"core/core.h": "// ---- b.cpp ----\nint beta();\n"},
     1, "core/ has no header core/core.hpp: its declarations go unchecked"),
    ("folder header under another suffix",
     {"core/core.hpp": "", "core/core.hh": "// ---- b.cpp ----\nint beta();\n"},
     1, "core/core.hh: a header the check does not read (it reads the *.hpp files that lie "
        "directly in core/)"),
    ("header in a subfolder", {"core/core.hpp": "", "core/sub/extra.hpp": "int beta();\n"},
     1, "core/sub/extra.hpp: a header the check does not read"),
    # formats/hdf5 is a folder of its own: its header is hdf5.hpp; what the rest of the program
    # calls of it may stand in formats/formats.hpp under the heading "hdf5/file.cpp".
    ("subfolder with its own header and a public routine in the parent's",
     {"core/core.hpp": "// ---- a.cpp ----\nint alpha(int x);\n// ---- b.cpp ----\nint beta();\n"
                       "// ---- load_data.cpp ----\nint gamma();\n",
      "formats/formats.hpp": "// ---- hdf5/r.cpp ----\nint read_it();\n",
      "formats/hdf5/hdf5.hpp": "// ---- r.cpp ----\nint helper();\n",
      "formats/hdf5/r.cpp": "int read_it() { return 1; }\nint helper() { return 2; }\n"},
     0, ""),
    ("subfolder routine under the parent header's wrong heading",
     {"formats/formats.hpp": "// ---- hdf5/r.cpp ----\nint read_it();\nint other();\n",
      "formats/hdf5/hdf5.hpp": "",
      "formats/hdf5/r.cpp": "int read_it() { return 1; }\n",
      "formats/hdf5/s.cpp": "int other() { return 2; }\n"},
     1, "other() declared in formats/formats.hpp:3 under the heading of formats/hdf5/r.cpp"),
    ("subfolder without its header",
     {"formats/formats.hpp": "", "formats/hdf5/r.cpp": "int read_it() { return 1; }\n"},
     1, "formats/hdf5/ has no header formats/hdf5/hdf5.hpp"),
]

# Headings in forms the check does not read: each is reported.
UNREAD_FORMS = ["// b.cpp", "// b.cpp (the second file)", "//---- b.cpp ----", "// --- b.cpp ---",
                "/* ---- b.cpp ---- */", "/* b.cpp */"]
CASES += [(f"unread heading {form!r}", {"core/core.hpp": f"\n{form}\nint beta();\n"}, 1,
           f"core/core.hpp:2: a heading the check does not read: \"{form}\"")
          for form in UNREAD_FORMS]


def run_tool(files):
    with tempfile.TemporaryDirectory() as top:
        for folder in FOLDERS:
            os.mkdir(os.path.join(top, folder))
        for name, text in {**SOURCES, **files}.items():
            os.makedirs(os.path.dirname(os.path.join(top, name)), exist_ok=True)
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
