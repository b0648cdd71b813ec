"""A virtual data set whose frames reach past the end of a source: a.h5 holds 2 frames where the
mappings ask for 3, b.h5 holds 3. Where no writer holds a.h5 any more, a frame that lies wholly
past its end is refused in one line naming it and its frames; a frame that lies partly past it is
read with the virtual data set's fill value there (never with whatever lies past the end), in one
line naming a.h5 and the pixels that show the fill value. Where a writer still holds a.h5, such a
frame is not flushed yet; once it lets go, the first judgement holds. Frames of several writers'
files are counted only where the count is sure."""
import os
import unittest

import h5py
import numpy as np
import tifffile

from ryzo_e2e import run
import test_hdf5_swmr as swmr

frame = swmr.frame
FILL = 9  # the virtual data set's fill value
PAST = ("Ryzo: frame %d of %s lies past the end of %s, which holds 2 frames; not read")
SHOWS = ("Ryzo: frame %d of %s shows the fill value in %d pixels (rows %d-%d, columns %d-%d) "
         "that lie past the end of %s, which holds 2 frames")
NOT_FLUSHED = "Ryzo: frame %d of %s has not been flushed by its writer yet; not read"


def a_frame(n):
    """Frame n (from 1) of a.h5."""
    return frame(n)


def b_frame(n):
    return frame(n + 100)


def read(path, *options):
    """ryzo's 32-bit TIFF: (exit status, image or None, the program's own lines)."""
    out = os.path.join(os.path.dirname(path), "out_%d.tif" % os.getpid())
    if os.path.exists(out):
        os.remove(out)
    rc, _, err = run(["-sa", "-tiff32"] + list(options) + [path, out], timeout=60)
    err = err.decode(errors="replace")
    image = tifffile.imread(out) if rc == 0 else None
    return rc, image, [line for line in err.splitlines() if line.startswith("Ryzo: ")], err


def split(layout_of):
    """Frames 1-3 from a.h5, 4-6 from b.h5."""
    layout = layout_of(6)
    layout[0:3] = h5py.VirtualSource("a.h5", "entry/data/data", shape=(3, 64, 64))
    layout[3:6] = h5py.VirtualSource("b.h5", "entry/data/data", shape=(3, 64, 64))
    return layout


def module(layout_of):
    """The upper half of each frame from a.h5, the lower from b.h5."""
    layout = layout_of(3)
    for source, rows in (("a.h5", slice(0, 32)), ("b.h5", slice(32, 64))):
        layout[:, rows, :] = h5py.VirtualSource(source, "entry/data/data",
                                                shape=(3, 64, 64))[:, rows, :]
    return layout


def interleaved(layout_of):
    """Frames 1, 3, 5 from a.h5, frames 2, 4, 6 from b.h5."""
    layout = layout_of(6)
    for i, source in enumerate(("a.h5", "b.h5")):
        layout[i::2] = h5py.VirtualSource(source, "entry/data/data", shape=(3, 64, 64))
    return layout


def master_over(d, mapping):
    master = os.path.join(d, "master.h5")
    with h5py.File(master, "w", libver="latest") as f:
        f.create_virtual_dataset(
            "entry/data/data",
            mapping(lambda n: h5py.VirtualLayout(shape=(n, 64, 64), dtype=np.uint16)),
            fillvalue=FILL)
    return master


# Each layout: its mappings, the frame past a.h5's end, whether it lies there wholly, and a
# frame on either side of it with its values.
LAYOUTS = (
    ("split", split, 3, True, ((2, a_frame(2)), (4, b_frame(1)))),
    ("module", module, 3, False,
     ((2, np.concatenate((a_frame(2)[:32], b_frame(2)[32:]))),)),
    ("interleaved", interleaved, 5, True, ((4, b_frame(2)), (6, b_frame(3)))),
)


def write_source(path, values, storage):
    """values as entry/data/data of a new file, in one of the four kinds of storage."""
    with h5py.File(path, "w") as f:
        if storage == "compact":
            dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
            dcpl.set_layout(h5py.h5d.COMPACT)
            group = f.require_group("entry/data")
            data = h5py.h5d.create(group.id, b"data", h5py.h5t.STD_U16LE,
                                   h5py.h5s.create_simple(values.shape), dcpl=dcpl)
            data.write(h5py.h5s.ALL, h5py.h5s.ALL, values)
            return
        options = {"contiguous": {},
                   "chunked": dict(chunks=(1,) + values.shape[1:]),
                   "growable": dict(chunks=(1, 8, 8), maxshape=(None,) + values.shape[1:])}
        f.create_dataset("entry/data/data", data=values, **options[storage])


