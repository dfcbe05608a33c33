#!/usr/bin/env python3
"""Converts real footage with `zemlo-cli convert --preset N` and with the ffmpeg program at the
same plain settings (the preset's codec, size, rate and bit rate, nothing else), alternating the
two, and prints per preset and clip: the video bit rate delivered against the one asked, PSNR and
SSIM of each output against the source scaled the same way, PSNR of the ffmpeg program's output
made again at the size ours came out (equal size), and the wall-time ratio zemlo / ffmpeg.

The clips are the two videos of Debian's opencv-doc package (a trailer, looped to 30 s or more,
and a surveillance clip), fetched once with `apt-get download` into ~/.cache/zemlo-bench and
never committed. --clip adds other files.

usage: bench/quality_vs_ffmpeg.py [--cli PATH] [--rounds N] [--presets 1100,100,...] [--clip FILE]
"""

import argparse
import glob
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CACHE = os.path.expanduser(os.environ.get("ZEMLO_BENCH_CACHE", "~/.cache/zemlo-bench"))

# Per preset: extension, asked video bit rate (b/s; None for the disc), picture size (None: the
# source's), frame rate, and the ffmpeg program's plain arguments besides size and rate.
PRESETS = {
    1100: ("mp4", 528000, (320, 240), 25, "-c:v mpeg4 -b:v {rate} -c:a libmp3lame -ac 2 -ar 44100 -b:a 128k"),
    100: ("avi", 816000, None, 25, "-c:v mpeg4 -vtag XVID -b:v {rate} -c:a libmp3lame -ac 2 -ar 44100 -b:a 128k"),
    2504: ("mpg", 6000000, (720, 576), 25, "-target pal-dvd"),
    1102: ("mp4", 1200000, None, 25, "-c:v libx264 -b:v {rate} -c:a libmp3lame -ac 2 -ar 44100 -b:a 128k"),
    3200: ("avi", 1000000, None, 25, "-c:v libx264 -b:v {rate} -c:a libmp3lame -ac 2 -ar 48000 -b:a 128k"),
    110: ("wmv", 816000, None, 25, "-c:v wmv2 -b:v {rate} -c:a wmav2 -ac 2 -ar 44100 -b:a 128k"),
    1200: ("flv", 1200000, None, 25, "-c:v flv -b:v {rate} -c:a libmp3lame -ac 2 -ar 22050 -b:a 128k"),
}
DISC = {2504}


def quiet(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def fetch_clips():
    """The opencv-doc videos, looped to 30 s or more where shorter."""
    os.makedirs(CACHE, exist_ok=True)
    data = os.path.join(CACHE, "usr/share/doc/opencv-doc/examples/data")
    if not os.path.isdir(data):
        if not glob.glob(os.path.join(CACHE, "opencv-doc_*.deb")):
            subprocess.run(["apt-get", "download", "opencv-doc"], cwd=CACHE, check=True)
        deb = sorted(glob.glob(os.path.join(CACHE, "opencv-doc_*.deb")))[-1]
        tar = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", CACHE, "--wildcards", "*.avi"], stdin=tar.stdout, check=True)
        tar.wait()
    clips = []
    for name in ("Megamind.avi", "vtest.avi"):
        src = os.path.join(data, name)
        looped = os.path.join(CACHE, "loop30_" + name)
        if not os.path.exists(looped):
            loops = max(0, int(30 // max(duration(src), 1.0)))
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-stream_loop", str(loops), "-i", src, "-c", "copy",
                            looped], check=True)
        clips.append(looped)
    return clips


def duration(path):
    out = quiet(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path]).stdout
    return float(out.strip() or 0)


def source_size(path):
    out = quiet(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                 "-of", "csv=p=0", path]).stdout.strip()
    w, h = (int(x) for x in out.split(","))
    return w - w % 2, h - h % 2


def video_rate(path, fps):
    """Bits per second of the video packets over the pictures' span."""
    out = quiet(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size",
                 "-of", "csv=p=0", path]).stdout.split()
    sizes = [int(s) for s in out if s.strip().isdigit()]
    return sum(sizes) * 8 / (len(sizes) / fps) if sizes else 0.0


