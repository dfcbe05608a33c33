#!/usr/bin/env python3
"""Converts one short clip with every preset of the catalogue through `zemlo-cli convert` and checks
each output with ffprobe: container, encoders, picture size, frame rate, sample rate, channels, and
no video for the audio-only presets. The constant-quality presets are converted a second time at
their best and smallest quality, which must give clearly different sizes.

usage: bench/check_all_presets.py [--cli PATH] [--only CODE,CODE...] [--keep DIR]
Exit status 0 when every preset passed.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

# ffprobe's format names per output extension (or disc target).
CONTAINERS = {
    ".mp4": "mp4", ".m4a": "mp4", ".3gp": "mp4", ".mov": "mp4", ".avi": "avi",
    ".mkv": "matroska", ".flv": "flv", ".mpg": "mpeg", ".vob": "mpeg", ".asf": "asf",
    ".wmv": "asf", ".wma": "asf", ".wav": "wav", ".mp3": "mp3", ".aac": "aac", ".ac3": "ac3",
    ".ogg": "ogg", ".rm": "rm", ".ra": "rm", ".amr": "amr", ".swf": "swf", ".flac": "flac",
    ".mp2": "mp3", ".aiff": "aiff", ".webm": "webm", ".opus": "ogg",
}
# The codec ffprobe reports for an encoder name.
CODEC_OF = {
    "mpeg4": "mpeg4", "libxvid": "mpeg4", "libx264": "h264", "h263": "h263",
    "mpeg1video": "mpeg1video", "mpeg2video": "mpeg2video", "msmpeg4": "msmpeg4v3",
    "rv20": "rv20", "wmv2": "wmv2", "flv": "flv1", "libmp3lame": "mp3", "libfaac": "aac",
    "aac": "aac", "wmav2": "wmav2", "ac3": "ac3", "flac": "flac", "libvorbis": "vorbis",
    "mp2": "mp2", "libopencore_amrnb": "amr_nb", "libx265": "hevc", "libvpx-vp9": "vp9",
    "libsvtav1": "av1", "libopus": "opus",
}
# The muxer behind each extension; the codecs it uses when the preset names none come from
# `ffmpeg -h muxer=NAME`.
MUXER_OF = {
    ".mp4": "mp4", ".m4a": "ipod", ".3gp": "3gp", ".mov": "mov", ".avi": "avi", ".mkv": "matroska",
    ".flv": "flv", ".mpg": "mpeg", ".vob": "vob", ".asf": "asf", ".wmv": "asf", ".wma": "asf",
    ".wav": "wav", ".mp3": "mp3", ".aac": "adts", ".ac3": "ac3", ".ogg": "ogg", ".rm": "rm",
    ".ra": "rm", ".amr": "amr", ".swf": "swf", ".flac": "flac", ".mp2": "mp2", ".aiff": "aiff",
    ".webm": "webm", ".opus": "opus",
}
_defaults = {}


def muxer_default(ext, kind):
    muxer = MUXER_OF[ext]
    if muxer not in _defaults:
        text = subprocess.run(["ffmpeg", "-hide_banner", "-h", "muxer=" + muxer],
                              capture_output=True, text=True).stdout
        found = {}
        for line in text.splitlines():
            line = line.strip()
            for k in ("video", "audio"):
                prefix = f"Default {k} codec: "
                if line.startswith(prefix):
                    found[k] = line[len(prefix):].rstrip(".")
        _defaults[muxer] = found
    return _defaults[muxer].get(kind)


# Codecs an MPEG program stream can hold.
PS_AUDIO = {"mp2", "mp3", "ac3"}
TARGETS = {  # (container, vcodec, acodec, (w, h) PAL/NTSC, rate PAL/NTSC, sample rate, channels)
    "vcd": ("mpeg", "mpeg1video", "mp2", {"PAL": (352, 288), "NTSC": (352, 240)}, 44100, 2),
    "svcd": ("mpeg", "mpeg2video", "mp2", {"PAL": (480, 576), "NTSC": (480, 480)}, 44100, None),
    "dvd": ("mpeg", "mpeg2video", "ac3", {"PAL": (720, 576), "NTSC": (720, 480)}, 48000, None),
}
RATE_OF_NORM = {"PAL": 25.0, "NTSC": 30000 / 1001}
MPEG12_RATES = [24000 / 1001, 24, 25, 30000 / 1001, 30, 50, 60000 / 1001, 60]
H263_SIZES = [(128, 96), (176, 144), (352, 288), (704, 576), (1408, 1152)]
SAMPLE_RATES = {  # encoders with a fixed list of rates
    "mp3": [44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000],
    "mp2": [44100, 48000, 32000, 22050, 24000, 16000],
    "ac3": [48000, 44100, 32000],
    "aac": [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350],
    "opus": [48000, 24000, 16000, 12000, 8000],
}

SRC_W, SRC_H, SRC_RATE, SRC_SR, SRC_CH = 320, 240, 25.0, 44100, 2
SRC_RATE_TEXT = "25"


def ratio(text):
    num, _, den = text.partition("/")
    return float(num) / float(den or 1) if float(den or 1) else 0.0


def nearest(value, choices):
    return min(choices, key=lambda c: abs(c - value))


def make_clip(folder):
    odd = SRC_W % 2 or SRC_H % 2
    # H.264 cannot carry odd 4:2:0 pictures; FFV1 can.
    clip = os.path.join(folder, "clip.mkv" if odd else "clip.mp4")
    subprocess.run(
        ["ffmpeg", "-y", "-hide_banner", "-loglevel", "error",
         "-f", "lavfi", "-i", f"testsrc=size={SRC_W}x{SRC_H}:rate={SRC_RATE_TEXT}:duration=1",
         "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate={SRC_SR}:duration=1",
         "-ac", str(SRC_CH), "-c:v", "ffv1" if odd else "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip],
        check=True)
    return clip


def expected(preset):
    p = preset["params"]
    ext = p["ext"]
    exp = {}
    target = p["target_type"]
    if target:
        cont, vc, ac, sizes, sr, ch = TARGETS[target]
        norm = p["norm_type"] or "PAL"
        exp.update(container=cont, video=vc, audio=ac, size=sizes[norm], rate=RATE_OF_NORM[norm],
                   sample_rate=sr, channels=ch or SRC_CH)
        return exp
    exp["container"] = CONTAINERS[ext]
    audio_only = p["disable_video"] or ext in (".mp3", ".wma", ".wav", ".aac", ".m4a", ".ogg",
                                                ".ra", ".ac3", ".amr", ".flac", ".mp2", ".aiff", ".opus")
    if audio_only:
        exp["video"] = None
    else:
        vc = CODEC_OF.get(p["video_codec"]) if p["video_codec"] else muxer_default(ext, "video")
        exp["video"] = vc
        w, h = SRC_W, SRC_H
        if p["frame_size"]:
            w, h = (int(x) for x in p["frame_size"].split("*"))
        if vc == "h263":
            w, h = min(H263_SIZES, key=lambda s: abs(s[0] * s[1] - w * h))
        w, h = w // 2 * 2, h // 2 * 2
        exp["size"] = (w, h)
        rate = float(p["frame_rate"]) if p["frame_rate"] else SRC_RATE
        if vc in ("mpeg1video", "mpeg2video"):
            rate = nearest(rate, MPEG12_RATES)
        exp["rate"] = rate
    ac = CODEC_OF.get(p["audio_codec"]) if p["audio_codec"] and p["audio_codec"] != "AUTO" else None
    if ac is None or (exp["container"] == "mpeg" and ac not in PS_AUDIO):
        ac = muxer_default(ext, "audio")
    exp["audio"] = ac
    sr = int(p["audio_sample_rate"]) if p["audio_sample_rate"] not in ("", "AUTO", "-1") else SRC_SR
    ch = int(p["audio_channels"]) if p["audio_channels"] not in ("", "-1") else SRC_CH
    if ac == "amr_nb":
        sr, ch = 8000, 1
    if ac in SAMPLE_RATES:
        sr = nearest(sr, SAMPLE_RATES[ac])
    exp["sample_rate"] = sr
    exp["channels"] = ch
    return exp


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", path],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None
    return json.loads(out.stdout)


def check(preset, info):
    exp = expected(preset)
    problems = []
    fmt = info["format"]["format_name"].split(",")
    if exp["container"] not in fmt:
        problems.append(f"container {info['format']['format_name']} != {exp['container']}")
    videos = [s for s in info["streams"] if s["codec_type"] == "video"]
    audios = [s for s in info["streams"] if s["codec_type"] == "audio"]
    if exp.get("video") is None:
        if videos:
            problems.append("has video but should not")
    elif not videos:
        problems.append("no video stream")
    else:
        v = videos[0]
        if v["codec_name"] != exp["video"]:
            problems.append(f"video {v['codec_name']} != {exp['video']}")
        if (v["width"], v["height"]) != tuple(exp["size"]):
            problems.append(f"size {v['width']}x{v['height']} != {exp['size'][0]}x{exp['size'][1]}")
        if abs(ratio(v["r_frame_rate"]) - exp["rate"]) > 0.02:
            problems.append(f"rate {v['r_frame_rate']} != {exp['rate']:.3f}")
    if not audios:
        problems.append("no audio stream")
    else:
        a = audios[0]
        if a["codec_name"] != exp["audio"]:
            problems.append(f"audio {a['codec_name']} != {exp['audio']}")
        if int(a["sample_rate"]) != exp["sample_rate"]:
            problems.append(f"sample rate {a['sample_rate']} != {exp['sample_rate']}")
        if int(a["channels"]) != exp["channels"]:
            problems.append(f"channels {a['channels']} != {exp['channels']}")
    duration = info["format"].get("duration")  # SWF files carry none
    if duration is not None and not 0.7 <= float(duration) <= 1.4:
        problems.append(f"duration {float(duration):.2f}s")
    return problems


def quality_entries(preset):
    return [e for e in preset["options"]["video_bitrate"]["entries"] if e.startswith("画质优先")]


def video_bytes(path):
    """The size of the picture stream alone: the sound would hide the difference on a short clip."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size",
                          "-of", "csv=p=0", path], capture_output=True, text=True)
    return sum(int(line.strip(",")) for line in out.stdout.split() if line.strip(","))


def check_quality_levels(cli, code, clip, outdir):
    """The best quality's picture must come out clearly larger than the smallest's."""
    sizes = {}
    for level in ("quality-high", "quality-low"):
        folder = os.path.join(outdir, level)
        os.makedirs(folder, exist_ok=True)
        run = subprocess.run([cli, "convert", "--preset", str(code), "--video-bitrate", level, "--output-dir",
                              folder, "--overwrite", "--json", clip], capture_output=True, text=True)
        try:
            result = json.loads(run.stdout.splitlines()[0])
        except (ValueError, IndexError):
            return [f"{level} failed: {(run.stdout + run.stderr).strip()}"]
        if result.get("status") != "ok":
            return [f"{level} failed: {result.get('reason')}"]
        sizes[level] = video_bytes(result["output"])
    if sizes["quality-high"] < 1.3 * sizes["quality-low"]:
        return [f"quality-high {sizes['quality-high']} B is not clearly above quality-low {sizes['quality-low']} B"]
    return []


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.environ.get("ZEMLO_CLI", os.path.join(here, "..", "build", "zemlo-cli")))
    parser.add_argument("--only", default="")
    parser.add_argument("--keep", default="")
    parser.add_argument("--size", default="320x240", help="source picture size")
    parser.add_argument("--rate", default="25", help="source frame rate, e.g. 30000/1001")
    parser.add_argument("--sample-rate", type=int, default=44100)
    parser.add_argument("--channels", type=int, default=2)
    args = parser.parse_args()
    global SRC_W, SRC_H, SRC_RATE, SRC_RATE_TEXT, SRC_SR, SRC_CH
    SRC_W, SRC_H = (int(x) for x in args.size.split("x"))
    SRC_RATE_TEXT = args.rate
    SRC_RATE = ratio(args.rate)
    SRC_SR, SRC_CH = args.sample_rate, args.channels

    catalogue = json.loads(subprocess.run([args.cli, "catalogue", "--json"], capture_output=True,
                                          text=True, check=True).stdout)
    presets = [p for c in catalogue["categories"] for p in c["presets"]]
    if args.only:
        wanted = {int(x) for x in args.only.split(",")}
        presets = [p for p in presets if p["code"] in wanted]

    work = args.keep or tempfile.mkdtemp(prefix="zemlo-presets-")
    os.makedirs(work, exist_ok=True)
    clip = make_clip(work)
    failures = 0
    started = time.time()
    for preset in presets:
        code = preset["code"]
        outdir = os.path.join(work, str(code))
        os.makedirs(outdir, exist_ok=True)
        run = subprocess.run([args.cli, "convert", "--preset", str(code), "--output-dir", outdir,
                              "--overwrite", "--json", clip], capture_output=True, text=True)
        problems = []
        try:
            result = json.loads(run.stdout.splitlines()[0])
        except (ValueError, IndexError):
            result = {"status": "failed", "reason": (run.stdout + run.stderr).strip()}
        if result.get("status") != "ok":
            problems.append("convert failed: " + str(result.get("reason")))
        else:
            info = probe(result["output"])
            problems += ["ffprobe cannot read the output"] if info is None else check(preset, info)
        if not problems and quality_entries(preset):
            problems += check_quality_levels(args.cli, code, clip, outdir)
        status = "ok" if not problems else "FAIL"
        failures += bool(problems)
        print(f"{code:5d} {preset['params']['ext']:6s} {status} {'; '.join(problems)}", flush=True)
    print(f"{len(presets) - failures}/{len(presets)} presets passed in {time.time() - started:.1f}s")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
