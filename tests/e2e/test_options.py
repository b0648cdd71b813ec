"""The command line through the real program: help and version texts, the pre-scan, the
option checks that end a run, and the stand-alone argument check."""
import os
import unittest

from ryzo_e2e import golden, run, scratch

VERSION = b"Ryzo Version 1.9.15\n"
SHORT = "help_short.txt"
LONG = "help_long.txt"
SA_ERROR = (b"\nError. When running ryzo in standalone (-sa) mode\n"
            b"the last two file names on the command line must be\n"
            b"the image to read and write, respectively. For example:\n\n"
            b"    ryzo -sa test_1_001.img test_1_001.tif\n\n"
            b"This reads test_1_001.img and writes test_1_001.tif.\n\n")


class HelpAndVersion(unittest.TestCase):
    def test_pre_scan_table(self):
        # (arguments, golden help on stdout or None, version on stderr)
        cases = [
            (["-help"], SHORT, False),
            (["-HELP"], LONG, False),
            (["-nonsense", "-help"], SHORT, False),     # the pre-scan acts before parsing
            (["-HELP", "-help"], LONG, False),          # the first one acts
            (["-win_pos_delta_x"], SHORT, False),       # missing pre-scan values
            (["-win_pos_delta_y"], SHORT, False),
            (["-fp"], SHORT, False),
            (["-version"], None, True),
            (["-VERSION"], None, True),
            (["-Version", "-help"], None, True),
            (["-nonsense", "-vErSiOn"], None, True),
        ]
        for args, text, version in cases:
            with self.subTest(args=args):
                status, out, err = run(args)
                self.assertEqual(status, 0)
                if text:
                    self.assertEqual(out, golden(text))
                    self.assertEqual(err, b"")
                if version:
                    self.assertEqual(out, b"")
                    lines = err.split(b"\n")
                    self.assertEqual(lines[0] + b"\n", VERSION)
                    self.assertEqual(len(lines), 3)  # version, notice, final newline
                    self.assertTrue(lines[1])

    def test_help_layout(self):
        long_text = golden(LONG)
        self.assertIn(b"\t-hdf5dataset <datasetname>Name of HDF5 data set", long_text)
        self.assertIn(b"\t-pixel_mask_file NULL|<filename> File to read", long_text)
        self.assertEqual(long_text.count(b"\t-stride N "), 2)
        self.assertNotIn(b".fuji", golden(SHORT))

    def test_consumed_value_is_not_an_option(self):
        # -HELP here is the value of -win_pos_delta_x, so no help is printed and the run
        # goes on to the mode choice.
        status, out, err = run(["-win_pos_delta_x", "-HELP"])
        self.assertEqual(out, b"")
        self.assertEqual(status, 255)

    def test_interactive_mode_without_a_display(self):
        for args in (["a.img"], ["-printheader", "a.img"], []):
            with self.subTest(args=args):
                status, out, err = run(args)
                self.assertEqual(status, 255)
                self.assertIn(b"Error: Can not open display.\n", err)


