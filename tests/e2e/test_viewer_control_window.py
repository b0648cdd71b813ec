"""The Control window of a real interactive run on a private 1280-pixel server: shown at start,
where the position options put it, and the same size in both caption modes."""
import subprocess
import unittest

import ryzo_e2e as e2e
from processor_time import HELD
from xvfb import Xvfb, XClient


def geometry(server, window):
    """(x, y, width, height) of a window, from xwininfo."""
    info = subprocess.run(["xwininfo", "-id", str(window)], env=server.env(),
                          capture_output=True, text=True, check=True).stdout
    field = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        field[key.strip()] = value.strip()
    return (int(field["Absolute upper-left X"]), int(field["Absolute upper-left Y"]),
            int(field["Width"]), int(field["Height"]))


def control_window_geometry(args):
    """Starts ryzo with args, waits for "Ryzo Control" to be mapped, returns its geometry."""
    with Xvfb(width=1280, height=1024, depth=24) as server:
        client = XClient(server.display)
        client.watch_maps()
        proc = subprocess.Popen([e2e.RYZO] + args, env=server.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = client.wait_mapped("Ryzo Control")
            return geometry(server, window) if window is not None else None
        finally:
            proc.terminate()
            proc.wait(timeout=HELD)
            client.close()


class ControlWindow(unittest.TestCase):
    def test_position_options(self):
        # 1280 - 914 across and 31 down; the deltas shift it; without default positions the
        # dialog shell's own place stands.
        cases = [([], (366, 31)),
                 (["-win_pos_delta_x", "100", "-win_pos_delta_y", "-20"], (466, 11)),
                 (["-no_default_win_pos", "-win_pos_delta_x", "100"], (377, 59))]
        for args, corner in cases:
            with self.subTest(args=args):
                g = control_window_geometry(args)
                self.assertIsNotNone(g, "the Control window was never mapped")
                self.assertEqual(g[:2], corner)
                self.assertEqual(g[2:], (289, 509))

    def test_font_captions_keep_the_size(self):
        g = control_window_geometry(["-nolabelPixmap"])
        self.assertIsNotNone(g)
        self.assertEqual(g, (366, 31, 289, 509))


if __name__ == "__main__":
    unittest.main()
