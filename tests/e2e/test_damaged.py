"""Damaged and hostile inputs end to end: copies of the real detector files with one byte
changed, cut short or crafted, made at test time. Every run must end by itself, quickly, within
bounded memory, without a signal, and a batch run must never report an incomplete image as a
success."""
import gzip
import os
import re
import resource
import shutil
import signal
import subprocess
import unittest

import numpy as np
import tifffile

from processor_time import HELD, children_seconds
from ryzo_e2e import (HERE, PYTHON, RYZO, SHARED_DATA, needs_shared_data, race_runs, scratch,
                      smv)

OUT = scratch("damaged")


def _sanitized():
    """Address-space limits do not apply to a sanitizer build (its shadow memory is huge)."""
    try:
        with open(RYZO, "rb") as f:
            return b"__asan_init" in f.read()
    except OSError:
        return False


SANITIZED = _sanitized()


def run_limited(args, mem_mb=1024, timeout=HELD, cwd=None):
    """Runs ryzo under an address-space limit; (status, stdout, stderr, processor seconds of
    the run): how quickly a run gives up is told by the processor time it used."""
    def limit():
        if not SANITIZED:
            resource.setrlimit(resource.RLIMIT_AS, (mem_mb << 20, mem_mb << 20))
    before = children_seconds()
    p = subprocess.run([RYZO] + list(args), cwd=cwd or OUT, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                       preexec_fn=limit)
    return p.returncode, p.stdout, p.stderr.decode(errors="replace"), children_seconds() - before


def damaged(name, out_name=None, at=None, value=None, cut=None, keep=None):
    """A copy of ../shared/data/name: byte at set to value, or cut bytes removed from the end,
    or only the first keep bytes kept."""
    with open(os.path.join(SHARED_DATA, name), "rb") as f:
        data = bytearray(f.read())
    if at is not None:
        data[at] = value
    if cut is not None:
        data = data[:len(data) - cut]
    if keep is not None:
        data = data[:keep]
    path = os.path.join(OUT, out_name or name)
    with open(path, "wb") as f:
        f.write(data)
    return path


class HostileInputCase(unittest.TestCase):
    def assertRefused(self, rc, err, seconds, what):
        """Exit status 255 (no signal), after less than 20 processor seconds."""
        self.assertGreaterEqual(rc, 0, "%s: killed by signal %d\n%s" % (what, -rc, err[-2000:]))
        self.assertEqual(rc, 255, "%s: exit %d\n%s" % (what, rc, err[-2000:]))
        self.assertLess(seconds, 20, what)


@needs_shared_data
class DamagedHdf5Metadata(HostileInputCase):
    """The library is never handed a layout it would trust to run away with."""

    CASES = [
        # (source, byte offset, new value): a scalar data space with a 3-D chunk layout, and a
        # damaged object header that a SWMR open would chase for gigabytes.
        ("test_data_000001.h5", 2889, 0x00),
        ("areadetector_2d.hdf5", 1611, 0x7F),
    ]

    def test_header_and_conversion_fail_fast(self):
        for name, at, value in self.CASES:
            path = damaged(name, "meta_%d_" % at + name, at=at, value=value)
            for args in (["-sa", "-printheader", path],
                         ["-sa", path, os.path.join(OUT, "meta_%d.tif" % at)]):
                with self.subTest(name=name, mode=args[1]):
                    rc, _, err, secs = run_limited(args)
                    self.assertRefused(rc, err, secs, name)
                    self.assertFalse(os.path.exists(os.path.join(OUT, "meta_%d.tif" % at)))

    def test_damaged_data_set_still_listed(self):
        path = damaged("test_data_000001.h5", "listed.h5", at=2889, value=0)
        rc, out, err, _ = run_limited(["-sa", "-printheader", path])
        self.assertIn(b"/entry/data/data", out)
        self.assertIn("damaged", err)


@needs_shared_data
class DamagedHdf5Structures(HostileInputCase):
    """Groups stored as symbol tables are checked before the library walks them: a symbol node
    claiming more entries than it holds, or link names that run past the end of their heap,
    are refused by name, whether the file is read by name or decompressed into memory."""

    def cases(self):
        with open(os.path.join(SHARED_DATA, "test_master.h5"), "rb") as f:
            sound = bytearray(f.read())
        count = bytearray(sound)
        count[sound.index(b"SNOD") + 6:sound.index(b"SNOD") + 8] = b"\xff\xff"
        yield "symbol_count", bytes(count), "symbol node with"
        names = bytearray(sound)
        heap = sound.index(b"HEAP")
        size = int.from_bytes(sound[heap + 8:heap + 16], "little")
        data = int.from_bytes(sound[heap + 24:heap + 32], "little")
        names[heap + 16:heap + 24] = (1).to_bytes(8, "little")  # no free list
        names[data:data + size] = b"x" * size
        yield "unterminated_names", bytes(names), "outside its heap"

    def test_refused_before_the_library_opens_it(self):
        for label, data, reason in self.cases():
            plain = os.path.join(OUT, label + ".h5")
            with open(plain, "wb") as f:
                f.write(data)
            with gzip.open(plain + ".gz", "wb") as f:
                f.write(data)
            for path in (plain, plain + ".gz"):
                for args in (["-sa", "-printheader", path],
                             ["-sa", path, os.path.join(OUT, label + ".tif")]):
                    with self.subTest(label, path=path, mode=args[1]):
                        rc, _, err, secs = run_limited(args)
                        self.assertRefused(rc, err, secs, label)
                        self.assertIn("damaged HDF5 file: ", err)
                        self.assertIn(reason, err)
                        self.assertFalse(os.path.exists(os.path.join(OUT, label + ".tif")))


