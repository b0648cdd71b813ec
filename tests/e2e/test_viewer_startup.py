"""The interactive start-up on private X servers (24-bit TrueColor, 16-bit, 8-bit PseudoColor):
what it prints, where its windows appear, how it fails, and how it ends."""
import os
import shutil
import subprocess
import unittest

import ryzo_e2e as e2e
from processor_time import HELD
from xvfb import Xvfb, XClient


def start_viewer(server, args, env=None):
    """ryzo started on the server, an X client watching for the windows it maps."""
    return e2e.Viewer(server, args, env=env, watch_maps=True, stuck_fails=True)


def window_geometry(server, name="Ryzo"):
    """(x, y, width, height) of a top-level window, from xwininfo."""
    info = subprocess.run(["xwininfo", "-name", name], env=server.env(), capture_output=True,
                          text=True, check=True).stdout
    field = {}
    for line in info.splitlines():
        if ":" in line:
            key, _, value = line.strip().partition(":")
            field[key.strip()] = value.strip()
    return (int(field["Absolute upper-left X"]), int(field["Absolute upper-left Y"]),
            int(field["Width"]), int(field["Height"]))


def run_on(server, args, env=None, timeout=60):
    """Runs ryzo to its end on the server (for runs that stop during start-up)."""
    p = subprocess.run([e2e.RYZO] + list(args), env=server.env(env), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=timeout)
    err = p.stderr.decode(errors="replace")
    e2e.check_no_sanitizer_report(err)
    return p.returncode, p.stdout.decode(errors="replace"), err


class StartUpLines(unittest.TestCase):
    """The diagnostic lines of each kind of display, and the Image window being mapped."""

    def check_start(self, depth, extra, lines):
        with Xvfb(1280, 1024, depth, extra) as x:
            v = start_viewer(x, ["-verbose", "-debug"])
            self.assertIsNotNone(v.wait_mapped(), "the Image window was never mapped")
            err = v.stop()
            for line in lines:
                self.assertIn(line + "\n", err)
            self.assertIn("Screen is 1280 x 1024 pixels\n", err)
            # The fonts are reported slot by slot, then the screen, whatever is shown between.
            at = [err.find("ryzo_fontName[%d]: " % slot) for slot in range(12)]
            self.assertNotIn(-1, at)
            self.assertEqual(at, sorted(at))
            self.assertGreater(err.index("Screen is "), at[-1])
            return err

    def test_truecolor_24(self):
        err = self.check_start(24, [], ["Using 24-bit TrueColor visual", "bytes_per_pixel=4"])
        self.assertIn("Visual is default visual.\n", err)
        # TrueColor turns the default 64 colours into 1024.
        self.assertIn("In init_colormap ncolors=1024 max_ncolors=1024\n", err)

    def test_truecolor_16(self):
        self.check_start(16, [], ["Using 16-bit TrueColor visual", "bytes_per_pixel=2"])

    def test_pseudocolor_8(self):
        err = self.check_start(8, ["-cc", "3"],
                               ["Using 8-bit PseudoColor visual", "bytes_per_pixel=1"])
        self.assertIn("In init_colormap ncolors=64 max_ncolors=1024\n", err)

    def test_exhausted_cells_lead_to_a_private_colour_map(self):
        with Xvfb(1280, 1024, 8, ["-cc", "3"]) as x:
            helper = XClient(x.display)
            self.assertGreater(helper.exhaust_colour_cells(), 100)
            v = start_viewer(x, [])
            self.assertIsNotNone(v.wait_mapped())
            err = v.stop()
            helper.close()
            self.assertIn("Couldn't Allocate 18 colors. Creating New colormap.\n", err)


class WindowPositions(unittest.TestCase):
    """Windows keep their distance from the right edge of the screen, shifted by the deltas."""

    def test_image_window_position(self):
        cases = [(1280, [], (1280 - 608, 31)),
                 (1280, ["-win_pos_delta_x", "100", "-win_pos_delta_y", "20"], (772, 51)),
                 (1920, ["-win_pos_delta_x", "100", "-win_pos_delta_y", "20"], (1412, 51)),
                 (1000, ["-win_pos_delta_x", "20"], (412, 31))]
        for width, args, (x0, y0) in cases:
            with self.subTest(width=width, args=args), Xvfb(width, 1024, 24) as x:
                v = start_viewer(x, args)
                self.assertIsNotNone(v.wait_mapped())
                self.assertEqual(window_geometry(x), (x0, y0, 600, 600))
                v.stop()


