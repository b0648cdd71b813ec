"""Shared helpers for the end-to-end tests: run the built ryzo and collect what it printed;
convert files in batch runs and read the SMV files written; run the viewer on a private X server
(Viewer), drive it through its command socket (Session) and look at its windows.

The viewer tests wait for what the program shows, never for a time: a line on standard error,
a window mapped, a file written, a barrier on the socket, or the viewer and its X server both
asleep with nothing left to do (Viewer.wait_idle). Timeouts are failure bounds only."""
import ctypes
import functools
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

import numpy as np

from processor_time import HELD
from xvfb import XClient, Xvfb

RYZO = os.environ.get("RYZO", "ryzo")
HERE = os.path.dirname(os.path.abspath(__file__))
# The real detector files from other groups' repositories (tests/data/real). A test of one that
# is missing fails, unless the run is told to skip such tests.
SHARED_DATA = os.environ.get("RYZO_SHARED_DATA") or os.path.join(HERE, "..", "data", "real")
SKIP_MISSING_REAL_FILES = os.environ.get("RYZO_SKIP_MISSING_REAL_FILES") == "1"
# A viewer showing an image writes the beam-centre file into the image's folder, and reads it
# back on the next load of a frame of that size: runs on the shared frames leave that folder be.
KEEP_SHARED_DATA = {"NO_RYZO_BEAM_CENTER": "1"}
# The folder of this test process's files. ctest gives every test program one of its own, so
# that programs run side by side never write (or read half-written) the same file; a run
# without it takes one named after its process.
TMP = os.environ.get("RYZO_TMP") or "/tmp/ryzo_e2e/%d" % os.getpid()
PYTHON = "/usr/bin/python3"  # the interpreter with numpy, fabio and h5py

# Races. A race runs a load many times against another process that changes its files, to
# catch the rare run that falls in a narrow window: hundreds of runs, in the Release build. So
# does a test that repeats a run to catch an outcome that comes now and then (a crash that
# depends on what memory held).
# A sanitizer build finds a memory fault or a leak the first time a path runs, so there each of
# a race's roads needs only a few runs: tests/CMakeLists.txt sets RYZO_E2E_SANITIZED=1 for the
# sanitizer build's end-to-end tests. Every race or repeat takes its number of runs (and every
# bound that follows from it) through race_runs(n): n in Release, at most SANITIZED_RACE_RUNS
# under the sanitizers. The Release pass keeps each race's whole power.
SANITIZED = os.environ.get("RYZO_E2E_SANITIZED") == "1"
SANITIZED_RACE_RUNS = 8  # two rounds of four loads at a time


def race_runs(n):
    """The number of runs of a race written for n runs: n, or fewer in a sanitizer build."""
    return min(n, SANITIZED_RACE_RUNS) if SANITIZED else n


def scratch(name):
    """A scratch directory of this test process (under RYZO_TMP) for one test."""
    path = os.path.join(TMP, name)
    os.makedirs(path, exist_ok=True)
    return path


