"""A private X server for end-to-end viewer tests: Xvfb started with -displayfd (it picks a
free display number and reports it once ready), never the caller's DISPLAY.

    with Xvfb(depth=24) as x:
        env = x.env()          # os.environ with DISPLAY set to the private server
        subprocess.run(["xwininfo", "-root"], env=env)

Every program started with x.env() writes its sanitizer reports (in a sanitizer build) into a
folder of this server rather than onto standard error; stop() fails the test when any program
wrote one, whatever the test did with the program's output. (GCC's combined address and
undefined-behaviour runtime writes the fatal undefined-behaviour reports to standard error
all the same: the shared viewer helpers look there too.)
"""
import glob
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time


class SanitizerReport(AssertionError):
    pass


def _with_log_path(options, path):
    """Sanitizer options (":"-separated) with log_path set to path."""
    kept = [o for o in (options or "").split(":") if o and not o.startswith("log_path=")]
    return ":".join(kept + ["log_path=" + path])


class Xvfb:
    def __init__(self, width=1280, height=1024, depth=24, extra=(), noreset=True):
        self.width, self.height, self.depth = width, height, depth
        self.noreset = noreset  # False: the server resets whenever its last client leaves
        self.extra = list(extra)  # more server arguments, e.g. ["-extension", "GLX"]
        self.proc = None
        self.display = None  # ":N"
        self.reports = None  # folder of the sanitizer reports of the programs run on it

    def start(self):
        self.reports = tempfile.mkdtemp(prefix="ryzo_sanitizer_")
        read_fd, write_fd = os.pipe()
        # -dumbSched: no scheduler timer, whose signals would wake an idle server now and
        # then and hide from Viewer.wait_idle whether it has done all it was sent.
        args = ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                "%dx%dx%d" % (self.width, self.height, self.depth), "-nolisten", "tcp",
                "-dumbSched"]
        args += (["-noreset"] if self.noreset else []) + self.extra
        self.proc = subprocess.Popen(args, pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            ready, _, _ = select.select([read_fd], [], [], deadline - time.monotonic())
            if not ready:
                break
            c = os.read(read_fd, 1)
            if not c or c == b"\n":
                break
            number += c
        os.close(read_fd)
        if not number:
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode()
        return self

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None
        self.check_reports()

    def sanitizer_reports(self):
        """Texts of the sanitizer reports written so far by programs run on this server."""
        texts = []
        for path in sorted(glob.glob(os.path.join(self.reports or "", "report*"))):
            with open(path, "rb") as f:
                text = f.read().decode(errors="replace")
            if text.strip():
                texts.append(text)
        return texts

    def check_reports(self):
        """Raises SanitizerReport when a program run on this server wrote a sanitizer report;
        the folder is removed either way."""
        if not self.reports:
            return
        texts = self.sanitizer_reports()
        shutil.rmtree(self.reports, ignore_errors=True)
        self.reports = None
        if texts:
            raise SanitizerReport("sanitizer report from a program run on the private X "
                                  "server:\n" + "\n".join(t[-4000:] for t in texts))

    def env(self, extra=None):
        """os.environ with DISPLAY pointing at this server (and extra variables; one given as
        None is left out)."""
        e = dict(os.environ)
        e["DISPLAY"] = self.display
        e.pop("XAUTHORITY", None)
        for name, value in (extra or {}).items():
            if value is None:
                e.pop(name, None)
            else:
                e[name] = value
        if self.reports:
            log = os.path.join(self.reports, "report")
            for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
                e[name] = _with_log_path(e.get(name), log)
        return e

    def __enter__(self):
        return self.start()

    def __exit__(self, kind, value, tb):
        try:
            self.stop()
        except SanitizerReport:
            if kind is None:
                raise
            # The test failed already; its own failure is reported, the report printed.
            import sys
            print(sys.exc_info()[1], file=sys.stderr)
        return False


# ---- a small Xlib client through ctypes (no Python X binding is needed) ----------------------

import ctypes
import ctypes.util

_x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                            ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
_x11.XAllocColorCells.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                  ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p, ctypes.c_uint]
_x11.XDefaultColormap.restype = ctypes.c_ulong
_x11.XDefaultColormap.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

_MAP_NOTIFY, _CLIENT_MESSAGE = 19, 33
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class _MapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong),
                ("window", ctypes.c_ulong)]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XClient:
    """An Xlib connection to a private server, for what the command-line tools cannot do."""

    def __init__(self, display):
        self.dpy = _x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open " + display)
        self.root = _x11.XDefaultRootWindow(self.dpy)

    def close(self):
        if self.dpy:
            _x11.XCloseDisplay(self.dpy)
            self.dpy = None

    def watch_maps(self):
        """Starts listening for windows mapped on the root (call before starting the client)."""
        _x11.XSelectInput(self.dpy, self.root, _SUBSTRUCTURE_NOTIFY_MASK)
        _x11.XSync(self.dpy, 0)

    def _maps(self, timeout):
        """Yields (window, name) for each top-level window mapped, "" for one without a name:
        first those the server has sent already, then those that come until the time runs out
        (timeout 0: only those sent already)."""
        event = (ctypes.c_long * 24)()
        fd = _x11.XConnectionNumber(self.dpy)
        deadline = time.monotonic() + timeout
        while True:
            if not _x11.XPending(self.dpy):
                left = deadline - time.monotonic()
                if left <= 0:
                    return
                select.select([fd], [], [], left)
                continue
            _x11.XNextEvent(self.dpy, event)
            e = ctypes.cast(event, ctypes.POINTER(_MapEvent)).contents
            if e.type != _MAP_NOTIFY:
                continue
            text = ctypes.c_char_p()
            name = ""
            if _x11.XFetchName(self.dpy, e.window, ctypes.byref(text)) and text.value:
                name = text.value.decode(errors="replace")
                _x11.XFree(text)
            yield e.window, name

    def wait_mapped(self, name, timeout=60.0):
        """Waits for a top-level window of that name to be mapped; returns its id or None."""
        for window, found in self._maps(timeout):
            if found == name:
                return window
        return None

    def mapped_names(self, last=None, timeout=60.0):
        """Names of the top-level windows mapped, in order, up to and including `last` (all
        until the time runs out without one; with timeout 0, those the server has sent)."""
        names = []
        for _, name in self._maps(timeout):
            names.append(name)
            if name == last:
                break
        return names

    def send_wm_delete(self, window):
        """Sends the window manager's delete message (WM_PROTOCOLS / WM_DELETE_WINDOW)."""
        event = (ctypes.c_long * 24)()
        m = ctypes.cast(event, ctypes.POINTER(_ClientMessage)).contents
        m.type = _CLIENT_MESSAGE
        m.window = window
        m.message_type = _x11.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        m.format = 32
        m.data[0] = _x11.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        m.data[1] = 0  # CurrentTime
        _x11.XSendEvent(self.dpy, window, 0, 0, event)
        _x11.XFlush(self.dpy)

    def exhaust_colour_cells(self):
        """Allocates every free read/write cell of the default colour map (8-bit PseudoColor
        servers); they stay allocated while this client is connected."""
        cmap = _x11.XDefaultColormap(self.dpy, 0)
        pixel = (ctypes.c_ulong * 1)()
        taken = 0
        while _x11.XAllocColorCells(self.dpy, cmap, 0, None, 0, pixel, 1):
            taken += 1
        _x11.XSync(self.dpy, 0)
        return taken