class FramesPastAShortSource(unittest.TestCase):
    def sources(self, name, held):
        """a.h5 with 2 frames and b.h5 with 3, written by writers; those not named in held are
        closed ("a.h5 fixed": a.h5 held, its extent set to 2 frames for good). The writers
        still running, by source."""
        d = swmr.fresh("short_" + name)
        writers = {}
        for source, frames, offset in (("a.h5", 2, 0), ("b.h5", 3, 100)):
            fixed = ["--extent", "2"] if source + " fixed" in held else []
            writer = swmr.Writer(os.path.join(d, source), "--offset", str(offset), *fixed)
            if fixed:
                held = held + (source,)
            self.addCleanup(writer.kill)
            writer.append(frames, frames)
            if source in held:
                writers[source] = writer
            else:
                writer.close()
        return d, writers

    def assertShort(self, master, k, wholly):
        """Frame k read as no writer holding a.h5 leaves it."""
        a = os.path.join(os.path.dirname(master), "a.h5")
        rc, image, lines, err = read(master, "-slab", str(k))
        if wholly:
            self.assertEqual(rc, 255, err)
            self.assertEqual(lines, [PAST % (k, master, a)], err)
        else:
            self.assertEqual(rc, 0, err)
            self.assertEqual(lines, [SHOWS % (k, master, 2048, 1, 32, 1, 64, a)], err)
            want = b_frame(k).astype(np.int32)
            want[:32] = FILL
            np.testing.assert_array_equal(image, want)
        self.assertNotIn("HDF5-DIAG", err)

    def assertFrames(self, master, frames):
        for k, want in frames:
            rc, image, lines, err = read(master, "-slab", str(k))
            self.assertEqual((rc, lines), (0, []), err)
            np.testing.assert_array_equal(image, want)

    def test_layouts(self):
        # Held: the writer of a.h5 may still write there. Once it lets go, when its extent can
        # not grow, or when it is b.h5 that a writer holds, a.h5 holds no more.
        for (name, mapping, k, wholly, beside), held in (
                (layout, held) for layout in LAYOUTS
                for held in ((), ("a.h5",), ("a.h5 fixed",), ("b.h5",))):
            with self.subTest(name, held=held):
                d, writers = self.sources(
                    name + "_" + "_".join(h.replace(".h5", "").replace(" ", "_") for h in held),
                    held)
                master = master_over(d, mapping)
                self.assertFrames(master, beside)
                if "a.h5" in writers and "a.h5 fixed" not in held:
                    rc, _, lines, err = read(master, "-slab", str(k))
                    self.assertEqual((rc, lines), (255, [NOT_FLUSHED % (k, master)]), err)
                    writers.pop("a.h5").close()
                self.assertShort(master, k, wholly)
                for writer in writers.values():
                    writer.close()
                with h5py.File(master, "r") as f:  # beside it, as h5py reads them
                    for j, want in beside:
                        np.testing.assert_array_equal(f["entry/data/data"][j - 1], want)

    def test_a_block_of_frames(self):
        d, _ = self.sources("block", ())
        rc, image, lines, err = read(master_over(d, module), "-slab", "2", "-slabs", "2")
        master = os.path.join(d, "master.h5")
        a = os.path.join(d, "a.h5")
        self.assertEqual((rc, lines), (0, [SHOWS % (3, master, 2048, 1, 32, 1, 64, a)]), err)
        upper = a_frame(2)[:32].astype(np.int32) + FILL
        lower = b_frame(2)[32:].astype(np.int32) + b_frame(3)[32:]
        np.testing.assert_array_equal(image, np.concatenate((upper, lower)))
        rc, _, lines, err = read(master_over(d, split), "-slab", "2", "-slabs", "2")
        self.assertEqual((rc, lines), (255, [PAST % (3, master, a)]), err)

    def test_a_block_of_frames_past_a_source_of_one(self):
        """Frames 2 and 3 both reach past a.h5, which holds 1 frame: one line names both."""
        d = swmr.fresh("block_of_one")
        for source, frames in (("a.h5", (a_frame(1),)), ("b.h5", [b_frame(n) for n in (1, 2, 3)])):
            with h5py.File(os.path.join(d, source), "w") as f:
                f.create_dataset("entry/data/data", data=np.stack(frames))
        master = master_over(d, module)
        rc, image, lines, err = read(master, "-slab", "2", "-slabs", "2")
        self.assertEqual((rc, lines), (0, [
            "Ryzo: frames 2-3 of %s show the fill value in 4096 pixels (rows 1-32, columns 1-64) "
            "that lie past the end of %s, which holds 1 frame" % (master, os.path.join(d, "a.h5"))
        ]), err)
        lower = b_frame(2)[32:].astype(np.int32) + b_frame(3)[32:]
        np.testing.assert_array_equal(image, np.concatenate((np.full((32, 64), 2 * FILL), lower)))

    def test_a_virtual_data_set_over_another(self):
        """master.h5 maps the 3 frames of inner.h5 (the module layout) and a fourth past its
        end: a.h5 is judged through inner.h5, inner.h5 itself as a source."""
        d, _ = self.sources("nested", ())
        inner = master_over(d, module)
        os.rename(inner, os.path.join(d, "inner.h5"))
        layout = h5py.VirtualLayout(shape=(4, 64, 64), dtype=np.uint16)
        layout[:] = h5py.VirtualSource("inner.h5", "entry/data/data", shape=(4, 64, 64))[0:4]
        master = os.path.join(d, "master.h5")
        with h5py.File(master, "w", libver="latest") as f:
            f.create_virtual_dataset("entry/data/data", layout, fillvalue=FILL)
        self.assertShort(master, 3, False)
        rc, _, lines, err = read(master, "-slab", "4")
        self.assertEqual((rc, lines), (255, [PAST.replace("2 frames", "3 frames")
                                             % (4, master, os.path.join(d, "inner.h5"))]), err)

    def test_what_lies_past_the_end_is_never_read(self):
        """Sources whose storage past their end is something else: a chunk index of a fixed
        size (chunked), contiguous data, compact data (frames of 16 x 16). The library would read
        the part past the end from there."""
        for name, side in (("chunked", 64), ("contiguous", 64), ("compact", 16)):
            with self.subTest(name):
                d = swmr.fresh("short_storage_" + name)
                for source, frames in (("a.h5", 2), ("b.h5", 3)):
                    values = np.stack([frame(n + (100 if source == "b.h5" else 0))[:side, :side]
                                       for n in range(1, frames + 1)])
                    write_source(os.path.join(d, source), values, name)
                half = side // 2
                layout = h5py.VirtualLayout(shape=(3, side, side), dtype=np.uint16)
                for source, rows in (("a.h5", slice(0, half)), ("b.h5", slice(half, side))):
                    layout[:, rows, :] = h5py.VirtualSource(
                        source, "entry/data/data", shape=(3, side, side))[:, rows, :]
                master = os.path.join(d, "master.h5")
                with h5py.File(master, "w", libver="latest") as f:
                    f.create_virtual_dataset("entry/data/data", layout, fillvalue=FILL)
                rc, image, lines, err = read(master, "-slab", "3")
                self.assertEqual(rc, 0, err)
                self.assertEqual(lines, [SHOWS % (3, master, half * side, 1, half, 1, side,
                                                  os.path.join(d, "a.h5"))], err)
                want = b_frame(3)[:side, :side].astype(np.int32)
                want[:half] = FILL
                np.testing.assert_array_equal(image, want)


