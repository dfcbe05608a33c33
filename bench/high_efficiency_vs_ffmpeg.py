#!/usr/bin/env python3
"""The high-efficiency presets (3500-3505) through `zemlo-cli convert` side by side with the ffmpeg
program at the same settings (pipeline_vs_ffmpeg.FFMPEG_ARGS), each pair timed by `farm-bench --vs`
(A = zemlo, B = ffmpeg, in turn). Prints one table of medians: wall, CPU and peak memory of each
side and the ratios zemlo / ffmpeg (wall and CPU pair by pair as farm-bench takes them, peak from
the two medians).

usage: bench/high_efficiency_vs_ffmpeg.py [--cli PATH] [--size 1280x720] [--seconds 3] [--runs 3]
                                          [--presets 3500,3501,3502,3503,3504,3505]
The machine's load shows in every figure; the script prints `uptime` before and after.
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pipeline_vs_ffmpeg import FFMPEG_ARGS, ffmpeg_cmd, make_clip, zemlo_cmd  # noqa: E402

ROWS = ("A wall s", "B wall s", "A cpu s", "B cpu s", "A peak MiB", "B peak MiB", "A/B wall", "A/B cpu")


def medians(report):
    found = {}
    for line in report.splitlines():
        for row in ROWS:
            if line.startswith(row + " "):
                parts = line[len(row):].split()
                if len(parts) >= 3:
                    found[row] = float(parts[1])
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.environ.get("ZEMLO_CLI", os.path.join(here, "..", "build", "zemlo-cli")))
    parser.add_argument("--size", default="1280x720")
    parser.add_argument("--seconds", type=int, default=3)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--presets", default="3500,3501,3502,3503,3504,3505")
    args = parser.parse_args()

    print(subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
    work = tempfile.mkdtemp(prefix="zemlo-he-bench-")
    try:
        clip = make_clip(work, args.size, args.seconds, f"clip_{args.size}.mp4")
        zemlo_out, ffmpeg_out = os.path.join(work, "zemlo"), os.path.join(work, "ffmpeg")
        os.makedirs(zemlo_out)
        os.makedirs(ffmpeg_out)
        print(f"source: {args.size}, {args.seconds} s, 25 fps testsrc2 + 44.1 kHz sine; {args.runs} runs after 1 warm-up")
        header = ("preset", "zemlo wall", "ffmpeg wall", "wall ratio", "zemlo cpu", "ffmpeg cpu", "cpu ratio",
                  "zemlo peak MiB", "ffmpeg peak MiB", "peak ratio")
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
        for code in (int(c) for c in args.presets.split(",")):
            if code not in FFMPEG_ARGS:
                sys.exit(f"no ffmpeg settings for preset {code}")
            a = zemlo_cmd(os.path.abspath(args.cli), [clip], code, zemlo_out)
            b = ffmpeg_cmd(clip, code, ffmpeg_out)
            report = subprocess.run(["farm-bench", "-n", str(args.runs), "--warmup", "1", "--timeout", "1200",
                                     "--vs", shlex.join(b), "--", *a], capture_output=True, text=True)
            m = medians(report.stdout + report.stderr)
            if len(m) < len(ROWS):
                sys.exit(f"farm-bench gave no figures for {code}:\n{report.stdout}{report.stderr}")
            print(f"| {code} | {m['A wall s']:.2f} s | {m['B wall s']:.2f} s | {m['A/B wall']:.2f} | "
                  f"{m['A cpu s']:.2f} s | {m['B cpu s']:.2f} s | {m['A/B cpu']:.2f} | {m['A peak MiB']:.0f} | "
                  f"{m['B peak MiB']:.0f} | {m['A peak MiB'] / m['B peak MiB']:.2f} |", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())


if __name__ == "__main__":
    main()
