#!/usr/bin/env python3
"""Wall time, CPU time and peak memory of `zemlo-cli convert` against the ffmpeg program at the
same settings, in pairs whose order alternates from round to round; prints the medians of each
side and the median of the pair-by-pair ratios (zemlo / ffmpeg).

Single files: every preset of --presets on every clip of --clips. Batches: --batch copies of the
720p clip with --batch-preset, zemlo two at once (`--threads 2`) against ffmpeg run file after
file, and zemlo one at a time against zemlo two at once.

The machine's load shows in every figure: the script prints `uptime` before and after; compare
only figures taken under the same conditions.

usage: bench/pipeline_vs_ffmpeg.py [--cli PATH] [--rounds N] [--seconds S]
                                   [--presets 1100,1102,2504,100,200] [--clips 720p,1080p]
                                   [--batch 6] [--batch-preset 1100] [--skip-single] [--skip-batch]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# ffmpeg arguments equal to each preset's own parameters (see `zemlo-cli convert --dry-run`).
FFMPEG_ARGS = {
    1100: ("mp4", "-c:v mpeg4 -s 320x240 -r 25 -b:v 528k -c:a libmp3lame -ac 2 -ar 44100 -b:a 128k"),
    1102: ("mp4", "-c:v libx264 -r 25 -b:v 1200k -c:a libmp3lame -ac 2 -ar 44100 -b:a 128k"),
    100: ("avi", "-c:v mpeg4 -vtag XVID -r 25 -b:v 816k -c:a libmp3lame -ac 2 -ar 44100 -b:a 128k"),
    2504: ("mpg", "-target pal-dvd"),
    200: ("mp3", "-vn -c:a libmp3lame -ac 2 -ar 48000 -b:a 128k"),
    # The high-efficiency presets at their default "画质优先 中", with the encoder settings the
    # conversion adds (one file at a time: no thread limits).
    3500: ("mp4", "-c:v libx265 -crf 26 -x265-params log-level=error -tag:v hvc1 -c:a aac -ac 2 -ar 48000 -b:a 128k"),
    3501: ("mkv", "-c:v libx265 -crf 26 -x265-params log-level=error -c:a libopus -ac 2 -ar 48000 -b:a 128k"),
    3502: ("webm", "-c:v libvpx-vp9 -crf 33 -b:v 0 -deadline good -cpu-used 4 -row-mt 1 "
                   "-c:a libopus -ac 2 -ar 48000 -b:a 128k"),
    3503: ("mkv", "-c:v libsvtav1 -crf 35 -c:a libopus -ac 2 -ar 48000 -b:a 128k"),
    3504: ("mp4", "-c:v libx264 -crf 23 -c:a aac -ac 2 -ar 48000 -b:a 128k"),
    3505: ("opus", "-vn -c:a libopus -ac 2 -ar 48000 -b:a 96k"),
}
CLIPS = {"720p": "1280x720", "1080p": "1920x1080"}


def run(cmd):
    """Runs cmd; returns (wall s, cpu s, peak RSS MiB)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(cmd)}\n{err}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def run_serial(cmds):
    """Runs the commands one after the other: summed wall and CPU, the largest peak."""
    figures = [run(c) for c in cmds]
    return (sum(f[0] for f in figures), sum(f[1] for f in figures), max(f[2] for f in figures))


def make_clip(folder, size, seconds, name, freq=440):
    clip = os.path.join(folder, name)
    subprocess.run(
        ["ffmpeg", "-y", "-hide_banner", "-loglevel", "error",
         "-f", "lavfi", "-i", f"testsrc2=size={size}:rate=25:duration={seconds}",
         "-f", "lavfi", "-i", f"sine=frequency={freq}:sample_rate=44100:duration={seconds}",
         "-ac", "2", "-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p",
         "-c:a", "aac", "-shortest", clip], check=True)
    return clip


def ffmpeg_cmd(clip, code, out_dir):
    ext, args = FFMPEG_ARGS[code]
    name = os.path.splitext(os.path.basename(clip))[0] + "." + ext
    return ["ffmpeg", "-y", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", clip, *args.split(),
            os.path.join(out_dir, name)]


