#!/usr/bin/env bash
# Redraws docs/screenshot.png, the README's picture of the window: starts the built zemlo on a
# virtual display (Xvfb) with two generated clips in its list and a fresh settings folder, and
# captures its window.
# usage: scripts/screenshot.sh [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/screenshot.png}")
build=${ZEMLO_BUILD_DIR:-build}
scripts/build.sh --target zemlo >/dev/null

# A short fixed home, since the picture shows its paths; refused if something else is there.
scratch=/tmp/zemlo-screenshot
if ! mkdir "$scratch" 2>/dev/null; then
  echo "$scratch exists: remove it first" >&2
  exit 1
fi
xvfb_pid= zemlo_pid=
cleanup() {
  [ -n "$zemlo_pid" ] && kill "$zemlo_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

videos=$scratch/videos
mkdir -p "$videos"
ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=8 -f lavfi \
  -i sine=frequency=440:duration=8 -c:v mpeg4 -q:v 4 -c:a aac "$videos/holiday.mp4"
ffmpeg -v error -f lavfi -i smptebars=size=720x576:rate=25:duration=5 -f lavfi \
  -i sine=frequency=660:duration=5 -c:v mpeg2video -c:a mp2 "$videos/interview.mpg"

# The first free display number from 90 up.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

# A copy of its own keeps its option.ini beside it, so the picture shows the first-start look
# whatever the build folder's settings are.
mkdir -p "$scratch/bin" && cp "$build/zemlo" "$scratch/bin/zemlo"
DISPLAY=":$display" HOME="$scratch" SDL_AUDIODRIVER=dummy \
  "$scratch/bin/zemlo" "$videos/holiday.mp4" "$videos/interview.mpg" >/dev/null 2>&1 &
zemlo_pid=$!
window=$(DISPLAY=":$display" timeout 30 xdotool search --sync --onlyvisible --name '^Zemlo$' | head -1)
sleep 3 # the list fills and the preview pane settles
mkdir -p "$(dirname "$out")"
DISPLAY=":$display" import -window "$window" "png:$out"
echo "$out"
