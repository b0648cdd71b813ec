"""The command socket of the running viewer on a private Xvfb, driven by real clients (Python
sockets and socat): loading and saving, framing, keywords and their argument prefixes, the
listener's address, the Unix-domain socket, one client at a time without stalling the main
loop, and the refusals (spot counts and types, files that must stay untouched).

Every check waits on a barrier: after the commands under test the client sends
"raise_window zzmarkN" and waits for its "Unknown argument: zzmarkN" line on standard error,
so all that came before it has run."""
import os
import re
import socket
import stat
import subprocess
import time
import unittest

import numpy as np

from processor_time import HELD
from ryzo_e2e import (PYTHON, Session, Viewer, child_states, connect_tcp, free_port, ramp, scratch,
                      smv, window_rgb, window_title)
from xvfb import Xvfb


class SocketSession(unittest.TestCase):
    """One viewer with -socket serves these checks one after another."""

    @classmethod
    def setUpClass(cls):
        cls.dir = scratch("socket_%d" % os.getpid())
        cls.img = os.path.join(cls.dir, "a.img")
        smv(cls.img, ramp(120, 100))
        cls.x = Xvfb(depth=24).start()
        cls.port = free_port()
        cls.v = Viewer(cls.x, ["-socket", str(cls.port)], cls.dir)
        cls.v.wait_for("ryzo: listening on socket port %d\n" % cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.v.stop()
        cls.x.stop()

    def setUp(self):
        self.c = connect_tcp(self.port)

    def tearDown(self):
        # The next connection is served only once this one has gone.
        gone = self.v.stderr().count("ryzo: display client disconnected.\n")
        self.c.close()
        deadline = time.monotonic() + 60
        while self.v.stderr().count("ryzo: display client disconnected.\n") == gone:
            self.assertLess(time.monotonic(), deadline, "the client was not let go")
            time.sleep(0.01)

    def test_load_save_tiff_and_jpeg(self):
        self.c.sendall(b"load_image %s\n" % self.img.encode())
        self.v.barrier(self.c)
        self.assertIn("Loading %s" % self.img, self.v.stderr())
        scale = float(re.findall(r"Scale factor: ([0-9.]+)", self.v.stderr())[-1])
        tif, jpg = os.path.join(self.dir, "out.tif"), os.path.join(self.dir, "out.jpg")
        for p in (tif, jpg):
            if os.path.exists(p):
                os.unlink(p)
        self.c.sendall(b"save_image out.tif\nsave_image out.jpg\n")
        self.v.barrier(self.c)
        info = subprocess.run(["tiffinfo", tif], capture_output=True, text=True).stdout
        self.assertIn("Image Width: %d Image Length: %d" % (round(100 * scale), round(120 * scale)),
                      info)
        kind = subprocess.run(["identify", "-format", "%m %w %h", jpg], capture_output=True,
                              text=True).stdout
        self.assertEqual(kind, "JPEG %d %d" % (round(100 * scale), round(120 * scale)))
        self.v.wait_idle()  # the title has reached the server
        title = window_title(self.x)
        self.assertEqual(title, "Ryzo - " + self.img)

    def test_colors_reach_the_picture(self):
        # Overloads (65535, above the 65000 threshold) show blue on the Heat map, not on Gray.
        image = ramp(120, 100)
        image[40:80, 30:70] = 65535
        path = os.path.join(self.dir, "ovl.img")
        smv(path, image)
        outs = {m: os.path.join(self.dir, "ovl_%s.tif" % m) for m in ("heat", "gray")}
        for p in outs.values():
            if os.path.exists(p):
                os.unlink(p)
        self.c.sendall(b"load_image %s\ncolors Heat\nsave_image ovl_heat.tif\n"
                       b"colors gr\ncolors Gray\nsave_image ovl_gray.tif\n" % path.encode())
        self.v.barrier(self.c)
        self.assertIn("error unknown value: gr", self.v.stderr())
        import tifffile
        for name, blue in (("heat", True), ("gray", False)):
            rgb = tifffile.imread(outs[name])
            h, w = rgb.shape[:2]
            centre = tuple(int(v) for v in rgb[h // 2, w // 2][:3])
            self.assertEqual(centre == (0, 0, 255), blue, (name, centre))

    def test_save_never_touches_what_is_there(self):
        self.c.sendall(b"load_image %s\n" % self.img.encode())
        self.v.barrier(self.c)
        d = self.dir
        existing = os.path.join(d, "kept.tif")
        with open(existing, "wb") as f:
            f.write(b"precious")
        os.chmod(existing, 0)  # also an unreadable one is never overwritten
        target = os.path.join(d, "target_of_link")
        dangling = os.path.join(d, "dangling.jpg")
        fifo = os.path.join(d, "fifo.jpg")
        for p in (dangling, fifo, target):
            if os.path.lexists(p):
                os.unlink(p)
        os.symlink(target, dangling)
        os.mkfifo(fifo)
        start = len(self.v.stderr())
        for name in (existing, dangling, fifo):
            self.c.sendall(b"save_image %s\n" % name.encode())
        self.v.barrier(self.c)
        err = self.v.stderr()[start:]
        for name in (existing, dangling, fifo):
            self.assertIn('Error: "%s" file already exists.\n' % name, err)
        os.chmod(existing, 0o600)
        with open(existing, "rb") as f:
            self.assertEqual(f.read(), b"precious")
        self.assertFalse(os.path.lexists(target), "the link was followed")
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
        # Loading a FIFO would block in open: it is not a file.
        self.c.sendall(b"load_image %s\n" % fifo.encode())
        self.v.barrier(self.c)
        self.assertIn('Warning: "%s" is not a file.\n' % fifo, self.v.stderr()[start:])

    def test_framing(self):
        start = len(self.v.stderr())
        # Two commands in one packet, in order.
        self.c.sendall(b"load_image %s\nraise_window zzA\n" % self.img.encode())
        self.v.wait_for("Unknown argument: zzA\n", start=start)
        err = self.v.stderr()[start:]
        self.assertLess(err.index("Loading %s" % self.img), err.index("zzA"))
        # One command in two sends: the first half read and done with, nothing has run.
        self.c.sendall(b"raise_win")
        self.v.wait_read(self.c)
        self.assertNotIn("zzB", self.v.stderr()[start:])
        self.c.sendall(b"dow zzB\n")
        self.v.wait_for("Unknown argument: zzB\n", start=start)
        # Blank lines are skipped, carriage returns dropped, keywords in any case.
        self.c.sendall(b"\n   \n\t\r\nRAISE_WINDOW zzC\r\n")
        self.v.barrier(self.c)
        err = self.v.stderr()[start:]
        self.assertIn("Unknown argument: zzC\n", err)
        self.assertNotIn("Bad Input", err)
        # The separator word ends a command without a newline.
        self.c.sendall(b"raise_window zzDryzo_exec_commandraise_window zzEryzo_exec_command")
        self.v.wait_for("Unknown argument: zzE\n", start=start)
        self.v.barrier(self.c)

    def test_overlong_line_disconnects_and_next_client_is_served(self):
        start = len(self.v.stderr())
        self.c.sendall(b"x" * 10240)
        self.v.wait_for("ryzo: display client disconnected.\n", start=start)
        self.c.close()
        self.c = connect_tcp(self.port)
        self.v.barrier(self.c)
        self.assertNotIn("Bad Input", self.v.stderr()[start:])

    def test_keywords_and_prefixes(self):
        start = len(self.v.stderr())
        cmds = [b"load_image " + self.img.encode(), b"rings 3.5,2.1,4", b"rings off", b"colors grayscale", b"colors HEAT",
                b"colors Rainbow", b"colors Invert", b"colors gr", b"raise_window magnifyXYZ",
                b"raise_window control", b"raise_window Image", b"lower_window Line",
                b"raise_window load", b"lower_window Lo", b"small_spots 0", b"weak_data 1",
                b"padsmooth 0", b"predictions 1", b"predictions 0", b"increment_slabs",
                b"increment_files", b"stride 2", b"box 9 9", b"print_header SIZE",
                b"ryzo_exec_command", b"contrast_min 5", b"contrast_max 900",
                b"rings on", b"nonsense"]
        self.c.sendall(b"\n".join(cmds) + b"\n")
        self.v.barrier(self.c)
        err = self.v.stderr()[start:]
        self.assertEqual(err.count("error unknown value"), 1, err)  # only "gr"
        self.assertIn("error unknown value: gr\n", err)
        self.assertIn("Unknown argument: Lo\n", err)
        self.assertEqual(err.count("Unknown argument"), 2, err)  # Lo and the barrier
        self.assertIn("SIZE1=100;\nSIZE2=120;\n", err)
        self.assertIn('Bad Input: "nonsense\n"', err)
        self.assertEqual(err.count("Bad Input"), 1, err)
        self.assertEqual(self.v.proc.poll(), None)

    def test_cd_and_directory_loads(self):
        sub = os.path.join(self.dir, "sub")
        os.makedirs(sub, exist_ok=True)
        smv(os.path.join(sub, "b.img"), ramp(50, 60))
        start = len(self.v.stderr())
        self.c.sendall(b"cd %s\nload_image b.img\ncd ../nowhere\nload_image sub/\n"
                       b"load_image ../sub/b.img\nload_image no_such.img\n" % self.dir.encode())
        self.v.barrier(self.c)
        err = self.v.stderr()[start:]
        self.assertIn('Warning: "%s/b.img" is not a file.\n' % self.dir, err)
        self.assertIn('Warning: "%s/nowhere/" is not a directory.\n' % os.path.dirname(self.dir),
                      err)
        # "load_image sub/" went into sub/, so the relative load finds b.img there.
        self.assertIn("Loading %s/sub/../sub/b.img" % self.dir, err)
        self.assertIn('Warning: "%s/sub/no_such.img" is not a file.\n' % self.dir, err)

    def test_spot_lists_by_name(self):
        """A compressed own list is a spot list whatever the case of its decompressor's suffix;
        one whose name goes on after it is an image."""
        start = len(self.v.stderr())
        for name in ("l.ryz.GZ", "l.ryz.Bz2", "l.ryz.gz.bak"):
            path = os.path.join(self.dir, name)
            tool = "bzip2" if name.endswith("Bz2") else "gzip"
            with open(path, "wb") as f:
                subprocess.run([tool, "-c"], input=b"10 20\n30 40\n50 60 2.5\n", stdout=f,
                               check=True)
            self.c.sendall(b"load_image %s\n" % path.encode())
        self.c.sendall(b"predictions 0\n")
        self.v.barrier(self.c)
        err = self.v.stderr()[start:]
        for name in ("l.ryz.GZ", "l.ryz.Bz2"):
            self.assertIn("Loading predictions from: %s/%s\n3 spots.\nRead 3 spots.\n"
                          % (self.dir, name), err)
        self.assertEqual(err.count("Read 3 spots.\n"), 2, err)
        self.assertIn("Unknown file type: %s/l.ryz.gz.bak" % self.dir, err)
        self.assertNotIn("Loading predictions from: %s/l.ryz.gz.bak" % self.dir, err)

    def test_spot_upload_limits(self):
        start = len(self.v.stderr())
        self.c.sendall(b"load_spots -1\nload_spots 100000000\nload_spots 2\n1 1 9999\n"
                       b"1 2 3\n4 5 6\n7 8 9\nend_of_pack\ndefine_type 255 a red b 3\n"
                       b"define_type 256 a red b 3\n")
        self.v.barrier(self.c)
        err = self.v.stderr()[start:]
        self.assertIn("load_spots: -1 spots refused", err)
        self.assertIn("load_spots: 100000000 spots refused", err)
        self.assertIn("spot type 9999 refused", err)
        self.assertEqual(err.count("Warning: sending too many spots...\n"), 1)
        self.assertIn("Read 2 spots.\n", err)
        self.assertEqual(err.count("error: maximum of 256 spot types."), 1)


class SocketAlone(unittest.TestCase):
    """Checks that need a viewer of their own."""

    def setUp(self):
        self.dir = scratch("socket_alone_%d" % os.getpid())

    def listeners(self, port):
        r = subprocess.run(["ss", "-ltnH", "sport = :%d" % port], capture_output=True, text=True)
        return [line.split()[3] for line in r.stdout.splitlines() if line.strip()]

    def test_loopback_unless_all_addresses_are_asked_for(self):
        with Xvfb(depth=24) as x:
            for env, address in ((None, "127.0.0.1"), ({"RYZO_SOCKET_ALL_ADDRESSES": "1"},
                                                       "0.0.0.0")):
                port = free_port()
                v = Viewer(x, ["-socket", str(port)], self.dir, env=env)
                try:
                    v.wait_for("ryzo: listening on socket port %d\n" % port)
                    self.assertEqual(self.listeners(port), ["%s:%d" % (address, port)])
                finally:
                    v.stop()

    def test_port_from_the_environment_and_exit(self):
        port = free_port()
        with Xvfb(depth=24) as x:
            v = Viewer(x, ["-socket"], self.dir, env={"RYZO_DISPLAY_PORT": str(port)})
            try:
                v.wait_for("ryzo: listening on socket port %d\n" % port)
                c = connect_tcp(port)
                c.sendall(b"raise_window zzQryzo_exec_commandexit")
                v.wait_for("Unknown argument: zzQ\n")
                v.wait_read(c)
                self.assertIsNone(v.proc.poll(), "exit waits for its terminator")
                c.sendall(b"\n")
                self.assertEqual(v.proc.wait(timeout=HELD), 0)
                c.close()
            finally:
                v.stop()

    def test_a_load_sent_at_start_is_read_once(self):
        # load_image sent the moment the port takes a connection is served before the
        # start-up's first load has run; that first load then has nothing left to read.
        img = os.path.join(self.dir, "at_start.img")
        smv(img, ramp(40, 30))
        with Xvfb(depth=24) as x:
            port = free_port()
            v = Viewer(x, ["-socket", str(port)], self.dir)
            try:
                deadline = time.monotonic() + 60  # a failure bound only
                while True:  # the port takes connections once the program listens
                    try:
                        c = socket.create_connection(("127.0.0.1", port), timeout=HELD)
                        break
                    except OSError:
                        self.assertIsNone(v.proc.poll(), v.stderr())
                        self.assertLess(time.monotonic(), deadline, "no listening socket")
                        time.sleep(0.001)
                c.sendall(b"load_image %s\n" % img.encode())
                v.barrier(c)
                v.wait_idle()  # asleep with nothing to do: the first load has run
                self.assertEqual(v.stderr().count("Loading %s\n" % img), 1, v.stderr())
                self.assertEqual(v.window_name(), "Ryzo - " + img)
                c.close()
            finally:
                v.stop()

    def test_unix_socket_with_socat_and_a_regular_file_refused(self):
        path = os.path.join(self.dir, "ryzo.sock")
        plain = os.path.join(self.dir, "plain_file")
        with open(plain, "w") as f:
            f.write("keep me\n")
        img = os.path.join(self.dir, "u.img")
        smv(img, ramp(40, 40))
        with Xvfb(depth=24) as x:
            v = Viewer(x, ["-usocket", plain], self.dir)
            try:
                v.wait_for("init_display_socket_udp: ERROR initializing server socket\n")
                self.assertIn("is not a socket", v.stderr())
            finally:
                v.stop()
            with open(plain) as f:
                self.assertEqual(f.read(), "keep me\n")
            for attempt in range(2):  # the second start finds the old socket and replaces it
                v = Viewer(x, ["-usocket", path], self.dir)
                try:
                    v.wait_for("ryzo: listening on socket %s\n" % path)
                    self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
                    p = subprocess.run(["socat", "-", "UNIX-CONNECT:" + path],
                                       input=b"load_image %s\nraise_window zzU\n" % img.encode(),
                                       capture_output=True, timeout=30)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    v.wait_for("Unknown argument: zzU\n")
                    self.assertIn("Loading %s" % img, v.stderr())
                    v.wait_for("ryzo: display client disconnected.\n")
                finally:
                    v.stop()

    def test_silent_client_does_not_stall_the_loop(self):
        port = free_port()
        status = os.path.join(self.dir, "status")
        img = os.path.join(self.dir, "s.img")
        smv(img, ramp(30, 30))
        with open(status, "w") as f:
            f.write("1 %s\n" % img)
        with Xvfb(depth=24) as x:
            v = Viewer(x, ["-socket", str(port), "-autoload"], self.dir,
                       env={"XFORMSTATUSFILE": status})
            try:
                v.wait_for("ryzo: listening on socket port %d\n" % port)
                v.wait_for("Auto Loading: %s" % img)
                a = connect_tcp(port)  # says nothing
                b = connect_tcp(port)  # waits in the backlog
                b.sendall(b"raise_window zzB\n")
                # The autoload poll (every 2 s) still runs while A is silent.
                start = len(v.stderr())
                with open(status, "w") as f:
                    f.write("2 %s\n" % img)
                v.wait_for("Auto Loading: %s" % img, start=start)
                self.assertNotIn("zzB", v.stderr())
                a.close()
                v.wait_for("Unknown argument: zzB\n")
                b.close()
            finally:
                v.stop()

    def test_long_unix_path_is_refused(self):
        with Xvfb(depth=24) as x:
            v = Viewer(x, ["-usocket", "/tmp/" + "x" * 100], self.dir)
            try:
                v.wait_for("api_socket_udp: path too long\n")
                self.assertIsNone(v.proc.poll())
            finally:
                v.stop()


class SocketFrames(unittest.TestCase):
    def test_slabs_limited_to_the_frames_of_the_file(self):
        d = scratch("socket_frames_%d" % os.getpid())
        h5 = os.path.join(d, "ten.h5")
        script = ("import h5py, numpy as np\n"
                  "with h5py.File(%r, 'w') as f:\n"
                  "    f['/entry/data/data'] = (np.arange(10)[:, None, None] * 10 + "
                  "np.ones((10, 32, 40))).astype('uint16')\n" % h5)
        subprocess.run([PYTHON, "-c", script], check=True)
        port = free_port()
        with Xvfb(depth=24) as x:
            v = Viewer(x, ["-socket", str(port)], d)
            try:
                v.wait_for("ryzo: listening on socket port %d\n" % port)
                c = connect_tcp(port)
                c.sendall(b"load_image %s\nslabs 50\n" % h5.encode())
                v.barrier(c)
                v.wait_idle()  # the title has reached the server
                self.assertEqual(window_title(x), "Ryzo - %s ( [1-10]/10)" % h5)
                c.sendall(b"slabs 0\nslab 4\n")
                v.barrier(c)
                v.wait_idle()
                self.assertEqual(window_title(x), "Ryzo - %s (4/10)" % h5)
                c.close()
            finally:
                v.stop()


class SocketDamagedStream(unittest.TestCase):
    def test_failed_decompressor_keeps_the_picture(self):
        # A .cbf.gz whose stored check sum has one flipped bit: the decompressor writes
        # another image whole, then fails. The viewer says so and keeps the picture it showed.
        import gzip
        from fabio.cbfimage import CbfImage
        d = scratch("socket_damaged_%d" % os.getpid())
        yy, xx = np.mgrid[0:200, 0:240]
        paths = {}
        for name, image in (("good", np.where(xx < 120, 10, 1000)),
                            ("bad", np.where(yy < 100, 1000, 10))):
            plain = os.path.join(d, name + ".cbf")
            CbfImage(data=image.astype(np.int32)).write(plain)
            with open(plain, "rb") as f:
                packed = bytearray(gzip.compress(f.read(), mtime=0))
            if name == "bad":
                packed[-8] ^= 0x01  # the stored CRC-32
            paths[name] = plain + ".gz"
            with open(paths[name], "wb") as f:
                f.write(packed)
        self.assertEqual(subprocess.run(["gunzip", "-t", paths["bad"]], stderr=subprocess.DEVNULL)
                         .returncode, 1)
        port = free_port()
        with Xvfb(depth=24) as x:
            v = Viewer(x, ["-socket", str(port)], d)
            try:
                v.wait_for("ryzo: listening on socket port %d\n" % port)
                c = connect_tcp(port)
                c.sendall(b"load_image %s\n" % paths["good"].encode())
                v.barrier(c)
                v.wait_idle()  # the picture is put
                window = subprocess.run(["xdotool", "search", "--name", "^Ryzo - "],
                                        env=x.env(), capture_output=True,
                                        text=True).stdout.split()[0]
                before = window_rgb(x, window)
                self.assertGreater(len(np.unique(before.reshape(-1, 3), axis=0)), 1)
                at = len(v.stderr())
                c.sendall(b"load_image %s\n" % paths["bad"].encode())
                v.barrier(c)
                v.wait_idle()  # whatever the failed load drew is on the screen
                self.assertIn("ryzo: %s is damaged: its decompressor failed (exit status 1)"
                              % paths["bad"], v.stderr()[at:])
                np.testing.assert_array_equal(window_rgb(x, window), before)
                self.assertEqual(window_title(x), "Ryzo - " + paths["good"])
                c.close()
            finally:
                v.stop()


class SocketCbfReaderChild(unittest.TestCase):
    """A full CBF (one that is not a 32-bit byte-offset mini-CBF) is parsed and decoded by
    CBFlib in a child process: in the viewer it loads as before, and a child that crashes
    refuses the file while the viewer lives on with the picture it showed."""

    def session(self, d, env, first, second):
        """Loads first, then second; (picture and title after each, stderr after second)."""
        port = free_port()
        seen = []
        with Xvfb(depth=24) as x:
            v = Viewer(x, ["-socket", str(port)], d, env=env)
            try:
                v.wait_for("ryzo: listening on socket port %d\n" % port)
                c = connect_tcp(port)
                at = 0
                for path in (first, second):
                    at = len(v.stderr())
                    c.sendall(b"load_image %s\n" % path.encode())
                    v.barrier(c)
                    v.wait_idle()  # the picture is put
                    window = subprocess.run(["xdotool", "search", "--name", "^Ryzo - "],
                                            env=x.env(), capture_output=True,
                                            text=True).stdout.split()[0]
                    seen.append((window_rgb(x, window), window_title(x)))
                self.assertIsNone(v.proc.poll())
                c.close()
            finally:
                err = v.stop()
        return seen, err[at:]

    def test_full_cbf_loads_and_a_crash_keeps_the_picture(self):
        from fabio.cbfimage import CbfImage
        d = scratch("socket_cbf_child_%d" % os.getpid())
        yy, xx = np.mgrid[0:200, 0:240]
        smv_path = os.path.join(d, "a.img")
        smv(smv_path, np.where(xx < 120, 10, 1000))
        cbf = os.path.join(d, "b.cbf")  # 16-bit elements: CBFlib's road
        CbfImage(data=np.where(yy < 100, 1000, 10).astype(np.int16)).write(cbf)

        seen, err = self.session(d, None, smv_path, cbf)
        self.assertEqual(seen[1][1], "Ryzo - " + cbf)
        self.assertFalse((seen[0][0] == seen[1][0]).all(), "the CBF picture was not put")

        seen, err = self.session(d, {"RYZO_TEST_CBF_CHILD_FAULT": "segv"}, smv_path, cbf)
        self.assertIn("ryzo: CBFlib ended by signal 11 reading %s; the file is refused\n" % cbf,
                      err)
        self.assertIn("Read error on CBF file: %s." % cbf, err)
        self.assertEqual(seen[1][1], "Ryzo - " + smv_path)
        np.testing.assert_array_equal(seen[1][0], seen[0][0])


class SocketCbfWorkerFate(unittest.TestCase):
    """What happens to the viewer's CBF worker between files: one killed is reaped while the
    viewer waits or at the next load of any file, and one stopped (SIGSTOP, as a debugger or job
    control does) is replaced before the next full CBF, which loads at once instead of waiting
    while the stopped one spends its budget and being refused."""

    def shows(self, viewer, path):
        """The title names path once the viewer is idle (the server gets it once the viewer's
        requests are flushed)."""
        viewer.wait_idle()
        self.assertEqual(window_title(viewer.x), "Ryzo - " + path)

    def worker(self, viewer):
        running = [p for p, state in child_states(viewer.proc.pid).items() if state != "Z"]
        self.assertEqual(len(running), 1, child_states(viewer.proc.pid))
        return running[0]

    def test_killed_and_stopped_workers(self):
        import signal
        from fabio.cbfimage import CbfImage
        d = scratch("socket_cbf_worker_%d" % os.getpid())
        yy, xx = np.mgrid[0:200, 0:240]
        smv_path = os.path.join(d, "a.img")
        smv(smv_path, np.where(xx < 120, 10, 1000))
        cbfs = []
        for i in range(3):  # 16-bit elements: CBFlib's road
            cbfs.append(os.path.join(d, "b%d.cbf" % i))
            CbfImage(data=np.where(yy < 50 * (i + 1), 1000, 10).astype(np.int16)).write(cbfs[-1])
        with Xvfb(depth=24) as x:
            s = Session(x, [], d)
            try:
                viewer = s.v.proc.pid
                s.send("load_image " + cbfs[0])
                self.shows(s.v, cbfs[0])
                killed = self.worker(s.v)
                os.kill(killed, signal.SIGKILL)
                deadline = time.monotonic() + 60
                while killed in child_states(viewer) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertNotIn(killed, child_states(viewer), "the killed worker stays a zombie")

                s.send("load_image " + cbfs[1])
                self.shows(s.v, cbfs[1])
                stopped = self.worker(s.v)
                os.kill(stopped, signal.SIGSTOP)
                deadline = time.monotonic() + 60
                while child_states(viewer).get(stopped) != "T" and time.monotonic() < deadline:
                    time.sleep(0.01)
                self.assertEqual(child_states(viewer).get(stopped), "T")
                err = s.send("load_image " + cbfs[2])
                self.assertNotIn("spent its budget", err)
                self.assertNotIn("Read error on CBF file", err)
                self.shows(s.v, cbfs[2])
                self.assertNotIn(stopped, child_states(viewer), "the stopped worker is left")

                # Killed, then a file of another format: no zombie after that load. The
                # kernel ends the worker a moment after the signal; the load comes once it
                # has ended (or been reaped already by the idle check).
                killed = self.worker(s.v)
                os.kill(killed, signal.SIGKILL)
                deadline = time.monotonic() + 60
                while child_states(viewer).get(killed, "Z") != "Z" and time.monotonic() < deadline:
                    time.sleep(0.01)
                s.send("load_image " + smv_path)
                self.shows(s.v, smv_path)
                self.assertNotIn(killed, child_states(viewer), "the killed worker stays a zombie")
                self.assertIsNone(s.v.proc.poll())
            finally:
                s.close()


if __name__ == "__main__":
    unittest.main()