def quality(path, src, size, fps):
    """PSNR (average, dB) and SSIM (All) against the source brought to the same size and rate,
    pictures paired by their order."""
    w, h = size
    graph = (f"[1:v]fps={fps},scale={w}:{h}:flags=bicubic,format=yuv420p,setpts=N/{fps}/TB,split[r1][r2];"
             f"[0:v]format=yuv420p,setpts=N/{fps}/TB,split[o1][o2];[o1][r1]psnr;[o2][r2]ssim")
    err = quiet(["ffmpeg", "-nostdin", "-hide_banner", "-i", path, "-i", src, "-lavfi", graph, "-f", "null", "-"]).stderr
    psnr = re.search(r"PSNR .*average:([0-9.]+|inf)", err)
    ssim = re.search(r"SSIM .*All:([0-9.]+)", err)
    return (float(psnr.group(1)) if psnr else float("nan"), float(ssim.group(1)) if ssim else float("nan"))


def timed(cmd):
    start = time.perf_counter()
    proc = quiet(cmd)
    if proc.returncode != 0:
        sys.exit(f"failed ({proc.returncode}): {' '.join(cmd)}\n{proc.stderr[-2000:]}")
    return time.perf_counter() - start


def ffmpeg_cmd(src, code, size, rate, out):
    ext, _, _, fps, args = PRESETS[code]
    w, h = size
    return ["ffmpeg", "-y", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", src,
            "-vf", f"fps={fps},scale={w}:{h}:flags=bicubic", "-fps_mode", "passthrough",
            *args.format(rate=rate).split(), out]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.environ.get("ZEMLO_CLI", os.path.join(here, "..", "build", "zemlo-cli")))
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--presets", default=",".join(str(p) for p in PRESETS))
    parser.add_argument("--clip", action="append", default=[])
    args = parser.parse_args()
    presets = [int(p) for p in args.presets.split(",")]
    clips = args.clip or fetch_clips()

    work = tempfile.mkdtemp(prefix="zemlo-quality-")
    print(f"{'preset':>6} {'clip':<22} {'asked':>7} {'ours':>7} {'ffmpeg':>7}  {'PSNR ours':>9} {'ffmpeg':>7}"
          f" {'@size':>7} {'gain':>6}  {'SSIM ours':>9} {'ffmpeg':>7}  {'wall':>5}")
    try:
        for clip in clips:
            for code in presets:
                ext, asked, size, fps, _ = PRESETS[code]
                size = size or source_size(clip)
                zdir = os.path.join(work, "z")
                fout = os.path.join(work, "f." + ext)
                walls = {"z": [], "f": []}
                zout = None
                for round_no in range(args.rounds):
                    shutil.rmtree(zdir, ignore_errors=True)
                    os.makedirs(zdir)
                    zemlo = [args.cli, "convert", "--preset", str(code), "--overwrite", "--output-dir", zdir, clip]
                    ffmpeg = ffmpeg_cmd(clip, code, size, asked, fout)
                    order = [("z", zemlo), ("f", ffmpeg)] if round_no % 2 == 0 else [("f", ffmpeg), ("z", zemlo)]
                    for key, cmd in order:
                        walls[key].append(timed(cmd))
                    zout = sorted(glob.glob(os.path.join(zdir, "*")))[0]
                zrate, frate = video_rate(zout, fps), video_rate(fout, fps)
                zq, fq = quality(zout, clip, size, fps), quality(fout, clip, size, fps)
                # The ffmpeg program again, asked for the rate ours delivered, for PSNR at equal size.
                at_size = float("nan")
                if code not in DISC and frate > 0:
                    equal = os.path.join(work, "e." + ext)
                    timed(ffmpeg_cmd(clip, code, size, int(asked * zrate / frate), equal))
                    at_size = quality(equal, clip, size, fps)[0]
                wall = statistics.median(walls["z"]) / statistics.median(walls["f"])
                print(f"{code:>6} {os.path.basename(clip)[:22]:<22} {asked/1000:>7.0f} {zrate/1000:>7.0f}"
                      f" {frate/1000:>7.0f}  {zq[0]:>9.2f} {fq[0]:>7.2f} {at_size:>7.2f}"
                      f" {zq[0] - (fq[0] if code in DISC else at_size):>+6.2f}  {zq[1]:>9.4f} {fq[1]:>7.4f}  {wall:>5.2f}",
                      flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("rates in kb/s (video packets only); PSNR in dB; gain: ours against the ffmpeg program at our size "
          "(disc: at its own); wall: median zemlo / median ffmpeg, runs alternated")


if __name__ == "__main__":
    main()
