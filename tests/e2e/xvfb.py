"""A private X server for end-to-end viewer tests: Xvfb started with -displayfd (it picks a
free display number and reports it once ready), never the caller's DISPLAY.

    with Xvfb(depth=24) as x:
        env = x.env()          # os.environ with DISPLAY set to the private server
        subprocess.run(["xwininfo", "-root"], env=env)
"""
import os
import select
import signal
import subprocess
import time


class Xvfb:
    def __init__(self, width=1280, height=1024, depth=24, extra=()):
        self.width, self.height, self.depth = width, height, depth
        self.extra = list(extra)  # more server arguments, e.g. ["-extension", "GLX"]
        self.proc = None
        self.display = None  # ":N"

    def start(self):
        read_fd, write_fd = os.pipe()
        args = ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                "%dx%dx%d" % (self.width, self.height, self.depth), "-nolisten", "tcp",
                "-noreset"] + self.extra
        self.proc = subprocess.Popen(args, pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 20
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

    def env(self, extra=None):
        """os.environ with DISPLAY pointing at this server (and extra variables)."""
        e = dict(os.environ)
        e["DISPLAY"] = self.display
        e.pop("XAUTHORITY", None)
        if extra:
            e.update(extra)
        return e

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False
