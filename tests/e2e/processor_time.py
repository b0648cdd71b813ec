"""Processor time of the programs a test runs. Work that runs away shows as processor time,
whatever else the machine does; a wall-clock limit cannot tell it from a run that waits for a
processor on a busy machine or runs three times slower in a sanitizer build. A program that
waits for ever uses none: that is told by a wall-clock margin no sound run reaches."""
import os
import resource

_TICKS = os.sysconf("SC_CLK_TCK")

# Seconds after which a run, or a step of one, counts as held for ever: none that ends by itself
# comes near it, however busy the machine or slow the (sanitizer) build.
HELD = 120


def process_seconds(pid):
    """Processor seconds (user and system) a running process has used so far, with those of
    the children it has waited for."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # From the state (the third field) on: utime, stime, cutime and cstime are fields 14 to 17.
    return sum(int(v) for v in fields[11:15]) / _TICKS


def children_seconds():
    """Processor seconds of the children this process has waited for so far (and of theirs
    that they waited for): the difference over one run is that run's, when no other child
    ends meanwhile."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime
