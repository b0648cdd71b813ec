#!/usr/bin/python3
"""Byte-identity of batch outputs between two builds: every conversion below runs through the
OLD and the NEW `ryzo` (each with its own format modules beside it), and the pictures, exit
statuses and standard output must be the same. Run it before and after any speed work on the
batch road.

Inputs: the real detector files in the shared data folder (the Pilatus 6M frame gzipped and
gunzipped), and fixtures written here by independent code (a tiny mini-CBF, 4096 x 4096 and
512 x 512 SMV frames). Outputs: JPEG, palette TIFF, 32-bit TIFF and SMV, plain and with the
options that change the value mapping (contrast, scale, offset, crop, reduction).

Usage: outputs_identical.py OLD_RYZO NEW_RYZO [SHARED_DATA_DIR]
"""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PY = "/usr/bin/python3"


def fixtures(tmp, shared):
    import numpy as np
    from fabio.adscimage import AdscImage
    from fabio.cbfimage import CbfImage
    files = []
    tiny = (np.arange(256).reshape(16, 16) % 50).astype(np.int32)
    path = os.path.join(tmp, "tiny16x16.cbf")
    CbfImage(data=tiny, header={"_array_data.header_convention": "PILATUS_1.2"}).write(path)
    files.append(path)
    path = os.path.join(tmp, "tiny16x16.img")
    AdscImage(data=tiny.astype(np.uint16)).write(path)
    files.append(path)
    for n in (512, 4096):
        path = os.path.join(tmp, f"smv{n}.img")
        subprocess.run([PY, os.path.join(HERE, "..", "scripts", "make_demo_frame.py"), path,
                        str(n)], check=True, stdout=subprocess.DEVNULL)
        files.append(path)
    if os.path.isdir(shared):
        for name in sorted(os.listdir(shared)):
            if name.startswith(".") or name.endswith((".md", "test_data_000001.h5")):
                continue
            files.append(os.path.join(shared, name))
            if name == "pilatus6m_full.cbf.gz":
                path = os.path.join(tmp, "pilatus6m.cbf")
                with gzip.open(os.path.join(shared, name)) as f, open(path, "wb") as out:
                    shutil.copyfileobj(f, out)
                files.append(path)
    return files


OPTION_SETS = [[], ["-contrast", "2"], ["-iscale", "3"], ["-offset", "20"],
               ["-sa_crop", "300x200+10+20"], ["-jpeg_scale", "50"]]


def run(ryzo, args, out):
    if os.path.exists(out):
        os.remove(out)
    res = subprocess.run([ryzo] + args, capture_output=True, timeout=300)
    data = open(out, "rb").read() if os.path.exists(out) else None
    return res.returncode, res.stdout, data


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    old, new = sys.argv[1], sys.argv[2]
    shared = sys.argv[3] if len(sys.argv) > 3 else os.path.join(HERE, "..", "..", "shared", "data")
    failures = 0
    count = 0
    with tempfile.TemporaryDirectory() as tmp:
        for src in fixtures(tmp, shared):
            cbf = src.endswith((".cbf", ".cbf.gz"))
            for ext, extra in [("jpg", []), ("tif", []), ("tif", ["-tiff32"]), ("img", [])]:
                sets = OPTION_SETS if ext != "img" else [[]]
                if cbf:
                    sets = sets + [["-cbf"]]
                for opts in sets:
                    args = opts + extra + ["-sa", src]
                    results = []
                    for which, ryzo in (("old", old), ("new", new)):
                        out = os.path.join(tmp, f"{which}.{ext}")
                        results.append(run(ryzo, args + [out], out))
                    count += 1
                    if results[0] != results[1]:
                        failures += 1
                        print("DIFFERENT:", " ".join(args), "->", ext)
    print(f"{count} conversions compared, {failures} different")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