def fresh_scratch(name):
    """An empty scratch directory of this test process (under RYZO_TMP) for one test."""
    path = scratch(name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def end_child(p):
    """Ends the child process p if it still runs, and closes the pipes to it."""
    if p.poll() is None:
        p.kill()
        p.wait()
    for pipe in (p.stdin, p.stdout, p.stderr):
        if pipe and not pipe.closed:
            pipe.close()


def run(args, cwd=None, env=None, timeout=120):
    """Runs ryzo with args; returns (exit status, stdout bytes, stderr bytes)."""
    full_env = dict(os.environ)
    full_env.pop("DISPLAY", None)  # never the caller's display; viewer tests bring their own
    if env:
        full_env.update(env)
    p = subprocess.run([RYZO] + list(args), cwd=cwd, env=full_env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    check_no_sanitizer_report(p.stderr)
    return p.returncode, p.stdout, p.stderr


def run_stopping(args, stops, at_stop, cwd=None, bound=300):
    """Runs ryzo with args, stopping itself at each point in stops (RYZO_TEST_HDF5_STOP) until
    at_stop(k) has run at its k-th stop (from 1); returns (exit status, stderr bytes, stops
    made). bound: seconds after which it is killed, a failure bound only."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    if stops:
        env["RYZO_TEST_HDF5_STOP"] = ",".join(str(s) for s in stops)
    with tempfile.TemporaryFile() as err:
        p = subprocess.Popen([RYZO] + list(args), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=err)
        timer = threading.Timer(bound, p.kill)
        timer.start()
        made = 0
        try:
            while True:
                _, status = os.waitpid(p.pid, os.WUNTRACED)
                if not os.WIFSTOPPED(status):
                    break
                made += 1
                at_stop(made)
                os.kill(p.pid, signal.SIGCONT)
        finally:
            timer.cancel()
        err.seek(0)
        said = err.read()
    check_no_sanitizer_report(said)
    return os.waitstatus_to_exitcode(status), said, made


SANITIZER_MARKS = (b"runtime error:", b"AddressSanitizer", b"LeakSanitizer",
                   b"UndefinedBehaviorSanitizer")
SANITIZER = re.compile(r"runtime error|AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer")


def check_no_sanitizer_report(err):
    """Fails the test when a run's standard error holds a sanitizer report (sanitizer builds);
    the viewer tests' private X server collects the reports of every program run on it."""
    if isinstance(err, str):
        err = err.encode()
    for mark in SANITIZER_MARKS:
        if mark in err:
            raise AssertionError("sanitizer report on standard error:\n" +
                                 err.decode(errors="replace")[-4000:])


def golden(name):
    with open(os.path.join(HERE, "golden", name), "rb") as f:
        return f.read()


def real_file_there(name):
    """Whether the real detector file name is there; a missing one fails the test that asks,
    unless the run skips the tests of missing files (then the test leaves that file out)."""
    path = os.path.join(SHARED_DATA, name)
    if os.path.exists(path) or SKIP_MISSING_REAL_FILES:
        return os.path.exists(path)
    raise AssertionError("real detector file %s is missing (RYZO_SKIP_MISSING_REAL_FILES=1 "
                         "skips its tests)" % path)


def needs_shared_data(test):
    """A test (or class of tests) of the real detector files: without their folder it fails,
    or is skipped when the run skips the tests of missing files."""
    if os.path.isdir(SHARED_DATA):
        return test
    reason = "no real detector files in %s" % SHARED_DATA
    if SKIP_MISSING_REAL_FILES:
        return unittest.skip(reason)(test)
    if isinstance(test, type):
        for name in [n for n in vars(test) if n.startswith("test")]:
            setattr(test, name, needs_shared_data(getattr(test, name)))
        return test

    @functools.wraps(test)
    def missing(*args, **kwargs):
        raise AssertionError(reason + " (RYZO_SKIP_MISSING_REAL_FILES=1 skips these tests)")
    return missing


def smv(path, image, keys=(), geometry=True):
    """An unsigned 16-bit little-endian SMV file (hand-made header): the size keys and a 0.1 mm
    pixel, with geometry a 100 mm distance and a 1 A wavelength, then the extra keys given."""
    h, w = image.shape
    head = ["HEADER_BYTES=  512;", "DIM=2;", "BYTE_ORDER=little_endian;",
            "TYPE=unsigned_short;", "SIZE1=%d;" % w, "SIZE2=%d;" % h, "PIXEL_SIZE=0.1;"]
    if geometry:
        head += ["DISTANCE=100.0;", "WAVELENGTH=1.0;"]
    text = ("{\n" + "\n".join(head + list(keys)) + "\n}\f\n").encode().ljust(512, b" ")
    with open(path, "wb") as f:
        f.write(text)
        f.write(image.astype("<u2").tobytes())


def ramp(h, w):
    """Values rising left to right (0 .. 1000) so the picture is a grey ramp."""
    return np.tile(np.linspace(0, 1000, w).astype(np.uint16), (h, 1))


FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
_made = {}


def fixtures(script):
    """Writes a fixture script's files once per test process, into a folder of the process's
    own; returns their directory."""
    if script not in _made:
        out = scratch("formats_" + script)
        subprocess.run([PYTHON, os.path.join(FIXTURES, script + ".py"), out, SHARED_DATA],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _made[script] = out
    return _made[script]


def expected(directory, name):
    with open(os.path.join(directory, name + ".txt")) as f:
        w, h = (int(v) for v in f.read().split())
    return np.fromfile(os.path.join(directory, name + ".expect"), "<i4").reshape(h, w)


def read_smv32(path):
    """The image of a 32-bit SMV file written by -smv32bits."""
    with open(path, "rb") as f:
        raw = f.read()
    head = raw[:512].decode("ascii", "replace")
    keys = dict(l.rstrip(";").split("=", 1) for l in head.splitlines() if "=" in l)
    size = int(keys["HEADER_BYTES"])
    w, h = int(keys["SIZE1"]), int(keys["SIZE2"])
    assert keys["TYPE"] == "long_integer", keys["TYPE"]
    return np.frombuffer(raw[size:size + 4 * w * h], "<i4").reshape(h, w)


def smv_keys(data):
    """(header dict, header size) of an SMV file's bytes, read independently of ryzo: each key's
    last line wins."""
    size = int(data[data.index(b"HEADER_BYTES=") + 13:].split(b";")[0])
    keys = {}
    for line in data[:size].split(b"}")[0].decode("latin-1").splitlines()[1:]:
        if "=" in line:
            k, v = line.split("=", 1)
            keys[k.strip()] = v.split(";")[0].strip()
    return keys, size


def read_smv(path):
    """(header dict, values) of an SMV file as this test reads it, independently of ryzo."""
    with open(path, "rb") as f:
        data = f.read()
    keys, size = smv_keys(data)
    w, h = int(keys["SIZE1"]), int(keys["SIZE2"])
    dtype = "<i4" if keys["TYPE"] == "long_integer" else "<u2"
    return keys, np.frombuffer(data, dtype, w * h, size).reshape(h, w).astype(np.int64)


def convert(src, out, *options, cwd=None, smv32=True, env=None):
    """ryzo -sa src out (out removed first), to a 32-bit SMV file unless smv32 is False, with
    env added to the environment; returns (exit status, stdout bytes, stderr bytes)."""
    if os.path.exists(out):
        os.remove(out)
    return run(["-sa"] + (["-smv32bits"] if smv32 else []) + list(options) + [src, out],
               cwd=cwd, env=env)


def convert_image(src, *options, cwd=None):
    """src converted to 32-bit SMV in the formats_out folder: (exit status, the image or None,
    stderr bytes)."""
    out = os.path.join(scratch("formats_out"), os.path.basename(src) + ".img")
    rc, _, err = convert(src, out, *options, cwd=cwd)
    return rc, (read_smv32(out) if rc == 0 and os.path.exists(out) else None), err


# Toolkit options every viewer run by these tests gets (the toolkit takes them out of the
# arguments before the program's own parser sees them): text fields whose cursor does not
# blink, so that two pictures of a window agree whenever they are taken.
STEADY = ("-xrm", "*blinkRate: 0")
# For a viewer whose test double-clicks: the two clicks of a double click count as one however
# long a busy machine takes between them (the toolkit's multi-click time, which the lists take
# for their double-click interval).
SLOW_DOUBLE_CLICK = ("-xrm", "*multiClickTime: 20000")


def process_status(pid):
    """The fields of /proc/PID/status, read at one moment, with "State" cut to its letter ('R'
    running or waiting for a processor, 'S' asleep, 'T' stopped, 'Z' ended but not reaped, ...);
    None once the process has gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            status = f.read()
    except OSError:
        return None
    fields = {k: v.strip() for k, v in (line.split(":", 1) for line in status.splitlines()
                                        if ":" in line)}
    fields["State"] = fields.get("State", "")[:1]
    return fields if fields["State"] else None


def process_state(pid):
    """The state letter of a process (see process_status); None once it has gone."""
    fields = process_status(pid)
    return fields["State"] if fields else None


def child_states(pid):
    """{pid: state letter} of the children of process pid (those not reaped yet included)."""
    found = {}
    for child in _children(pid):
        state = process_state(child)
        if state:
            found[child] = state
    return found


def _sample(pid):
    """(state letter, where it sleeps, times it went to sleep) of a process's main thread, read
    in that order; None once it is gone. The count changes whenever it has woken up."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            wchan = f.read()
    except OSError:
        return None
    fields = process_status(pid)
    if fields is None:
        return None
    return fields["State"], wchan, int(fields["voluntary_ctxt_switches"])


def _children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(child) for child in f.read().split()]
    except OSError:
        return []


def wait_quiet(pids, timeout=60.0, children_of=()):
    """Waits until every process of pids sleeps waiting for input (in poll or select), every
    child of those in children_of sleeps or is stopped, and none of them has woken over a
    common stretch of time; True then, False when one of pids has ended; fails the test after
    timeout seconds. For a client and its X server both quiet at once: every request the client
    sent has been carried out and every event it was sent has been handled, and no helper of
    the client's (a decompressor, a worker it waits for) is still at work."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        now = []
        for pid in pids:
            sample = _sample(pid)
            if sample is None or sample[0] in "ZX":
                return False
            state, wchan, woken = sample
            now.append((pid, state == "S" and ("poll" in wchan or "select" in wchan), woken))
        for parent in children_of:
            for child in _children(parent):
                sample = _sample(child)
                if sample is not None and sample[0] not in "ZX":
                    now.append((child, sample[0] in "STt", sample[2]))
        if last == now and all(quiet for _, quiet, _ in now):
            return True
        last = now
        if time.monotonic() > deadline:
            raise AssertionError("still busy after %g s: %r" % (timeout, now))
        time.sleep(0.05)


def tcp_queues(port, peer_port):
    """(bytes sent but not yet taken in, bytes taken in but not yet read) of the loopback TCP
    connection from local port to peer_port, from /proc/net/tcp; None when there is none."""
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            local, remote = fields[1].split(":")[1], fields[2].split(":")[1]
            if int(local, 16) == port and int(remote, 16) == peer_port:
                tx, rx = fields[4].split(":")
                return int(tx, 16), int(rx, 16)
    return None


_libc = ctypes.CDLL(None, use_errno=True)
_IN_OPEN = 0x20


class FileOpens:
    """Counts the times a file is opened, by anyone (inotify): how a test sees the viewer poll a
    file it names. Use as a context manager."""

    def __init__(self, path):
        self.fd = _libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if _libc.inotify_add_watch(self.fd, path.encode(), _IN_OPEN) < 0:
            err = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(err, "inotify_add_watch", path)

    def _take(self, timeout):
        """The openings reported within timeout seconds (0: those reported already)."""
        if not select.select([self.fd], [], [], timeout)[0]:
            return 0
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return 0
        seen, at = 0, 0
        while at + 16 <= len(data):
            _, mask, _, length = struct.unpack_from("iIII", data, at)
            at += 16 + length
            seen += bool(mask & _IN_OPEN)
        return seen

    def drain(self):
        """Forgets the openings so far (the test's own, after it wrote the file)."""
        while self._take(0):
            pass

    def wait(self, count, timeout=60.0):
        """Waits for count more openings; fails the test after timeout seconds."""
        deadline = time.monotonic() + timeout
        seen = 0
        while seen < count:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("the file was opened %d times, not %d" % (seen, count))
            seen += self._take(left)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        os.close(self.fd)
        return False


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connect_tcp(port, timeout=HELD):
    """A connection to the viewer's socket, tried until it is taken; a run that never takes it
    fails after timeout seconds. A send on it that is held as long fails too."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=HELD)
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


class Viewer:
    """ryzo running on a private server until stopped (by its own pid); its standard output and
    error are collected as they come. It gets the toolkit options of STEADY, and those of
    toolkit as well. With watch_maps an X client of its own (client) listens, from before the
    start, for the top-level windows mapped. A run still there processor_time.HELD seconds after
    it is asked to end is killed; with stuck_fails the test then fails as well."""

    def __init__(self, x, args, cwd=None, env=None, ryzo=RYZO, watch_maps=False,
                 stuck_fails=False, toolkit=()):
        self.x = x
        self.client = None
        if watch_maps:
            self.client = XClient(x.display)
            self.client.watch_maps()
        self.stuck_fails = stuck_fails
        self.proc = subprocess.Popen([ryzo, *STEADY, *toolkit, *args], cwd=cwd, env=x.env(env),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.err = ""
        self.out = ""
        self.lock = threading.Lock()
        self.mark = 0
        self.readers = [threading.Thread(target=self._drain, args=(self.proc.stderr, True),
                                         daemon=True),
                        threading.Thread(target=self._drain, args=(self.proc.stdout, False),
                                         daemon=True)]
        for reader in self.readers:
            reader.start()

    def _drain(self, stream, is_err):
        for line in iter(stream.readline, b""):
            with self.lock:
                if is_err:
                    self.err += line.decode(errors="replace")
                else:
                    self.out += line.decode(errors="replace")

    def stderr(self):
        with self.lock:
            return self.err

    def wait_for(self, text, timeout=60, start=0, stdout=False):
        """The offset of text in what the run wrote on standard error (standard output with
        stdout) from start on, once it is there; fails the test after timeout seconds, or when
        the run ended without writing it."""
        deadline = time.monotonic() + timeout
        while True:
            ended = self.proc.poll() is not None
            if ended:  # what it wrote last may still be on its way
                for reader in self.readers:
                    reader.join(max(0.0, deadline - time.monotonic()))
            with self.lock:
                written = self.out if stdout else self.err
            at = written.find(text, start)
            if at >= 0:
                return at
            if ended or time.monotonic() > deadline:
                raise AssertionError("no %r on standard %s:\n%s"
                                     % (text, "output" if stdout else "error", written[-3000:]))
            time.sleep(0.01)

    def barrier(self, conn, timeout=60):
        """Everything sent before has run once this returns; the stderr offset after it."""
        self.mark += 1
        conn.sendall(b"raise_window zzmark%d\n" % self.mark)
        return self.wait_for("Unknown argument: zzmark%d\n" % self.mark, timeout) + 1

    def window_name(self, prefix="Ryzo - ", timeout=60):
        """The title of the run's window whose title starts with prefix, once it has one (None
        when it has none after timeout seconds)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            name = window_title(self.x, prefix)
            if name is not None:
                return name
            time.sleep(0.05)
        return None

    def wait_mapped(self, name="Ryzo"):
        """Waits for the window to be mapped, then for start-up to reach the main loop (a run
        started with watch_maps)."""
        window = self.client.wait_mapped(name)
        if window is not None:
            self.wait_idle()
        return window

    def wait_idle(self, timeout=60.0):
        """Waits until the program sleeps in its main loop with nothing left to do, its children
        rest, and the X server has carried out all it was sent (all asleep over a common
        stretch; see wait_quiet): what a step asked for is on the screen. Returns at once when the run has
        ended; fails the test after timeout seconds."""
        wait_quiet([self.proc.pid, self.x.proc.pid], timeout, children_of=[self.proc.pid])

    def wait_read(self, conn, timeout=60.0):
        """Waits until the program has read all that was sent on the socket conn and has gone
        back to sleep: what it could do with those bytes is done."""
        mine, theirs = conn.getsockname()[1], conn.getpeername()[1]
        deadline = time.monotonic() + timeout
        while True:
            sent, taken = tcp_queues(mine, theirs), tcp_queues(theirs, mine)
            if sent is not None and taken is not None and sent[0] == 0 and taken[1] == 0:
                break
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("the viewer did not read what was sent: %r %r"
                                     % (sent, taken))
            time.sleep(0.01)
        self.wait_idle(max(1.0, deadline - time.monotonic()))

    def stop(self):
        """Ends the run (SIGTERM) unless it has ended; see finish."""
        if self.proc.poll() is None:
            self.proc.terminate()
        return self.finish()

    def finish(self, timeout=HELD):
        """Waits for the run to end and for the last of its output; fails the test on a
        sanitizer report. Returns the standard error."""
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            if self.stuck_fails:
                raise
        for reader in self.readers:
            reader.join(timeout)
        self.proc.stdout.close()
        self.proc.stderr.close()
        if self.client:
            self.client.close()
        check_no_sanitizer_report(self.stderr())
        return self.stderr()


class Session:
    """A viewer with its command socket on a free port and a client connected to it, on the
    server x, or on a server of its own (1280 x 1024, 24 bits; stopped by close) when x is
    None. cwd: the viewer's folder, where pictures are saved. timeout: the seconds its start
    and each barrier may take. watch_maps: as for Viewer."""

    def __init__(self, x, args, cwd, env=None, timeout=60, watch_maps=False):
        self.own_server = x is None
        self.x = Xvfb(width=1280, height=1024, depth=24).start() if x is None else x
        self.dir = cwd
        self.timeout = timeout
        self.port = free_port()
        self.v = Viewer(self.x, ["-socket", str(self.port)] + list(args), cwd, env,
                        watch_maps=watch_maps)
        self.v.wait_for("ryzo: listening on socket port %d\n" % self.port, timeout)
        self.c = connect_tcp(self.port)
        self.n = 0  # pictures saved under a number

    def barrier(self):
        """Everything sent before has run once this returns."""
        return self.v.barrier(self.c, self.timeout)

    def send(self, *lines):
        """Sends the lines (a newline added to each that has none) and waits until they have
        run; returns what the viewer wrote on standard error meanwhile."""
        start = len(self.v.stderr())
        text = "".join(line if line.endswith("\n") else line + "\n" for line in lines)
        self.c.sendall(text.encode())
        self.barrier()
        return self.v.stderr()[start:]

    def scale_factor(self):
        """The scale of the picture last shown, as the viewer said it."""
        return float(re.findall(r"Scale factor: ([0-9.]+)", self.v.stderr())[-1])

    def picture(self, *commands, name=None):
        """Sends the commands, then saves the picture (save_image) as name in the viewer's
        folder, or under the next number (p1.tif, ...); returns its RGB values as ints."""
        import tifffile
        if name is None:
            self.n += 1
            name = "p%d.tif" % self.n
        path = os.path.join(self.dir, name)
        if os.path.exists(path):
            os.unlink(path)
        self.send(*commands, "save_image " + path)
        return tifffile.imread(path)[..., :3].astype(int)

    def close(self):
        """Closes the connection and ends the viewer (and the server it started); returns the
        viewer's standard error."""
        self.c.close()
        err = self.v.stop()
        if self.own_server:
            self.x.stop()
        return err


def window_title(x, prefix="Ryzo - "):
    r = subprocess.run(["xdotool", "search", "--name", "^" + re.escape(prefix)], env=x.env(),
                       capture_output=True, text=True)
    for wid in r.stdout.split():
        p = subprocess.run(["xprop", "-id", wid, "WM_NAME"], env=x.env(), capture_output=True,
                           text=True)
        if prefix in p.stdout:
            return p.stdout.split("=", 1)[1].strip().strip('"')
    return None


def title_shown(x, title, timeout=60):
    """Waits until the window title has become title on the server (for a viewer still busy,
    which cannot be waited for to be idle); returns the title shown last."""
    deadline = time.monotonic() + timeout
    while True:
        shown = window_title(x)
        if shown == title or time.monotonic() > deadline:
            return shown
        time.sleep(0.05)


def window_corner(x, window):
    """(x, y) of a top-level window's top-left corner: the window of that id, or the shown
    window of that name (None when none is shown)."""
    if isinstance(window, str):
        wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % window],
                             env=x.env(), capture_output=True, text=True).stdout.split()
        if not wid:
            return None
        window = wid[0]
    info = subprocess.run(["xwininfo", "-id", str(window)], env=x.env(), capture_output=True,
                          text=True, check=True).stdout
    field = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    return int(field["Absolute upper-left X"]), int(field["Absolute upper-left Y"])