class ParserThroughBatchModes(unittest.TestCase):
    """The conversion mode parses every option before it reads anything."""

    def setUp(self):
        self.dir = scratch("options")

    def sa(self, args):
        return run(["-sa"] + args, cwd=self.dir)

    def test_option_errors(self):
        cases = [
            # (options, status, stderr must hold, stdout golden)
            (["-rotate", "45", "in.img", "out.tif"], 255,
             b"for -rotate, angle must be 0, 90, 180 or 270\n", None),
            (["-slab", "0", "in.img", "out.tif"], 255, b"Slab must be greater than 0\n", None),
            # A batch run that would write nothing (or a wrong image) because of its command
            # line names the argument and fails; only an explicit -help exits 0.
            (["-nonsense", "in.img", "out.tif"], 255, b"Unknown option: -nonsense\n", None),
            (["-Help", "in.img", "out.tif"], 255, b"Unknown option: -Help\n", None),
            (["-smv32bit", "in.img", "out.img"], 255, b"unknown option -smv32bit", None),
            (["-colors", "mauve", "in.img", "out.tif"], 255, b'-colors takes Gray, Heat or '
             b'Rainbow, not "mauve"', None),
            (["-colors", "Blue", "in.img", "out.tif"], 255, b'not "Blue"', None),
            (["-flip", "X", "in.img", "out.tif"], 255, b'-flip takes H or V, not "X"', None),
            (["-visual", "mauve", "in.img", "out.tif"], 255, b'not "mauve"', None),
            (["-offset", "x1", "in.img", "out.tif"], 255, b'-offset needs a number, not "x1"',
             None),
            (["-offset", "abc", "in.img", "out.tif"], 255, b'not "abc"', None),
            (["-iscale", "abc", "in.img", "out.tif"], 255, b'-iscale needs a number, not "abc"',
             None),
            (["-rotate", "ninety", "in.img", "out.tif"], 255, b'-rotate needs a number', None),
            (["-contrast", "5"], 255, b"-contrast needs a value", None),
            (["-nx"], 255, b"-nx needs a value", None),
            (["-delay"], 255, b"-delay needs a value", None),
            (["-minval"], 255, b"-minval needs a value", None),
            (["in.img", "o.png"], 255, b"the output o.png must end in tif", None),
            (["in.img", "o.x"], 255, b"the output o.x must end in tif", None),
            (["in.img"], 255, SA_ERROR, None),
            ([], 255, SA_ERROR, None),
            (["in.img", "a.tif", "b.tif"], 255, SA_ERROR, None),
            (["-rfont", "f" * 300, "in.img", "out.tif"], 255, b"-rfont is too long", None),
        ]
        for args, status, err_part, text in cases:
            with self.subTest(args=args[:3]):
                got, out, err = self.sa(args)
                self.assertEqual(got, status, err)
                self.assertIn(err_part, err)
                if text:
                    self.assertEqual(out, golden(text))
                if status == 255 and args:
                    self.assertFalse(os.path.exists(os.path.join(self.dir, args[-1])))

    def test_numbers_and_explicit_help_in_batch_runs(self):
        # Whole numbers with blanks and signs are taken; -help still prints the help with 0.
        status, out, err = self.sa(["-iscale", " 2.5", "-offset", "-3", "missing.img",
                                    "out.tif"])
        self.assertEqual(status, 255)
        self.assertIn(b"ryzo: error loading missing.img\n", err)
        status, out, err = self.sa(["-help", "in.img", "out.tif"])
        self.assertEqual((status, out), (0, golden(SHORT)))
        status, out, err = run(["-find_peaks"], cwd=self.dir)
        self.assertEqual(status, 255)
        self.assertIn(b"-find_peaks needs the name of an image", err)

    def test_values_reach_the_settings(self):
        # -verbose shows the crop; the missing input then fails the load after parsing.
        status, out, err = self.sa(["-verbose", "-sa_crop", "64x32+5+6", "-socket", "8200",
                                    "-rings", "2.5,3.1", "-jpeg_scale", "0.25",
                                    "-rotate", "270", "missing.img", "out.tif"])
        self.assertIn(b"crop 64x32+5+6\n", err)
        self.assertNotIn(b"for -rotate", err)
        self.assertNotIn(b"Unknown option", err)
        self.assertEqual(status, 255)
        self.assertIn(b"ryzo: error loading missing.img\n", err)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "out.tif")))

    def test_peak_search_wins_over_conversion(self):
        # One file name would fail the conversion's argument check; the peak search takes it.
        for args in (["-sa", "-find_peaks", "missing.img"], ["-find_peaks", "-sa", "missing.img"]):
            with self.subTest(args=args):
                status, out, err = run(args, cwd=self.dir)
                self.assertEqual(status, 255)
                self.assertIn(b"ryzo: error loading missing.img\n", err)
                self.assertNotIn(b"standalone (-sa) mode", err)

    def test_usocket_path_is_reported(self):
        status, out, err = self.sa(["-usocket", "/tmp/ryzo.sock", "missing.img", "out.tif"])
        self.assertIn(b"DEBUG: Socket path is /tmp/ryzo.sock\n", err)


if __name__ == "__main__":
    unittest.main()
