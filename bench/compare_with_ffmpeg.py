#!/usr/bin/env python3
"""Converts the same clip with `zemlo-cli convert` and with the ffmpeg program at the same settings,
alternating the two, and prints wall-time, CPU-time and peak-memory ratios (zemlo / ffmpeg).
Then converts two files one after the other against `--threads 2`.

usage: bench/compare_with_ffmpeg.py [--cli PATH] [--rounds N] [--seconds S] [--presets 1100,...]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# ffmpeg arguments equivalent to each preset's own parameters.
FFMPEG_ARGS = {
    1100: ("mp4", "-c:v mpeg4 -s 320x240 -r 25 -b:v 528k -c:a libmp3lame -ac 2 -ar 44100 -b:a 128k"),
    1102: ("mp4", "-c:v libx264 -r 25 -b:v 1200k -c:a libmp3lame -ac 2 -ar 44100 -b:a 128k"),
    2701: ("mp4", "-c:v libx264 -s 1280x720 -r 25 -b:v 1600k -c:a libmp3lame -ac 2 -ar 48000 -b:a 256k"),
    100: ("avi", "-c:v mpeg4 -vtag XVID -r 25 -b:v 816k -c:a libmp3lame -ac 2 -ar 44100 -b:a 128k"),
    2504: ("mpg", "-target pal-dvd"),
    200: ("mp3", "-vn -c:a libmp3lame -ac 2 -ar 48000 -b:a 128k"),
}


def run(cmd):
    """Runs cmd; returns (wall s, cpu s, peak RSS MiB)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"failed ({proc.returncode}): {' '.join(cmd)}\n{err}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def make_clip(folder, seconds, name="source.mp4", freq=440):
    clip = os.path.join(folder, name)
    subprocess.run(
        ["ffmpeg", "-y", "-hide_banner", "-loglevel", "error",
         "-f", "lavfi", "-i", f"testsrc2=size=640x480:rate=25:duration={seconds}",
         "-f", "lavfi", "-i", f"sine=frequency={freq}:sample_rate=44100:duration={seconds}",
         "-ac", "2", "-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p",
         "-c:a", "aac", "-shortest", clip], check=True)
    return clip


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.environ.get("ZEMLO_CLI", os.path.join(here, "..", "build", "zemlo-cli")))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--presets", default="1100,1102,2701,100,2504,200")
    args = parser.parse_args()
    presets = [int(p) for p in args.presets.split(",")]

    work = tempfile.mkdtemp(prefix="zemlo-bench-")
    try:
        clip = make_clip(work, args.seconds)
        out_z = os.path.join(work, "z")
        out_f = os.path.join(work, "f")
        os.makedirs(out_z)
        os.makedirs(out_f)
        samples = {p: {"z": [], "f": []} for p in presets}
        for round_no in range(args.rounds):
            for code in presets:
                ext, ff = FFMPEG_ARGS[code]
                zemlo = [args.cli, "convert", "--preset", str(code), "--overwrite", "--output-dir", out_z, clip]
                ffmpeg = ["ffmpeg", "-y", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", clip,
                          *ff.split(), os.path.join(out_f, "source." + ext)]
                order = [("z", zemlo), ("f", ffmpeg)] if round_no % 2 == 0 else [("f", ffmpeg), ("z", zemlo)]
                for key, cmd in order:
                    samples[code][key].append(run(cmd))

        print(f"clip: 640x480 25 fps H.264 + AAC stereo, {args.seconds} s; {args.rounds} rounds, medians")
        print(f"{'preset':>6} {'zemlo wall':>10} {'ffmpeg wall':>11} {'wall':>6} {'cpu':>6} {'memory':>7}")
        for code in presets:
            z = [statistics.median(v) for v in zip(*samples[code]["z"])]
            f = [statistics.median(v) for v in zip(*samples[code]["f"])]
            print(f"{code:>6} {z[0]:>9.2f}s {f[0]:>10.2f}s {z[0] / f[0]:>6.3f} {z[1] / f[1]:>6.3f} {z[2] / f[2]:>7.3f}")

        # Two files one after the other against both at once: with an encoder that uses every
        # core (1102, libx264) and with a single-threaded one (200, LAME).
        second = make_clip(work, args.seconds, "second.mp4", 660)
        for code in (1102, 200):
            serial, parallel = [], []
            for round_no in range(args.rounds):
                base = [args.cli, "convert", "--preset", str(code), "--overwrite", "--output-dir", out_z,
                        clip, second]
                runs = [(serial, base), (parallel, base[:2] + ["--threads", "2"] + base[2:])]
                for target, cmd in runs if round_no % 2 == 0 else reversed(runs):
                    target.append(run(cmd))
            s = [statistics.median(v) for v in zip(*serial)]
            p = [statistics.median(v) for v in zip(*parallel)]
            print(f"two files, preset {code}: one after the other {s[0]:.2f}s wall, --threads 2 "
                  f"{p[0]:.2f}s wall (ratio {p[0] / s[0]:.3f}); cpu {s[1]:.2f}s vs {p[1]:.2f}s; "
                  f"memory {s[2]:.0f} vs {p[2]:.0f} MiB")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
