#!/usr/bin/python3
"""Starts `ryzo -exit frame` N times, each on a fresh private Xvfb that resets when its last
client leaves, with no other client, and counts the starts that could not open the display.

Usage: fresh_server_starts.py [RYZO] [N]
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from xvfb import Xvfb  # noqa: E402


def main():
    ryzo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "ryzo")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        frame = os.path.join(tmp, "tiny.img")
        header = ("{\nHEADER_BYTES=512;\nDIM=2;\nBYTE_ORDER=little_endian;\n"
                  "TYPE=unsigned_short;\nSIZE1=4;\nSIZE2=4;\n}\n").encode()
        with open(frame, "wb") as f:
            f.write(header.ljust(512, b" ") + bytes(range(32)))
        for _ in range(runs):
            for attempt in range(3):  # a loaded machine can be slow to start a server
                try:
                    server = Xvfb(640, 480, 24, noreset=False).start()
                    break
                except RuntimeError:
                    if attempt == 2:
                        raise
            try:
                p = subprocess.run([ryzo, "-exit", frame], env=server.env(), capture_output=True,
                                   timeout=120)
            finally:
                server.stop()
            if p.returncode != 0 or b"Can not open display" in p.stderr:
                failed += 1
                print(f"failed ({p.returncode}): {p.stderr.decode(errors='replace').strip()}")
    print(f"{runs - failed} of {runs} starts opened the display and ended with status 0")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