class MapOrder(unittest.TestCase):
    """A run opens with the Control window and then the Image window (the toolkit's own
    unnamed window comes first); without an image named the Load window follows from the main
    loop. The other windows are built but stay unmapped until asked for."""

    def test_control_then_image_then_load(self):
        with Xvfb(1280, 1024, 24) as x:
            v = start_viewer(x, ["-nofp"])
            named = [n for n in v.client.mapped_names("Ryzo") if n]
            self.assertEqual(named, ["Ryzo Control", "Ryzo"])
            v.wait_idle()  # every window mapped so far has been told to the watching client
            self.assertEqual(v.client.mapped_names(timeout=0), ["Ryzo Load"])
            v.stop()


def mapped_libraries(pid):
    with open("/proc/%d/maps" % pid) as f:
        return {os.path.basename(line.split()[-1]) for line in f if ".so" in line}


class OpenGLLibraries(unittest.TestCase):
    """OpenGL is opened only by runs that ask for the 3-D view; without it, -gl says why."""

    def test_loaded_only_with_gl(self):
        with Xvfb(1280, 1024, 24, ["+extension", "GLX"]) as x:
            for args, wanted in ((["-nofp"], False), (["-nofp", "-gl"], True)):
                with self.subTest(args=args):
                    v = start_viewer(x, args)
                    self.assertIsNotNone(v.wait_mapped())
                    libs = mapped_libraries(v.proc.pid)
                    v.stop()
                    def has(prefix):
                        return any(lib.startswith(prefix) for lib in libs)
                    self.assertTrue(has("libXm.so.4"), sorted(libs))
                    self.assertEqual(has("libGLX.so.0"), wanted, sorted(libs))
                    self.assertEqual(has("libOpenGL.so.0"), wanted, sorted(libs))

    def test_library_without_the_functions(self):
        cc = shutil.which("cc") or shutil.which("gcc")
        self.assertTrue(cc, "no C compiler to make a stand-in library")
        d = e2e.scratch("gl_stand_in")
        source = os.path.join(d, "empty.c")
        with open(source, "w") as f:
            f.write("int ryzo_test_stand_in;\n")
        subprocess.run([cc, "-shared", "-fPIC", "-o", os.path.join(d, "libGLX.so.0"), source],
                       check=True)
        with Xvfb(640, 480, 24, ["+extension", "GLX"]) as x:
            status, _, err = run_on(x, ["-gl"], {"LD_LIBRARY_PATH": d})
        self.assertEqual(status, 1)
        self.assertIn("ryzo: libGLX.so.0 has no glXQueryExtension\n"
                      "No suitable GL visual found.\n", err)