def click_at(viewer, px, py, idle=True):
    """Clicks button 1 at (px, py) on the viewer's server; with idle, returns once the viewer has
    done what the click asked and the server has drawn it (Viewer.wait_idle)."""
    subprocess.run(["xdotool", "mousemove", str(px), str(py), "click", "1"],
                   env=viewer.x.env(), check=True)
    if idle:
        viewer.wait_idle()


def window_rgb(x, window, png=None):
    """A window's content as an RGB array (xwd, converted by ImageMagick); kept as png."""
    xwd = subprocess.run(["xwd", "-id", str(window), "-silent"], env=x.env(),
                         capture_output=True, check=True).stdout
    if png:
        subprocess.run(["convert", "xwd:-", png], input=xwd, check=True)
    ppm = subprocess.run(["convert", "xwd:-", "-strip", "-depth", "8", "ppm:-"], input=xwd,
                         capture_output=True, check=True).stdout
    parts = ppm.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(parts[4][:w * h * 3], dtype=np.uint8).reshape(h, w, 3)


def screenshot(x, path):
    """The root window as RGB (xwd, converted by ImageMagick); also kept as PNG."""
    xwd = path + ".xwd"
    subprocess.run(["xwd", "-root", "-silent", "-out", xwd], env=x.env(), check=True)
    subprocess.run(["convert", xwd, path], check=True)
    raw = subprocess.run(["convert", xwd, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(x.height, x.width, 3)


def red(rgb):
    return (rgb[..., 0] > 200) & (rgb[..., 1] < 80) & (rgb[..., 2] < 80)


def denzo_file(path, reflections, tail):
    """A DENZO .x file: columns as DENZO writes them, the position from column 50 on."""
    lines = ["first line", "1 2 3 4 5 6", "1 2 3 4 5 6", "1 2 3 4 5 6", "after"]
    for h, k, l, x, y in reflections:
        lines.append(("%4d%4d%4d" % (h, k, l)).ljust(49) + "%8.1f%8.1f 0.5" % (x, y))
    with open(path, "w") as f:
        f.write("\n".join(lines + tail) + "\n")
