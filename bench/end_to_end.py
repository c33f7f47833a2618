#!/usr/bin/env python3
"""End to end: the demo program in the headless compositor with the software device.

For each refresh rate: run tessary-headless --refresh HZ with the demo as its client, let the
page settle for a few frames, then count the frames the program presents (its wl_surface.commit
requests, timestamped as the compositor's trace reports them) for a fixed time, and read the
program's CPU time (user + system, from /proc) over the same frames. Writes one JSON object to
standard output and the frame intervals, one per line, to DATA_DIR/frames-HZ.txt.

usage: end_to_end.py BIN_DIR DATA_DIR [SECONDS]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

SETTLE_FRAMES = 20


def children_of(pid):
    result = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                result += [int(p) for p in f.read().split()]
        except OSError:
            pass
    return result


def program_pid(headless_pid):
    """The demo program, started by the compositor's --run (through env)."""
    for _ in range(200):
        for pid in children_of(headless_pid):
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().strip() == "components":
                        return pid
            except OSError:
                pass
        time.sleep(0.01)
    return None


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run(bin_dir, data_dir, refresh, seconds):
    with tempfile.TemporaryDirectory() as runtime:
        script = os.path.join(runtime, "script")
        with open(script, "w") as f:
            # The pointer rests on a switch and the switches shuffle: the page animates throughout.
            f.write(f"wait-frames 5\nmotion 481 169\nclick left 1140 121\nsleep {int(seconds * 1000) + 1500}\nclose\nexpect-exit 0\n")
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        headless = subprocess.Popen(
            [os.path.join(bin_dir, "tessary-headless"), "--socket", "bench", "--size", "1200x720",
             "--refresh", str(refresh), "--trace", "--script", script, "--run", "--",
             "env", "TESSARY_RENDERER=software", os.path.join(bin_dir, "components")],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        pid = None
        commits = []
        cpu_start = cpu_end = None
        for line in headless.stdout:
            if not (line.startswith("C1 > wl_surface#") and line.rstrip().endswith(".commit()")):
                continue
            now = time.monotonic()
            if pid is None:
                pid = program_pid(headless.pid)
            commits.append(now)
            if len(commits) == SETTLE_FRAMES:
                cpu_start = cpu_seconds(pid)
            if len(commits) > SETTLE_FRAMES:
                try:
                    cpu_end = cpu_seconds(pid)
                except OSError:
                    pass
                if now - commits[SETTLE_FRAMES - 1] >= seconds:
                    break
        for _ in headless.stdout:
            pass
        status = headless.wait()
    counted = commits[SETTLE_FRAMES - 1:]
    intervals = [(b - a) * 1000 for a, b in zip(counted, counted[1:])]
    with open(os.path.join(data_dir, f"frames-{refresh}.txt"), "w") as f:
        f.write("".join(f"{ms:.4f}\n" for ms in intervals))
    frames = len(intervals)
    elapsed = counted[-1] - counted[0] if frames else 0
    return {
        "refresh": refresh,
        "status": status,
        "frames": frames,
        "fps": frames / elapsed if elapsed else 0,
        "frame_ms_median": statistics.median(intervals) if intervals else 0,
        "frame_ms_p90": statistics.quantiles(intervals, n=10)[-1] if len(intervals) > 1 else 0,
        "cpu_ms_per_frame": (cpu_end - cpu_start) * 1000 / frames if frames and cpu_end is not None else 0,
    }


def main():
    bin_dir, data_dir = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 5
    os.makedirs(data_dir, exist_ok=True)
    json.dump([run(bin_dir, data_dir, hz, seconds) for hz in (60, 144, 240)], sys.stdout, indent=1)


if __name__ == "__main__":
    main()