class StartUpFailures(unittest.TestCase):
    def test_unknown_visual_id(self):
        with Xvfb(640, 480, 24) as x:
            status, _, err = run_on(x, ["-visual", "0x999"])
        self.assertEqual(status, 255)
        self.assertIn("No visual with id 2457 found.\nNo Visual.\n", err)

    def test_gl_without_glx(self):
        with Xvfb(640, 480, 24, ["-extension", "GLX"]) as x:
            status, _, err = run_on(x, ["-gl"])
            self.assertEqual(status, 1)
            self.assertIn("No suitable GL visual found.\n"
                          "Try running 'glxinfo' and then 'ryzo -visual 0xXX'.\n", err)
            # With -debug every attempt is said before giving up, also without the extension.
            status, _, err = run_on(x, ["-gl", "-debug"])
        self.assertEqual(status, 1)
        self.assertIn("TRY AGAIN (1)...\nTRY AGAIN (2)...\nTRY AGAIN (3)...\n"
                      "No suitable GL visual found.\n", err)

    def test_gl_with_glx_starts(self):
        with Xvfb(1280, 1024, 24, ["+extension", "GLX"]) as x:
            v = start_viewer(x, ["-gl"])
            self.assertIsNotNone(v.wait_mapped())
            err = v.stop()
        self.assertIn("Visual Class: TrueColor\n", err)

    def test_raw_type_without_both_sizes(self):
        with Xvfb(1280, 1024, 24) as x:
            status, _, err = run_on(x, ["-ushort", "-nx", "100", "img"])
        self.assertEqual(status, 0)
        self.assertIn("Raw data needs to specify width (-nx) & height (-ny).\n", err)

    def test_no_display(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        for args in ([], ["-nofp"]):
            with self.subTest(args=args):
                p = subprocess.run([e2e.RYZO] + args, env=env, capture_output=True, timeout=60)
                self.assertEqual(p.returncode, 255)
                self.assertIn(b"Error: Can not open display.\n", p.stderr)


class BatchRuns(unittest.TestCase):
    """Batch runs neither load the viewer module nor its X libraries, display or not."""

    def test_no_viewer_module_in_batch_runs(self):
        d = e2e.scratch("viewer_batch")
        frame = os.path.join(d, "tiny.img")
        header = ("{\nHEADER_BYTES=512;\nDIM=2;\nBYTE_ORDER=little_endian;\n"
                  "TYPE=unsigned_short;\nSIZE1=4;\nSIZE2=4;\n}\n").encode()
        with open(frame, "wb") as f:
            f.write(header.ljust(512, b" ") + bytes(32))
        with Xvfb(640, 480, 24) as x:
            for args in (["-version"], ["-sa", frame, os.path.join(d, "tiny.jpg")]):
                with self.subTest(args=args):
                    env = x.env({"LD_DEBUG": "files"})
                    p = subprocess.run([e2e.RYZO] + args, env=env, capture_output=True,
                                       timeout=60)
                    self.assertEqual(p.returncode, 0, p.stderr[-2000:])
                    self.assertNotIn(b"libryzo_viewer", p.stderr)
                    self.assertNotIn(b"libXm", p.stderr)
                    self.assertNotIn(b"libX11", p.stderr)


class Ending(unittest.TestCase):
    def test_window_manager_delete_ends_with_status_1(self):
        with Xvfb(1280, 1024, 24) as x:
            v = start_viewer(x, [])
            window = v.wait_mapped()
            self.assertIsNotNone(window)
            v.client.send_wm_delete(window)
            v.finish()
        self.assertEqual(v.proc.returncode, 1)


class FontSlots(unittest.TestCase):
    def test_debug_prints_the_choices(self):
        with Xvfb(1280, 1024, 24) as x:
            v = start_viewer(x, ["-debug"])
            self.assertIsNotNone(v.wait_mapped())
            err = v.stop()
        self.assertIn("Font 0: choice 0: -*-lucida-bold-r-*-*-*-120-75-75-*-*-iso8859-1\n"
                      "Font 0: using -*-lucida-bold-r-*-*-*-120-75-75-*-*-iso8859-1\n", err)
        self.assertIn("Font 11: using ", err)

    def test_slot_without_any_font_ends_the_run(self):
        # A font path holding only the cursor font: not even "fixed" can be loaded by name.
        d = e2e.scratch("fontslots")
        fonts = os.path.join(d, "cursor_only")
        shutil.rmtree(fonts, ignore_errors=True)
        os.makedirs(fonts)
        shutil.copy("/usr/share/fonts/X11/misc/cursor.pcf.gz", fonts)
        subprocess.run(["mkfontdir", fonts], check=True)
        with Xvfb(1280, 1024, 24) as x:
            subprocess.run(["xset", "fp", fonts + "/"], env=x.env(), check=True)
            status, _, err = run_on(x, ["-nofp"])
        self.assertEqual(status, 255)
        expected = ("Error: no font 0 found. Tried these:\n"
                    "    -*-lucida-bold-r-*-*-*-120-75-75-*-*-iso8859-1\n")
        self.assertIn(expected, err)
        tail = err[err.index(expected):]
        names = [l for l in tail.splitlines()[1:] if l.startswith("    ")]
        self.assertEqual(len(names), 10)
        self.assertEqual(names[-1], "    fixed")
        self.assertNotIn("Font 1", err)


class FontPath(unittest.TestCase):
    """DEVORUZ (or -fp) puts the viewer's font directory first on the server's font path."""

    def font_path(self, x):
        q = subprocess.run(["xset", "q"], env=x.env(), capture_output=True, text=True).stdout
        lines = q.splitlines()
        return lines[lines.index("Font Path:") + 1].strip().split(",")

    def fonts_dir(self, with_index):
        base = os.path.join(e2e.scratch("fontpath"), "with" if with_index else "without")
        shutil.rmtree(base, ignore_errors=True)
        os.makedirs(os.path.join(base, "fonts"))
        if with_index:
            shutil.copy("/usr/share/fonts/X11/misc/6x13-ISO8859-1.pcf.gz",
                        os.path.join(base, "fonts"))
            subprocess.run(["mkfontdir", os.path.join(base, "fonts")], check=True)
        return base

    def test_directory_is_added_once_and_first(self):
        base = self.fonts_dir(True)
        with Xvfb(1280, 1024, 24) as x:
            for attempt in range(2):
                v = start_viewer(x, [], env={"DEVORUZ": base})
                self.assertIsNotNone(v.wait_mapped())
                err = v.stop()
                added = "Adding %s/fonts to fontpath\n" % base
                self.assertEqual(err.count(added), 1 if attempt == 0 else 0)
            self.assertEqual(self.font_path(x)[0], base + "/fonts")

    def test_directory_without_index_is_refused(self):
        base = self.fonts_dir(False)
        with Xvfb(1280, 1024, 24) as x:
            before = self.font_path(x)
            v = start_viewer(x, [], env={"DEVORUZ": base})
            self.assertIsNotNone(v.wait_mapped())
            err = v.stop()
            self.assertIn("ryzo error: Bad font path...\n", err)
            self.assertEqual(self.font_path(x), before)

    def test_over_long_directory_is_refused(self):
        base = "/tmp/" + "d" * 130
        with Xvfb(1280, 1024, 24) as x:
            before = self.font_path(x)
            v = start_viewer(x, [], env={"DEVORUZ": base})
            self.assertIsNotNone(v.wait_mapped())
            err = v.stop()
            self.assertIn("is too long (at most 127 characters)", err)
            self.assertEqual(self.font_path(x), before)

    def test_nofp_and_display_skip_the_step(self):
        base = self.fonts_dir(True)
        with Xvfb(1280, 1024, 24) as x:
            before = self.font_path(x)
            for args in (["-nofp"], ["-display", x.display]):
                v = start_viewer(x, args, env={"DEVORUZ": base})
                self.assertIsNotNone(v.wait_mapped())
                err = v.stop()
                self.assertNotIn("Adding", err)
            self.assertEqual(self.font_path(x), before)


if __name__ == "__main__":
    unittest.main()


class OnlyClient(unittest.TestCase):
    """The viewer as the server's only client, on a server that resets when its last client
    leaves: the font-path step must not leave the server without a client during start-up (the
    reset undoes the font path and races the next open; bench/fresh_server_starts.py repeats
    whole starts on fresh servers)."""

    def test_added_font_directory_outlives_the_step(self):
        base = FontPath.fonts_dir(None, True)
        with Xvfb(1280, 1024, 24, noreset=False) as x:
            proc = subprocess.Popen([e2e.RYZO], env=x.env({"DEVORUZ": base}),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            try:
                # No other client connects until the viewer waits in its main loop.
                waiter = e2e.Viewer.__new__(e2e.Viewer)
                waiter.proc, waiter.x = proc, x
                waiter.wait_idle()
                self.assertIsNone(proc.poll())
                path = FontPath.font_path(None, x)
            finally:
                proc.terminate()
                _, err = proc.communicate(timeout=HELD)
        e2e.check_no_sanitizer_report(err)
        self.assertIn(("Adding %s/fonts to fontpath\n" % base).encode(), err)
        self.assertEqual(path[0], base + "/fonts")
