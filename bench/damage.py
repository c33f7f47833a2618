#!/usr/bin/env python3
"""Damage tracking end to end: the demo in the headless compositor with the software device,
drawn with damage (TESSARY_DAMAGE=tracked) and, as the "before", whole every frame
(TESSARY_DAMAGE=full), one after the other in the same run.

Cases: the settled page (the caret blinks, the frame monitor counts) at 144 and 240 Hz, and the
switches shuffling at 144 Hz. For each: frames per second (the program's commits, timed as the
compositor's trace reports them), the program's CPU time per frame (user + system from /proc)
and the median share of the buffer each commit damages (the compositor traces it per commit).
Prints the section and writes it into docs/performance.md under "## Damage", replacing only that
section.

usage: damage.py BIN_DIR MARKDOWN [SECONDS]
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import cpu_seconds, program_pid  # noqa: E402

SETTLE_SECONDS = 1.5
NOTES = """
A frame on the settled page mostly changes nothing: the frame monitor's figures change a few
times a second and the caret blinks. Such a frame draws and copies no pixel and commits its
buffer with one unchanged pixel as damage, so that compositors that answer frame callbacks only
when they repaint (sway) keep them coming. With the switches shuffling, the
switches that flip animate together: the 8-pixel tiles around their moving tracks and knobs are
about a twelfth of the window, up to 64 rectangles drawn by one call through a stencil, and
llvmpipe shading them is most of such a frame's CPU (its generated code is about two thirds of
the program's samples under `perf`). The machine is shared: with a load average over 10, whole
frames run at about 16 per second instead of the 137 of a quieter machine, and the frame rates
of all cases suffer from the wait for a core, not only from their own CPU.
"""
WINDOW_PIXELS = 1200 * 720
DAMAGED = re.compile(r"^C1 wl_surface#\d+ damaged (\d+) of (\d+) pixels")


def run(bin_dir, mode, refresh, shuffle, seconds):
    with tempfile.TemporaryDirectory() as runtime:
        script = os.path.join(runtime, "script")
        with open(script, "w") as f:
            start = "click left 1140 121\n" if shuffle else ""
            f.write(f"wait-frames 5\n{start}sleep {int((seconds + SETTLE_SECONDS) * 1000) + 1000}\nclose\nexpect-exit 0\n")
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        headless = subprocess.Popen(
            [os.path.join(bin_dir, "tessary-headless"), "--socket", "bench", "--size", "1200x720",
             "--refresh", str(refresh), "--trace", "--script", script, "--run", "--",
             "env", "TESSARY_RENDERER=software", f"TESSARY_DAMAGE={mode}", os.path.join(bin_dir, "components")],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        pid = None
        started = None
        commits, damaged = [], []
        cpu_start = cpu_end = None
        for line in headless.stdout:
            now = time.monotonic()
            if started is None:
                started = now
            match = DAMAGED.match(line)
            if match and int(match.group(2)) == WINDOW_PIXELS:
                if pid is None:
                    pid = program_pid(headless.pid)
                if now - started < SETTLE_SECONDS:
                    continue
                if cpu_start is None:
                    cpu_start = cpu_seconds(pid)
                    measure_start = now
                    continue
                commits.append(now)
                damaged.append(int(match.group(1)) / WINDOW_PIXELS)
                try:
                    cpu_end = cpu_seconds(pid)
                except OSError:
                    pass
                if now - measure_start >= seconds:
                    break
        for _ in headless.stdout:
            pass
        headless.wait()
    frames = len(commits)
    elapsed = commits[-1] - measure_start if frames else 0
    return {
        "fps": frames / elapsed if elapsed else 0,
        "cpu_ms": (cpu_end - cpu_start) * 1000 / frames if frames and cpu_end is not None else 0,
        "damage": statistics.median(damaged) if damaged else 0,
        "damage_mean": statistics.mean(damaged) if damaged else 0,
    }


def cell(result):
    return (f"{result['fps']:.1f}; {result['cpu_ms']:.2f} ms; "
            f"{result['damage'] * 100:.2f} % (mean {result['damage_mean'] * 100:.2f} %)")


def section(bin_dir, seconds):
    load = open("/proc/loadavg").read().split()[:3]
    cases = [("settled page, 144 Hz", 144, False, "≥ 143 fps, < 2 ms CPU, median damage < 5 %"),
             ("settled page, 240 Hz", 240, False, "≥ 238 fps, < 2 ms CPU"),
             ("switches shuffling, 144 Hz", 144, True, "keeps up with 144 Hz")]
    lines = ["## Damage", "",
             "Frames draw only the tiles whose instances changed since the buffer was last drawn (see",
             "`tessary/render/damage.h`). Measured by `bench/damage.py` (part of `scripts/bench`): the demo in",
             "`tessary-headless --size 1200x720 --refresh HZ`, software device, after 1.5 s of settling, "
             f"{seconds:g} s per case;",
             "before is `TESSARY_DAMAGE=full` (every frame whole), after is the default, in the same run. Load",
             f"average at the start {' '.join(load)}; 2 shared cores. Each cell: frames per second; the program's",
             "CPU per frame; the median share of the buffer a commit damages.", "",
             "| case | before (whole frames) | after (damage) | target |", "|---|---|---|---|"]
    for label, refresh, shuffle, target in cases:
        before = run(bin_dir, "full", refresh, shuffle, seconds)
        after = run(bin_dir, "tracked", refresh, shuffle, seconds)
        lines.append(f"| {label} | {cell(before)} | {cell(after)} | {target} |")
    return "\n".join(lines) + "\n" + NOTES


def replace_section(path, text):
    old = open(path).read() if os.path.exists(path) else ""
    start = old.find("\n## Damage\n")
    if start < 0:
        new = old.rstrip("\n") + "\n\n" + text
    else:
        end = old.find("\n## ", start + 1)
        rest = old[end:] if end >= 0 else ""
        new = old[:start + 1] + text + rest
    with open(path, "w") as f:
        f.write(new)


def main():
    bin_dir, markdown = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 5
    text = section(bin_dir, seconds)
    print(text)
    replace_section(markdown, text)


if __name__ == "__main__":
    main()
