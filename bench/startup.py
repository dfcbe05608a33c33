#!/usr/bin/env python3
"""Time from launch to the first shown (mapped) window: zemlo against a minimal Qt Widgets window
built here with cmake, alternating the two, on a private Xvfb display. Each start a user meets:

  first      a fresh home, state and private runtime folder
  list500    a saved list of 500 rows
  stale      a crash left the single-instance socket behind (bound, nobody listening)
  nobus      no session bus (DBUS_SESSION_BUS_ADDRESS points nowhere)

Prints the median times and the ratio zemlo / minimal per start.

usage: bench/startup.py [--app build/zemlo] [--rounds N] [--starts first,list500,stale,nobus]
"""

import argparse
import json
import os
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

MINIMAL_CPP = r"""
#include <QApplication>
#include <QWidget>
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.resize(640, 480);
    w.show();
    return app.exec();
}
"""
MINIMAL_CMAKE = """
cmake_minimum_required(VERSION 3.16)
project(minimal CXX)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(minimal main.cpp)
target_link_libraries(minimal Qt6::Widgets)
"""


def build_minimal(work):
    src = os.path.join(work, "minimal-src")
    os.makedirs(src)
    with open(os.path.join(src, "main.cpp"), "w") as f:
        f.write(MINIMAL_CPP)
    with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
        f.write(MINIMAL_CMAKE)
    out = os.path.join(work, "minimal-build")
    subprocess.run(["cmake", "-S", src, "-B", out, "-DCMAKE_BUILD_TYPE=Release"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", out], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(out, "minimal")


def start_display():
    for number in range(120, 160):
        if os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        proc = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                return proc, f":{number}"
            time.sleep(0.025)
        proc.terminate()
    sys.exit("no free X display")


def time_to_window(cmd, env):
    """Seconds from launch until a top-level window of the display is mapped."""
    watcher = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    time.sleep(0.3)  # xev has selected its events
    start = time.perf_counter()
    app = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shown = None
    try:
        pending = ""
        while shown is None and time.perf_counter() - start < 30:
            ready, _, _ = select.select([watcher.stdout], [], [], 0.5)
            if not ready:
                continue
            chunk = os.read(watcher.stdout.fileno(), 65536).decode(errors="replace")
            if not chunk:
                break
            pending += chunk
            if "MapNotify" in pending:
                shown = time.perf_counter() - start
    finally:
        app.terminate()
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()
        watcher.terminate()
        watcher.wait()
    return shown if shown is not None else float("nan")


def fresh_env(work, display, name):
    """A home of its own with a private runtime folder."""
    home = os.path.join(work, name)
    shutil.rmtree(home, ignore_errors=True)
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    os.chmod(runtime, 0o700)
    env = dict(os.environ, HOME=home, DISPLAY=display, XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_STATE_HOME=os.path.join(home, ".local/state"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    return env


def prepare(start, env, app, seed_list):
    """Sets the home up for the start; returns the environment to launch with."""
    env = dict(env)
    if start == "nobus":
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(env["HOME"], "no-bus")
    if start == "list500" and seed_list:
        folder = os.path.join(env["XDG_STATE_HOME"], "zemlo")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(seed_list, os.path.join(folder, "list.json"))
    if start == "stale":
        # The socket name is the app's own choice: a first run shows it.
        folder = env["XDG_RUNTIME_DIR"]
        before = set(os.listdir(folder))
        time_to_window([app], env)
        for name in set(os.listdir(folder)) - before or {n for n in os.listdir(folder) if n.endswith(".socket")}:
            path = os.path.join(folder, name)
            if name.endswith(".socket"):
                if os.path.exists(path):
                    os.unlink(path)
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.bind(path)
                s.close()  # bound, never listening, left behind
    return env


def make_list(app, display, work, rows, clip):
    """A saved list of `rows` rows, made by the app itself from a few files and repeated."""
    env = fresh_env(work, display, "seed")
    sources = []
    for i in range(2):
        dst = os.path.join(work, f"seed{i}.mp4")
        shutil.copy(clip, dst)
        sources.append(dst)
    path = os.path.join(env["XDG_STATE_HOME"], "zemlo", "list.json")
    proc = subprocess.Popen([app, *sources], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    data = None
    deadline = time.perf_counter() + 60
    while time.perf_counter() < deadline:  # the rows are added, then saved
        time.sleep(0.5)
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError):
            continue
        if data.get("jobs"):
            break
    proc.terminate()
    proc.wait()
    if not data or not data.get("jobs"):
        return None
    jobs_key = next((k for k, v in data.items() if isinstance(v, list) and v), None) if isinstance(data, dict) else None
    items = data[jobs_key] if jobs_key else data
    if not items:
        return None
    grown = [json.loads(json.dumps(items[i % len(items)])) for i in range(rows)]
    if jobs_key:
        data[jobs_key] = grown
    else:
        data = grown
    out = os.path.join(work, "list500.json")
    with open(out, "w") as f:
        json.dump(data, f)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", default=os.environ.get("ZEMLO_APP", os.path.join(here, "..", "build", "zemlo")))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--starts", default="first,list500,stale,nobus")
    args = parser.parse_args()
    app = os.path.abspath(args.app)
    work = tempfile.mkdtemp(prefix="zemlo-startup-")
    xvfb, display = start_display()
    try:
        minimal = build_minimal(work)
        clip = os.path.join(work, "clip.mp4")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2",
                        "-c:v", "libx264", "-pix_fmt", "yuv420p", clip], check=True)
        seed = make_list(app, display, work, 500, clip) if "list500" in args.starts else None
        if "list500" in args.starts and not seed:
            print("list500: the app left no saved list to grow; skipped")
        print(f"{'start':<8} {'zemlo s':>8} {'minimal s':>9} {'ratio':>6}")
        for start in args.starts.split(","):
            if start == "list500" and not seed:
                continue
            z, m = [], []
            for round_no in range(args.rounds):
                runs = [("z", app), ("m", minimal)] if round_no % 2 == 0 else [("m", minimal), ("z", app)]
                for key, program in runs:
                    env = prepare(start, fresh_env(work, display, "home"), app, seed) if key == "z" else \
                        prepare("nobus" if start == "nobus" else "first", fresh_env(work, display, "home"), minimal, None)
                    (z if key == "z" else m).append(time_to_window([program], env))
            zm, mm = statistics.median(z), statistics.median(m)
            print(f"{start:<8} {zm:>8.3f} {mm:>9.3f} {zm / mm:>6.2f}", flush=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
