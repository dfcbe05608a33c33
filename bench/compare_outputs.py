#!/usr/bin/env python3
"""Compares two folders of conversion outputs file by file with ffprobe: container, and per stream
the codec, picture and sound parameters, start time, duration and decoded frame count. Made for
the folders bench/check_all_presets.py --keep leaves, from two builds of zemlo-cli, to show that a
change to the pipeline leaves what people get as it was (bit rates and sizes are not compared:
encoders threaded differently give other bytes).

usage: bench/compare_outputs.py DIR_A DIR_B [--tolerance SECONDS]
Exit status 0 when every file matches.
"""

import argparse
import json
import os
import subprocess
import sys

FIELDS = ("codec_type", "codec_name", "profile", "width", "height", "pix_fmt", "sample_aspect_ratio",
          "display_aspect_ratio", "r_frame_rate", "time_base", "codec_tag_string", "sample_rate", "channels",
          "channel_layout", "sample_fmt")
TIMES = ("start_time", "duration")


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_format", "-show_streams",
                          "-of", "json", path], capture_output=True, text=True)
    return json.loads(out.stdout) if out.returncode == 0 else None


def outputs(folder):
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            if root == folder or name.endswith(".part"):
                continue  # the source beside the outputs' folders, or a left-over temporary file
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder)] = path
    return found


def compare(a, b, tolerance):
    problems = []
    if a["format"]["format_name"] != b["format"]["format_name"]:
        problems.append(f"container {a['format']['format_name']} / {b['format']['format_name']}")
    if len(a["streams"]) != len(b["streams"]):
        return problems + [f"{len(a['streams'])} / {len(b['streams'])} streams"]
    for i, (sa, sb) in enumerate(zip(a["streams"], b["streams"])):
        for field in FIELDS:
            if sa.get(field) != sb.get(field):
                problems.append(f"stream {i} {field} {sa.get(field)} / {sb.get(field)}")
        for field in TIMES:
            va, vb = sa.get(field), sb.get(field)
            if (va is None) != (vb is None) or (va is not None and abs(float(va) - float(vb)) > tolerance):
                problems.append(f"stream {i} {field} {va} / {vb}")
        if sa.get("nb_read_frames") != sb.get("nb_read_frames"):
            problems.append(f"stream {i} decoded frames {sa.get('nb_read_frames')} / {sb.get('nb_read_frames')}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--tolerance", type=float, default=0.0005)
    args = parser.parse_args()
    fa, fb = outputs(args.a), outputs(args.b)
    failures = 0
    for name in sorted(set(fa) | set(fb)):
        if name not in fa or name not in fb:
            print(f"{name}: only in {'A' if name in fa else 'B'}")
            failures += 1
            continue
        pa, pb = probe(fa[name]), probe(fb[name])
        problems = ["ffprobe cannot read it"] if pa is None or pb is None else compare(pa, pb, args.tolerance)
        if problems:
            failures += 1
            print(f"{name}: {'; '.join(problems)}")
    total = len(set(fa) | set(fb))
    print(f"{total - failures}/{total} outputs match")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
