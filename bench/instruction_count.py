"""The instructions one command executes, counted by valgrind's callgrind (a count, so the figure
does not move with the machine's load); for the scripts that compare builds."""
import os
import re
import subprocess


def instructions(command, folder):
    """Runs command (a list) in folder under callgrind; its instruction count. A command that
    fails ends the script with its error output."""
    out = os.path.join(folder, "callgrind.out")
    p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + command,
                       capture_output=True, cwd=folder)
    if p.returncode != 0:
        raise SystemExit("%s failed:\n%s" % (command, p.stderr.decode(errors="replace")[-2000:]))
    with open(out) as f:
        total = int(re.search(r"^summary: (\d+)", f.read(), re.M).group(1))
    os.remove(out)
    return total