def zemlo_cmd(cli, clips, code, out_dir, threads=1):
    return [cli, "convert", "--preset", str(code), "--overwrite", "--threads", str(threads), "--output-dir",
            out_dir, *clips]


def paired(a_cmd, b_cmd, rounds, runner=run):
    """Runs A and B in turn, the order alternating; returns the figures of both sides."""
    a, b = [], []
    for round_no in range(rounds):
        order = [(a, a_cmd), (b, b_cmd)] if round_no % 2 == 0 else [(b, b_cmd), (a, a_cmd)]
        for target, cmd in order:
            target.append(runner(cmd))
    return a, b


def summary(label, a, b):
    ma = [statistics.median(v) for v in zip(*a)]
    mb = [statistics.median(v) for v in zip(*b)]
    ratios = [statistics.median(x[i] / y[i] for x, y in zip(a, b)) for i in range(3)]
    print(f"{label:<28} {ma[0]:7.2f}s {mb[0]:7.2f}s  wall {ratios[0]:.3f}  cpu {ratios[1]:.3f}  "
          f"memory {ratios[2]:.3f} ({ma[2]:.0f}/{mb[2]:.0f} MiB)", flush=True)


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.environ.get("ZEMLO_CLI", os.path.join(here, "..", "build", "zemlo-cli")))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=12)
    parser.add_argument("--presets", default="1100,1102,2504,100,200")
    parser.add_argument("--clips", default="720p,1080p")
    parser.add_argument("--batch", type=int, default=6)
    parser.add_argument("--batch-preset", type=int, default=1100)
    parser.add_argument("--skip-single", action="store_true")
    parser.add_argument("--skip-batch", action="store_true")
    args = parser.parse_args()
    presets = [int(p) for p in args.presets.split(",")]

    work = tempfile.mkdtemp(prefix="zemlo-bench-")
    try:
        out_z = os.path.join(work, "z")
        out_f = os.path.join(work, "f")
        os.makedirs(out_z)
        os.makedirs(out_f)
        clips = {name: make_clip(work, CLIPS[name], args.seconds, f"clip{name}.mp4")
                 for name in args.clips.split(",")}
        print(f"load before: {uptime()}")
        print(f"clips: testsrc2 25 fps H.264 + AAC stereo 44.1 kHz, {args.seconds} s; {args.rounds} paired "
              f"rounds, order alternating; medians (zemlo, ffmpeg) and median ratios zemlo/ffmpeg")
        if not args.skip_single:
            for name, clip in clips.items():
                for code in presets:
                    a, b = paired(zemlo_cmd(args.cli, [clip], code, out_z), ffmpeg_cmd(clip, code, out_f),
                                  args.rounds)
                    summary(f"{name} preset {code}", a, b)
        if not args.skip_batch:
            base = clips.get("720p") or next(iter(clips.values()))
            batch = []
            for i in range(args.batch):
                copy = os.path.join(work, f"batch{i}.mp4")
                shutil.copyfile(base, copy)
                batch.append(copy)
            code = args.batch_preset
            z2 = zemlo_cmd(args.cli, batch, code, out_z, threads=2)
            z1 = zemlo_cmd(args.cli, batch, code, out_z, threads=1)
            serial_ff = [ffmpeg_cmd(c, code, out_f) for c in batch]

            def runner(cmd):
                return run_serial(cmd) if isinstance(cmd[0], list) else run(cmd)

            a, b = paired(z2, serial_ff, args.rounds, runner)
            summary(f"{args.batch} files {code}, 2 at once vs ffmpeg one by one", a, b)
            a, b = paired(z1, serial_ff, args.rounds, runner)
            summary(f"{args.batch} files {code}, 1 at once vs ffmpeg one by one", a, b)
            a, b = paired(z2, z1, args.rounds)
            summary(f"{args.batch} files {code}, zemlo 2 at once vs 1 at once", a, b)
        print(f"load after: {uptime()}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