# Sources of 2 frames tiling a frame of 64 x 80 in tiles of 32 x 40, each mapped as 2 x 32 x 40:
# its name, what it holds, and its tile's first row and column.
TILES = (("whole.h5", (2, 32, 40), 0, 0), ("rows.h5", (2, 20, 40), 0, 40),
         ("columns.h5", (2, 32, 33), 32, 0), ("both.h5", (2, 20, 33), 32, 40))
SHORT = ("Ryzo: %s of %s %s the fill value in %d pixels (rows %d-%d, columns %d-%d) that lie "
         "past the end of %s, which holds 2 frames of %d rows and %d columns")


class SourcesShortOfRowsOrColumns(unittest.TestCase):
    """A mapping that reaches past a source's rows or columns, not its frames: the library
    would give other pixels there (or the source's pixels in other places, or fail the read);
    what lies past the end shows the fill value in one line for each source, and the rest is the
    source's own pixels, in their places, whatever the source's storage."""

    def tiles(self, d, storage):
        """The four sources in d: their values, by name."""
        values = {}
        for k, (name, shape, _, _) in enumerate(TILES):
            n = int(np.prod(shape))
            values[name] = ((np.arange(n) * 7 + 1000 * k) % 60000).astype(np.uint16).reshape(shape)
            write_source(os.path.join(d, name), values[name], storage)
        return values

    def master(self, d, sliced):
        """The master over the tiles: each source mapped whole, or as a selection of it (the
        mapping then states its rows and columns)."""
        layout = h5py.VirtualLayout(shape=(2, 64, 80), dtype=np.uint16)
        for name, _, row, col in TILES:
            source = h5py.VirtualSource(name, "entry/data/data", shape=(2, 32, 40))
            layout[:, row:row + 32, col:col + 40] = source[:, 0:32, 0:40] if sliced else source
        master = os.path.join(d, "master_%s.h5" % ("sliced" if sliced else "whole"))
        with h5py.File(master, "w", libver="latest") as f:
            f.create_virtual_dataset("entry/data/data", layout, fillvalue=FILL)
        return master

    @staticmethod
    def expected(values, frames):
        """The frames (from 0) summed, each source's pixels in their places, FILL past them."""
        image = np.zeros((64, 80), np.int64)
        for k in frames:
            one = np.full((64, 80), FILL, np.int64)
            for name, shape, row, col in TILES:
                one[row:row + shape[1], col:col + shape[2]] = values[name][k]
            image += one
        return image

    def test_storage_kinds_short_rows_columns_and_both_in_tiles(self):
        for storage in ("contiguous", "compact", "chunked", "growable"):
            with self.subTest(storage):
                d = swmr.fresh("short_sides_" + storage)
                values = self.tiles(d, storage)
                for sliced, options, frames in ((False, ("-slab", "2"), (1,)),
                                                (True, ("-slab", "1", "-slabs", "2"), (0, 1))):
                    master = self.master(d, sliced)
                    rc, image, lines, err = read(master, *options)
                    self.assertEqual(rc, 0, err)
                    said = "frame 2" if len(frames) == 1 else "frames 1-2"
                    verb = "shows" if len(frames) == 1 else "show"
                    want = []
                    for name, shape, row, col in TILES[1:]:
                        past = (32 * 40 - shape[1] * shape[2]) * len(frames)
                        top = row + 1 + (shape[1] if shape[2] == 40 else 0)
                        left = col + 1 + (shape[2] if shape[1] == 32 else 0)
                        want.append(SHORT % (said, master, verb, past, top, row + 32, left,
                                             col + 40, os.path.join(d, name), shape[1],
                                             shape[2]))
                    self.assertEqual(lines, want, err)
                    self.assertNotIn("HDF5-DIAG", err)
                    np.testing.assert_array_equal(image, self.expected(values, frames))


class CountsOfSeveralWriters(unittest.TestCase):
    def test_the_first_writer_with_no_frame_yet(self):
        """Mappings without end interleave the frames of a.h5 (none yet) and b.h5 (2): frames 2
        and 4 are written, 1 and 3 not, so no count is sure."""
        d = swmr.fresh("short_count")
        a = swmr.Writer(os.path.join(d, "a.h5"))
        b = swmr.Writer(os.path.join(d, "b.h5"), "--offset", "100")
        for writer in (a, b):
            self.addCleanup(writer.kill)
        a.say("0\n", "flushed 0")
        b.append(2, 2)
        master = os.path.join(d, "master.h5")
        swmr.VirtualMappingsOverHeldSources.endless_interleaved(master)
        for k in (1, 3):
            rc, _, lines, err = read(master, "-slab", str(k))
            self.assertEqual((rc, lines), (255, [NOT_FLUSHED % (k, master)]), err)
        rc, image, lines, err = read(master, "-slab", "4")
        self.assertEqual((rc, lines), (0, []), err)
        np.testing.assert_array_equal(image, b_frame(2))


if __name__ == "__main__":
    unittest.main()
