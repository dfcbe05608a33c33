#!/usr/bin/env bash
# Presses the main window's toolbar through the accessibility bus (AT-SPI) under a virtual X
# server: a private Xvfb, a private D-Bus session (which starts the AT-SPI bus on demand) and a
# copy of zemlo in a scratch folder of its own, so its settings and list stay there.
# usage: run_toolbar_test.sh ZEMLO
# Exit 77 (skipped) only when a component is not installed; scripts/setup.sh installs them all.
set -uo pipefail
zemlo=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIP: $*"; exit 77; }
for tool in Xvfb dbus-run-session ffmpeg; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is not installed"
# The system's Python: the bindings are Debian packages, not in a virtual environment's Python.
python=/usr/bin/python3
[ -x "$python" ] || skip "/usr/bin/python3 is missing"
"$python" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  skip "the AT-SPI bindings are missing (gir1.2-atspi-2.0, python3-gi)"

scratch=$(mktemp -d /tmp/zemlo-atspi.XXXXXX)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# A clip long enough that the batch is still converting while it is paused and resumed.
mkdir -p "$scratch/bin" "$scratch/home" "$scratch/videos"
ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25:duration=300 -c:v mpeg4 -q:v 8 \
  "$scratch/videos/clip.mp4" || { echo "cannot make the clip"; exit 1; }
cp "$zemlo" "$scratch/bin/zemlo"

# Xvfb picks a free display itself and writes its number once it takes connections: a socket
# file alone can be there before the server answers, or belong to a server that is gone.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do [ -s "$scratch/display" ] && break; sleep 0.1; done
display=$(tr -dc '0-9' <"$scratch/display")
[ -n "$display" ] || { echo "Xvfb did not start"; exit 1; }

# dbus-run-session ends the bus, and with it the AT-SPI bus it started, when the driver ends.
DISPLAY=":$display" HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
  XDG_STATE_HOME="$scratch/home/.local/state" XDG_RUNTIME_DIR="$scratch" NO_AT_BRIDGE=0 \
  timeout -k 5 150 dbus-run-session -- "$python" "$here/drive_toolbar.py" "$scratch/bin/zemlo" \
  "$scratch/videos/clip.mp4"
