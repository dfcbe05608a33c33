#!/usr/bin/env python3
"""Converts many tiny clips in one `zemlo-cli convert` run and samples the process's address space
and resident memory while it works, to show that a long batch runs in bounded memory.

usage: bench/batch_memory.py [--cli PATH] [--files N] [--threads N] [--preset CODE]
Prints the peak figures per tenth of the batch; they should level off, not climb with the count.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time


def status_kb(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(here, "..", "build", "zemlo-cli"))
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--preset", default="200")  # MP3: cheap per file
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        clip = os.path.join(work, "tiny.wav")
        subprocess.run(["ffmpeg", "-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=8000:duration=0.2", clip], check=True)
        sources = []
        for i in range(args.files):
            path = os.path.join(work, f"s{i}.wav")
            os.link(clip, path)
            sources.append(path)
        out = os.path.join(work, "out")
        os.mkdir(out)
        started = time.time()
        proc = subprocess.Popen([args.cli, "convert", "--preset", args.preset, "--threads",
                                 str(args.threads), "--output-dir", out] + sources,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        done = 0
        peaks = {}
        os.set_blocking(proc.stdout.fileno(), False)
        while proc.poll() is None:
            chunk = proc.stdout.read() or b""
            done += chunk.count(b"\n")
            tenth = min(9, done * 10 // max(1, args.files))
            vm, rss = status_kb(proc.pid, "VmSize"), status_kb(proc.pid, "VmRSS")
            old = peaks.get(tenth, (0, 0))
            peaks[tenth] = (max(old[0], vm), max(old[1], rss))
            time.sleep(0.1)
        done += (proc.stdout.read() or b"").count(b"\n")
        print(f"{done} of {args.files} files in {time.time() - started:.0f} s, exit {proc.returncode}")
        for tenth in sorted(peaks):
            vm, rss = peaks[tenth]
            print(f"  {tenth * 10:3d}-{tenth * 10 + 10:3d}%: peak VmSize {vm / 1024:7.1f} MB, "
                  f"peak VmRSS {rss / 1024:6.1f} MB")
        return 0 if proc.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