class DamagedHdf5Internals(HostileInputCase):
    """Dense link and attribute storage, paged files, global heaps under variable-length strings
    (contiguous, chunked, 70,000 of them) and virtual data sets, virtual mappings, and a chunk
    through each decode filter, each damaged by one fixed edit that makes the library crash,
    loop or copy a whole chunk out of a shorter one: both batch modes end by themselves with a
    message, quickly and within 4 GB of address space; the sound originals give h5py's values."""

    @classmethod
    def setUpClass(cls):
        cls.dir = os.path.join(OUT, "internals")
        subprocess.run([PYTHON, os.path.join(HERE, "..", "fixtures", "make_hdf5_internals.py"),
                        cls.dir], check=True)

    SHORT = "chunk decodes to 2048 bytes instead of 8192"
    # (damaged file, its sound original, what refuses it)
    CASES = [("dense", "dense", "v2 B-tree holds 20 of 5 records"),
             ("paged", "paged", "v2 B-tree holds 20 of 5 records"),
             ("vlen", "vlen", "global heap object 0 of 0 bytes"),
             ("vlen_chunked", "vlen_chunked", "global heap object 2 of 3670026 bytes"),
             ("vlen_large", "vlen_large", "damaged HDF5 file: "),
             ("virtual", "virtual", "global heap object 0 of 0 bytes"),
             ("virtual_blocks", "virtual", "selection of 65536 blocks"),
             ("virtual_rank", "virtual", "selection of rank 1000"),
             ("lz4", "lz4", "read error"),
             ("lost_pipeline", "lz4", "unfiltered chunk of"),
             ("short_lz4", "short_lz4", "LZ4 " + SHORT),
             ("short_bslz4", "short_bslz4", "bitshuffle " + SHORT),
             ("short_bszstd", "short_bszstd", "bitshuffle " + SHORT),
             ("short_blosc", "short_blosc", "Blosc " + SHORT),
             ("short_zstd", "short_zstd", "Zstandard " + SHORT),
             ("short_lzf", "short_lzf", "LZF " + SHORT),
             ("short_gzip", "short_gzip", "deflate " + SHORT),
             ("short_shuffle_gzip", "short_shuffle_gzip", "deflate " + SHORT)]
    # Sound files a damaged one is not made from: user blocks written by h5py and put in front
    # of a finished file; decode filters behind scale-offset and behind a checksum; virtual
    # mappings without end and of alternate frames.
    MORE_SOUND = ["userblock", "jammed", "pipeline_scaleoffset", "pipeline_fletcher",
                  "virtual_unlimited", "virtual_strided"]

    def test_damaged_files_fail_fast(self):
        for name, _, reason in self.CASES:
            path = os.path.join(self.dir, "bad_%s.h5" % name)
            out = os.path.join(self.dir, "bad_%s.tif" % name)
            if os.path.exists(out):  # left by an earlier run
                os.remove(out)
            for args in (["-sa", "-printheader", path], ["-sa", "-tiff32", path, out]):
                with self.subTest(name, mode=args[1]):
                    rc, _, err, secs = run_limited(args, mem_mb=4096, cwd=self.dir)
                    self.assertRefused(rc, err, secs, name)
                    self.assertLess(secs, 10, name)
                    self.assertIn(reason, err)
                    self.assertNotIn("Sanitizer", err)
                    self.assertFalse(os.path.exists(out))

    def test_strings_listed_from_every_layout(self):
        # Variable-length strings walked in chunks and behind a user block are listed whole.
        for name, lines in (("vlen_chunked", "/entry/notes = first line\n  second\n  third\n"),
                            ("jammed", "/entry/title = first line\n  third\n")):
            with self.subTest(name):
                rc, out, err, _ = run_limited(["-sa", "-printheader",
                                               os.path.join(self.dir, name + ".h5")],
                                              mem_mb=4096, cwd=self.dir)
                self.assertEqual(rc, 0, err[-2000:])
                self.assertIn(lines, out.decode())

    def test_strings_not_walked_are_not_read(self):
        # Chunks indexed by an extensible array are not walked for their strings: the listing
        # names the data set without its value, so the damaged heap is never reached.
        for name in ("vlen_indexed", "bad_vlen_indexed"):
            with self.subTest(name):
                rc, out, err, secs = run_limited(["-sa", "-printheader",
                                                  os.path.join(self.dir, name + ".h5")],
                                                 mem_mb=4096, cwd=self.dir)
                self.assertEqual(rc, 0, err[-2000:])
                self.assertLess(secs, 10)
                self.assertIn("\n/entry/notes = \n", out.decode())

    def test_sound_originals_give_the_values_h5py_reads(self):
        import h5py
        for name in sorted({c[1] for c in self.CASES}) + self.MORE_SOUND:
            path = os.path.join(self.dir, name + ".h5")
            out = os.path.join(self.dir, name + ".tif")
            with self.subTest(name):
                rc, _, err, _ = run_limited(["-sa", "-tiff32", path, out], mem_mb=4096,
                                            cwd=self.dir)
                self.assertEqual(rc, 0, err[-2000:])
                want = self.h5py_values(h5py, path, name)
                want = want[0] if want.ndim == 3 else want
                np.testing.assert_array_equal(tifffile.imread(out), want)

    @staticmethod
    def h5py_values(h5py, path, name):
        """What h5py reads; for the one-chunk filter files, whose Zstandard blocks h5py's
        plugins here do not decode (or decode wrongly), the frame the fixture encoded, from
        the fixture's own formula."""
        if name.startswith("short_"):
            return (np.arange(64 * 64, dtype=np.uint16).reshape(64, 64) // 7) % 300
        with h5py.File(path, "r") as f:
            return f["entry/data/data"][()]


class DamagedHeaderChecksums(HostileInputCase):
    """Version 2 object headers and their continuation chunks whose checksum fails, each made
    at test time from a sound h5py file. The library loses a header whose checksum fails and
    can then never shut down (it reports an endless loop at exit and leaks the header; the
    sanitizer build's leak check sees it), so they are refused before it reads them; so is
    an external file list whose name heap lies past the end."""

    @classmethod
    def setUpClass(cls):
        cls.dir = os.path.join(OUT, "checksums")
        subprocess.run([PYTHON, os.path.join(HERE, "..", "fixtures", "make_hdf5_checksums.py"),
                        cls.dir], check=True, stdout=subprocess.DEVNULL)

    def test_refused_and_the_library_shuts_down(self):
        bad = sorted(n for n in os.listdir(self.dir) if n.startswith("bad_") and
                     n.endswith(".h5"))
        self.assertGreaterEqual(len(bad), 4)
        for name in bad:
            path = os.path.join(self.dir, name)
            out = os.path.join(self.dir, name[:-3] + ".tif")
            if os.path.exists(out):  # left by an earlier run
                os.remove(out)
            for args in (["-sa", "-printheader", path], ["-sa", "-tiff32", path, out]):
                with self.subTest(name, mode=args[1]):
                    rc, _, err, secs = run_limited(args, cwd=self.dir)
                    self.assertNotIn("infinite loop closing library", err)
                    self.assertNotIn("Sanitizer", err)
                    self.assertRefused(rc, err, secs, name)
                    self.assertIn("Ryzo: damaged HDF5 file: %s: object header " % path, err)
                    self.assertFalse(os.path.exists(out))

    def test_external_file_list_heap_past_the_end(self):
        # The library leaks such a list and crashes at exit closing the file.
        import h5py
        img = np.arange(12, dtype=np.uint16).reshape(3, 4)
        img.tofile(os.path.join(self.dir, "raw.bin"))
        path = os.path.join(self.dir, "efl.h5")
        with h5py.File(path, "w") as f:
            f.create_dataset("data", shape=img.shape, dtype=img.dtype,
                             external=[("raw.bin", 0, img.nbytes)])
        with open(path, "rb") as f:
            data = bytearray(f.read())
        heaps = [i for i in range(len(data)) if data[i:i + 4] == b"HEAP"]
        # version 1, 3 reserved bytes, 2 slots allocated, 1 used, then the heap's address
        spots = [i for h in heaps for i in range(len(data) - 16)
                 if data[i + 8:i + 16] == h.to_bytes(8, "little") and
                 data[i:i + 4] == b"\x01\0\0\0" and data[i + 6:i + 8] == b"\x01\0"]
        self.assertEqual(len(spots), 1)
        data[spots[0] + 8:spots[0] + 16] = (len(data) + 4096).to_bytes(8, "little")
        bad = os.path.join(self.dir, "efl_bad.h5")
        with open(bad, "wb") as f:
            f.write(data)
        for p, status in ((path, 0), (bad, 255)):
            rc, _, err, _ = run_limited(["-sa", "-printheader", p], cwd=self.dir)
            self.assertNotIn("infinite loop closing library", err)
            self.assertNotIn("Sanitizer", err)
            self.assertEqual(rc, status, err[-2000:])
        self.assertIn("local heap at", err)

    def test_sound_original_gives_the_values_h5py_reads(self):
        import h5py
        path = os.path.join(self.dir, "v2.h5")
        out = os.path.join(self.dir, "v2.tif")
        rc, _, err, _ = run_limited(["-sa", "-tiff32", path, out], cwd=self.dir)
        self.assertEqual(rc, 0, err[-2000:])
        with h5py.File(path, "r") as f:
            np.testing.assert_array_equal(tifffile.imread(out), f["entry/data/data"][()])


@needs_shared_data
class OverlongCifNames(HostileInputCase):
    """CBFlib's parser overruns a buffer of its own when it warns about a very long data name;
    such a file is refused before the parser sees it, on both CBF roads."""

    def test_refused(self):
        with open(os.path.join(SHARED_DATA, "fit2d_uncompressed.cbf"), "rb") as f:
            data = f.read()
        at = data.index(b"_array_data.data")
        path = os.path.join(OUT, "long_name.cbf")
        with open(path, "wb") as f:
            f.write(data[:at] + b"_" + b"c" * 1300 + b".d value\n" + data[at:])
        for args in (["-sa"], ["-sa", "-cbf"]):
            out = os.path.join(OUT, "long_name.tif")
            with self.subTest(args=args):
                rc, _, err, secs = run_limited(args + [path, out])
                self.assertRefused(rc, err, secs, "long_name.cbf")
                self.assertIn("damaged CBF file: %s: a data name of 1303 characters" % path, err)
                self.assertFalse(os.path.exists(out))


@needs_shared_data
class ZeroedCbfBinaryHeader(HostileInputCase):
    """64 zeroed bytes in the MIME header lines of a real file's binary section: CBFlib's lexer
    read past them into memory it never set and ended the process by a signal now and then, so
    the text is refused before CBFlib parses it, on every CBF road, every time."""

    def files(self):
        with gzip.open(os.path.join(SHARED_DATA, "pilatus6m_full.cbf.gz")) as f:
            pilatus = f.read()
        with open(os.path.join(SHARED_DATA, "fit2d_uncompressed.cbf"), "rb") as f:
            fit2d = f.read()
        for label, data in (("pilatus", pilatus), ("fit2d", fit2d)):
            at = data.index(b"X-Binary-Size:")  # the size line and what follows it
            zeroed = data[:at] + bytes(64) + data[at + 64:]
            path = os.path.join(OUT, "zeroed_%s.cbf" % label)
            with open(path, "wb") as f:
                f.write(zeroed)
            yield label, path
            if label == "pilatus":
                with gzip.open(path + ".gz", "wb", compresslevel=1) as f:
                    f.write(zeroed)
                yield label + ".gz", path + ".gz"

    def test_refused_every_time(self):
        out = os.path.join(OUT, "zeroed.tif")
        for label, path in self.files():
            runs = [["-sa", "-printheader", path]] * race_runs(30) + [["-sa", path, out],
                                                           ["-sa", "-cbf", path, out]]
            for args in runs:
                with self.subTest(label, args=args[:-1]):
                    rc, _, err, secs = run_limited(args, mem_mb=4096)
                    self.assertRefused(rc, err, secs, label)
                    self.assertLess(secs, 10, label)
                    self.assertIn("damaged CBF file: %s: a byte 0x00 in the header of a binary "
                                  "section" % path, err)
                    self.assertFalse(os.path.exists(out))


@needs_shared_data
class CorruptCompressedStream(HostileInputCase):
    """A compressed file whose stream fails its check (one flipped byte: the decompressor
    writes the whole file, then exits 1 on the CRC) is not the file's image: every road
    refuses it, writes nothing; the sound file converts."""

    def flipped(self, name, out_name, compress=False):
        """A copy of name (gzip-compressed here when compress) with the first byte flip from
        the middle on that gunzip checks only at the end: full length out, exit 1."""
        with open(os.path.join(SHARED_DATA, name), "rb") as f:
            data = f.read()
        if compress:
            data = gzip.compress(data, compresslevel=6, mtime=0)
        full = len(gzip.decompress(data))
        for at in range(len(data) // 2, len(data) - 16, 101):
            bad = bytearray(data)
            bad[at] ^= 0x01
            p = subprocess.run(["gunzip", "-c"], input=bytes(bad), stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
            if p.returncode == 1 and len(p.stdout) == full:
                break
        else:
            self.fail("no flip of %s fails only the check" % name)
        path = os.path.join(OUT, out_name)
        with open(path, "wb") as f:
            f.write(bad)
        self.assertEqual(subprocess.run(["gunzip", "-t", path], stderr=subprocess.DEVNULL)
                         .returncode, 1)
        return path

    def test_refused_on_every_road(self):
        cases = [(self.flipped("pilatus6m_full.cbf.gz", "flipped.cbf.gz"),
                  [[], ["-cbf"], ["-slow_cbf"]]),
                 (self.flipped("areadetector_2d.hdf5", "flipped.hdf5.gz", compress=True), [[]]),
                 (self.flipped("timepix_512.img", "flipped.img.gz", compress=True), [[]])]
        for path, roads in cases:
            for road in roads:
                for out in ("flipped.tif", "flipped.img"):
                    target = os.path.join(OUT, out)
                    if os.path.exists(target):
                        os.remove(target)
                    with self.subTest(path=path, road=road, out=out):
                        rc, _, err, secs = run_limited(["-sa"] + road + [path, target])
                        self.assertRefused(rc, err, secs, path)
                        self.assertIn("is damaged: its decompressor failed (exit status 1)", err)
                        self.assertFalse(os.path.exists(target))

    def test_sound_and_warned_streams_convert(self):
        # gzip's own warning (exit 2: trailing garbage after a whole stream) keeps the image.
        with open(os.path.join(SHARED_DATA, "timepix_512.img"), "rb") as f:
            raw = f.read()
        trailing = os.path.join(OUT, "trailing.img.gz")
        with open(trailing, "wb") as f:
            f.write(gzip.compress(raw, mtime=0) + b"not gzip data\n")
        self.assertEqual(subprocess.run(["gunzip", "-t", trailing], stderr=subprocess.DEVNULL)
                         .returncode, 2)
        want = np.frombuffer(raw[512:512 + 2 * 512 * 512], "<u2").reshape(512, 512)
        for path in (os.path.join(SHARED_DATA, "pilatus6m_full.cbf.gz"), trailing):
            out = os.path.join(OUT, "sound.tif")
            rc, _, err, _ = run_limited(["-sa", "-tiff32", path, out])
            with self.subTest(path=path):
                self.assertEqual(rc, 0, err[-2000:])
                if path == trailing:
                    np.testing.assert_array_equal(tifffile.imread(out), want)


class Mar345OverflowsCutShort(HostileInputCase):
    """A mar345 image whose overflow records end early is incomplete: a batch conversion
    fails with a message and writes nothing."""

    def test_conversion_refused(self):
        from fabio.mar345image import mar345image
        values = np.arange(64 * 64, dtype=np.int32).reshape(64, 64) % 30000
        values[3, 5] = 70000
        values[40, 1] = 123456
        values[63, 63] = 99999
        whole = os.path.join(OUT, "ovf_whole.mar2300")
        mar345image(data=values, header={}).write(whole)
        with open(whole, "rb") as f:
            data = f.read()
        cut = os.path.join(OUT, "ovf_cut.mar2300")
        with open(cut, "wb") as f:
            f.write(data[:4096 + 12])  # the first record and half of the second
        for path, expect in ((whole, 0), (cut, 255)):
            out = os.path.join(OUT, "ovf.tif")
            if os.path.exists(out):
                os.remove(out)
            rc, _, err, secs = run_limited(["-sa", "-tiff32", path, out])
            with self.subTest(path=path):
                if expect:
                    self.assertRefused(rc, err, secs, path)
                    self.assertIn("overflow", err)
                    self.assertFalse(os.path.exists(out))
                else:
                    self.assertEqual(rc, 0, err[-2000:])
                    self.assertTrue((tifffile.imread(out) == values).all())


def same_length(data, old, new):
    """data with the one occurrence of old replaced by new, padded to the same length."""
    assert data.count(old) == 1, old
    return data.replace(old, new.ljust(len(old)))


@needs_shared_data
class DamagedCbfAxisTable(HostileInputCase):
    """CBFlib is asked to build a detector only from a sound axis table; otherwise the beam
    centre falls back to the header, with a warning, and the image still converts."""

    ROW = b"ELEMENT_X  translation detector ELEMENT_Y 1 0 0"
    CASES = [
        ("intact", None, None),
        ("undefined", b"DET_Y      translation detector DET_Z ",
         b"DET_Y      translation detector DET_Q "),
        ("cycle", b"DET_Z      translation detector .    ",
         b"DET_Z      translation detector DET_X"),
        ("zero_vector", ROW, b"ELEMENT_X  translation detector ELEMENT_Y 0 0 0"),
        ("not_a_number", ROW, b"ELEMENT_X  translation detector ELEMENT_Y nan 0"),
    ]

    def test_full_cbf_road(self):
        with gzip.open(os.path.join(SHARED_DATA, "pilatus6m_full.cbf.gz")) as f:
            # Another header convention sends the geometry through the CIF categories.
            base = same_length(f.read(), b'"PILATUS_1.2"', b'"GENERIC_1.2"')
        for name, old, new in self.CASES:
            with self.subTest(name):
                path = os.path.join(OUT, "axes_%s.cbf" % name)
                with open(path, "wb") as f:
                    f.write(base if old is None else same_length(base, old, new))
                out = os.path.join(OUT, "axes_%s.tif" % name)
                rc, _, err, secs = run_limited(["-sa", "-cbf", path, out])
                os.remove(path)
                self.assertEqual(rc, 0, err[-2000:])
                self.assertLess(secs, 20)
                self.assertTrue(os.path.exists(out))
                self.assertEqual("axis table unusable" in err, old is not None, err[-2000:])

    def test_empty_detector_category_no_signal(self):
        # One byte in the detector category's row empties it for CBFlib.
        path = damaged("fit2d_uncompressed.cbf", "fit2d_581.cbf", at=581, value=0x80)
        out = os.path.join(OUT, "fit2d_581.tif")
        rc, _, err, secs = run_limited(["-sa", path, out])
        self.assertEqual(rc, 0, err[-2000:])
        self.assertTrue(os.path.exists(out))


def smv_packed(values):
    """An SMV file holding values (unsigned 16-bit) as a CCP4 packed payload (fabio's packer)."""
    import fabio.ext.mar345_IO as mar345_io
    h, w = values.shape
    text = ("{\nHEADER_BYTES=  512;\nDIM=2;\nSIZE1=%d;\nSIZE2=%d;\nTYPE=unsigned_short;\n"
            "DATA_FORMAT=PCK;\n}\f\n" % (w, h)).encode().ljust(512, b" ")
    return text + mar345_io.compress_pck(values.astype(np.int32))


@needs_shared_data
class IncompleteImagesFailBatchRuns(HostileInputCase):
    """A reader that knows it read only part of the image (or not the image) fails a batch
    conversion: message, exit 255, nothing written."""

    def files(self):
        """(label, path) of every incomplete file, made from the real ones."""
        sfrm = os.path.getsize(os.path.join(SHARED_DATA, "bruker_photon2_lab6.sfrm"))
        yield "bruker_half", damaged("bruker_photon2_lab6.sfrm", "half.sfrm", keep=sfrm // 2)
        yield "bruker_tables", damaged("bruker_photon2_lab6.sfrm", "tables.sfrm", cut=100)
        with gzip.open(os.path.join(SHARED_DATA, "pilatus6m_full.cbf.gz")) as f:
            cbf = f.read()
        size = re.search(rb"X-Binary-Size: (\d+)", cbf).group(1)
        small = str(int(size) // 2).encode().rjust(len(size))
        yield "minicbf_binary_size", self.write("small_size.cbf",
                                                cbf.replace(b"X-Binary-Size: " + size,
                                                            b"X-Binary-Size: " + small, 1))
        dim2 = b"X-Binary-Size-Second-Dimension: 2527\r\n"
        yield "cbf_sections", self.write("sections.cbf", cbf.replace(
            dim2, dim2 + b"X-Binary-Size-Third-Dimension: 8\r\n", 1))
        master = os.path.join(OUT, "alone")
        os.makedirs(master, exist_ok=True)
        shutil.copy(os.path.join(SHARED_DATA, "test_master.h5"), master)
        yield "master_without_data", os.path.join(master, "test_master.h5")
        with open(os.path.join(SHARED_DATA, "timepix_512.img"), "rb") as f:
            raw = f.read()
        values = np.frombuffer(raw[512:512 + 2 * 512 * 512], "<u2").reshape(512, 512)
        packed = smv_packed(values)
        self.write("packed_whole.img", packed)
        yield "smv_packed_cut", self.write("packed_cut.img", packed[:512 + (len(packed) - 512) // 2])

    def write(self, name, data):
        path = os.path.join(OUT, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_conversion_refused(self):
        for label, path in self.files():
            for out in ("incomplete.tif", "incomplete.img"):
                with self.subTest(label, out=out):
                    target = os.path.join(OUT, out)
                    if os.path.exists(target):
                        os.remove(target)
                    rc, _, err, secs = run_limited(["-sa", path, target])
                    self.assertRefused(rc, err, secs, label)
                    self.assertFalse(os.path.exists(target), label)

    def test_whole_packed_smv_converts(self):
        # The packed fixture itself is sound: only the cut copy is refused.
        with open(os.path.join(SHARED_DATA, "timepix_512.img"), "rb") as f:
            raw = f.read()
        values = np.frombuffer(raw[512:512 + 2 * 512 * 512], "<u2").reshape(512, 512)
        path = self.write("packed_ok.img", smv_packed(values))
        out = os.path.join(OUT, "packed_ok.tif")
        rc, _, err, _ = run_limited(["-sa", "-tiff32", path, out])
        self.assertEqual(rc, 0, err[-2000:])
        self.assertTrue((tifffile.imread(out) == values).all())


@needs_shared_data
class FailedWritesLeaveNothing(unittest.TestCase):
    """An output is moved into place only when complete: a write that fails (here a file size
    limit standing in for a full disk) leaves no file, so the next run starts afresh."""

    def run_capped(self, args, cap):
        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # writes fail with EFBIG instead
            if cap:
                resource.setrlimit(resource.RLIMIT_FSIZE, (cap, cap))
        p = subprocess.run([RYZO] + args, cwd=OUT, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                           preexec_fn=limit)
        return p.returncode, p.stderr.decode(errors="replace")

    def test_output_appears_only_when_complete(self):
        src = os.path.join(SHARED_DATA, "timepix_512.img")
        for name in ("full_disk.img", "full_disk.tif", "full_disk.jpg"):
            with self.subTest(name):
                out = os.path.join(OUT, name)
                if os.path.exists(out):
                    os.remove(out)
                rc, err = self.run_capped(["-sa", src, out], 4096)
                self.assertEqual(rc, 255, err[-2000:])
                self.assertEqual([f for f in os.listdir(OUT) if name in f], [])
                rc, err = self.run_capped(["-sa", src, out], 0)
                self.assertEqual(rc, 0, err[-2000:])
                self.assertGreater(os.path.getsize(out), 4096)
        # The SMV output, now complete, is never replaced.
        before = os.stat(os.path.join(OUT, "full_disk.img"))
        rc, err = self.run_capped(["-sa", src, os.path.join(OUT, "full_disk.img")], 0)
        self.assertEqual(rc, 0)
        self.assertIn("will not overwrite", err)
        self.assertEqual(os.stat(os.path.join(OUT, "full_disk.img")).st_mtime_ns,
                         before.st_mtime_ns)


@needs_shared_data
class SmallInputsBoundedMemory(HostileInputCase):
    """A compressed file is held in memory only as far as its header says the image needs."""

    def test_cbf_inflating_to_zeros(self):
        with gzip.open(os.path.join(SHARED_DATA, "pilatus6m_full.cbf.gz")) as f:
            cbf = f.read()
        path = os.path.join(OUT, "zeros.cbf.gz")
        with gzip.open(path, "wb", compresslevel=1) as f:
            f.write(cbf)
            f.write(bytes(200 << 20))  # 200 MB of zeros after the image
        rc, _, err, secs = run_limited(["-sa", "-cbf", path, os.path.join(OUT, "zeros.tif")],
                                       mem_mb=768)
        self.assertRefused(rc, err, secs, "zeros.cbf.gz")
        self.assertIn("outside the binary sections its headers state; not read", err)
        # The file as written converts within the same limit.
        rc, _, err, _ = run_limited(["-sa", "-cbf", os.path.join(SHARED_DATA, "pilatus6m_full.cbf.gz"),
                                     os.path.join(OUT, "whole.tif")], mem_mb=768)
        self.assertEqual(rc, 0, err[-2000:])


class OneLineRefusals(HostileInputCase):
    """Damaged files the library or a decompressor finds at fault, and files that hold no
    image, written here: each is refused with status 255 in one line of the program's own that
    names the file and says what is wrong, without the HDF5 library's error stack, and is not
    called of an unknown type."""

    @classmethod
    def setUpClass(cls):
        import h5py
        import hdf5plugin
        cls.dir = d = os.path.join(OUT, "one_line")
        os.makedirs(d, exist_ok=True)
        frames = (np.arange(10 * 64 * 64) % 1000).astype(np.uint16).reshape(10, 64, 64)
        # The newest file format (superblock 3), cut to half.
        with h5py.File(os.path.join(d, "latest.h5"), "w", libver="latest") as f:
            f.create_dataset("entry/data/data", data=frames, chunks=(1, 64, 64))
        cls.cut_copy("latest.h5", "latest_half.h5")
        # The first chunk's first 8 bytes (the stated decoded size) overwritten.
        for name, filt in (("bslz4.h5", hdf5plugin.Bitshuffle(cname="lz4")),
                           ("lz4.h5", hdf5plugin.LZ4())):
            with h5py.File(os.path.join(d, name), "w") as f:
                at = f.create_dataset("entry/data/data", data=frames, chunks=(1, 64, 64),
                                      **filt).id.get_chunk_info(0).byte_offset
            with open(os.path.join(d, name), "rb") as f:
                data = bytearray(f.read())
            data[at:at + 8] = b"\xff" * 8
            with open(os.path.join(d, "bad_" + name), "wb") as f:
                f.write(data)
            with h5py.File(os.path.join(d, "bad_" + name), "r") as f:
                try:
                    f["entry/data/data"][0]
                    raise AssertionError("h5py reads bad_" + name)
                except OSError:
                    pass
        # NeXus masters whose data file (behind an external link) is cut to half, or gone.
        for tag in ("cut", "gone"):
            data = os.path.join(d, "data_%s_000001.h5" % tag)
            with h5py.File(data, "w") as f:
                f.create_dataset("entry/data/data", data=frames, chunks=(1, 64, 64),
                                 **hdf5plugin.Bitshuffle(cname="lz4"))
            with h5py.File(os.path.join(d, "series_%s_master.h5" % tag), "w") as f:
                f["entry/data/data_000001"] = h5py.ExternalLink(os.path.basename(data),
                                                                "/entry/data/data")
        cls.cut_copy("data_cut_000001.h5", "data_cut_000001.h5")
        os.unlink(os.path.join(d, "data_gone_000001.h5"))
        # The image at its usual path an external link to a file that is not there.
        with h5py.File(os.path.join(d, "link_gone.h5"), "w") as f:
            f["entry/data/data"] = h5py.ExternalLink("gone_000001.h5", "/entry/data/data")
        # Groups and a one-dimensional data set: no image.
        with h5py.File(os.path.join(d, "no_image.h5"), "w") as f:
            f.create_group("Experiments/sample/metadata")
            f["Experiments/sample/axis"] = np.linspace(0, 1, 20)
        # An SMV image compressed by lz4 and bzip2 (blocks larger than the file: nothing comes
        # out of a cut one), each cut to half.
        image = np.tile(np.arange(512, dtype=np.uint16) * 37, (512, 1))
        smv_path = os.path.join(d, "image.img")
        smv(smv_path, image)
        for z, command in ((".lz4", ["lz4", "-q", "-f", "-c"]), (".bz2", ["bzip2", "-c"])):
            with open(smv_path + z, "wb") as out:
                subprocess.run(command + [smv_path], stdout=out, check=True)
            cls.cut_copy("image.img" + z, "cut.img" + z)

    @classmethod
    def cut_copy(cls, name, cut_name):
        with open(os.path.join(cls.dir, name), "rb") as f:
            data = f.read()
        with open(os.path.join(cls.dir, cut_name), "wb") as f:
            f.write(data[:len(data) // 2])

    def test_refused_in_one_line(self):
        d = self.dir
        # (file read, file the line names (None: the file read), how the line begins)
        cases = [("latest_half.h5", None, "Ryzo: damaged HDF5 file: %s: truncated file"),
                 ("bad_bslz4.h5", None,
                  "Ryzo: damaged HDF5 file: %s: data set /entry/data/data: "),
                 ("bad_lz4.h5", None, "Ryzo: damaged HDF5 file: %s: data set /entry/data/data: "
                                      "LZ4 chunk decodes to"),
                 ("series_cut_master.h5", "data_cut_000001.h5", "Ryzo: damaged HDF5 file: %s: "),
                 ("series_gone_master.h5", None,
                  "Ryzo: the image /entry/data/data_000001 of %s can not be opened: its data "
                  "file is missing or unreadable."),
                 ("link_gone.h5", None,
                  "Ryzo: the image /entry/data/data of %s can not be opened: its data file is "
                  "missing or unreadable."),
                 ("no_image.h5", None, "Ryzo: HDF5 file %s holds no image; not read"),
                 ("cut.img.lz4", None, "ryzo: %s is damaged: its decompressor failed"),
                 ("cut.img.bz2", None, "ryzo: %s is damaged: its decompressor failed")]
        out = os.path.join(d, "out.tif")
        for name, named, line in cases:
            path = os.path.join(d, name)
            named = os.path.join(d, named or name)
            for args in (["-sa", "-printheader", path], ["-sa", "-tiff32", path, out]):
                with self.subTest(name, mode=args[1]):
                    rc, _, err, secs = run_limited(args, cwd=d)
                    self.assertRefused(rc, err, secs, name)
                    self.assertNotIn("HDF5-DIAG", err)
                    self.assertNotIn("Unknown File type", err)
                    said = [x for x in err.splitlines() if x.lower().startswith("ryzo: ")
                            and named in x and x != "ryzo: error loading %s" % path]
                    self.assertEqual(len(said), 1, err)
                    self.assertTrue(said[0].startswith(line % named), err)
                    self.assertFalse(os.path.exists(out))


class UndefinedBehaviour(unittest.TestCase):
    """Inputs at the edges of the value range and of the supported shapes (the sanitizer
    build turns any overflow into a failure)."""

    def test_constant_image_at_the_ends_of_the_range(self):
        for value in (2147483647, -2147483648):
            with self.subTest(value=value):
                path = os.path.join(OUT, "const_%d.raw" % (value & 0xFFFFFFFF))
                np.full((8, 8), value, "<i4").tofile(path)
                out = os.path.join(OUT, "const.tif")
                rc, _, err, _ = run_limited(["-sa", "-int", "-nx", "8", "-ny", "8", path, out])
                self.assertEqual(rc, 0, err[-2000:])

    def test_numpy_four_dimensions_first_slice(self):
        a = np.arange(2 * 3 * 5 * 7, dtype="<i4").reshape(2, 3, 5, 7)
        path = os.path.join(OUT, "four.npy")
        np.save(path, a)
        out = os.path.join(OUT, "four.tif")
        rc, _, err, _ = run_limited(["-sa", "-tiff32", path, out])
        self.assertEqual(rc, 0, err[-2000:])
        self.assertIn("Numpy data is 4D (2 x 3 x 5 x 7)", err)
        self.assertTrue((tifffile.imread(out) == a[0, 0]).all())


if __name__ == "__main__":
    unittest.main()
