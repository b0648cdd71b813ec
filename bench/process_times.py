"""What the benchmarks measure of one command run as its own process."""
import os
import subprocess
import time


def fresh(cmd):
    """Wall ms, CPU ms and minor page faults of one fresh process."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = (time.perf_counter() - t0) * 1000
    if status != 0:
        raise SystemExit(f"failed ({status}): {' '.join(cmd)}")
    return wall, (usage.ru_utime + usage.ru_stime) * 1000, usage.ru_minflt
