#!/usr/bin/env python3
"""Wall time from launching zanto to a line of its output, read as it comes (the process's
whole start, window and driver included).  startup_clock.py PATTERN ZANTO ARGS..."""
import subprocess, sys, time

pattern, cmd = sys.argv[1], sys.argv[2:]
t0 = time.monotonic()
p = subprocess.Popen(["stdbuf", "-oL"] + cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
seen = None
for line in p.stdout:
    if seen is None and pattern in line:
        seen = (time.monotonic() - t0) * 1000
p.wait()
print(f"{seen:.0f}" if seen is not None else "none")
