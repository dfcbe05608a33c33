#!/usr/bin/env bash
# The watch folder's systemd user unit as installed: systemd-analyze finds nothing wrong in it, and
# its ExecStart, expanded from a settings file as systemd expands it, runs a watch that converts a
# file dropped in and ends cleanly on TERM, as `systemctl --user stop` sends it.
# usage: check_watch_unit.sh UNIT ZEMLO_CLI
set -euo pipefail
unit=$1 cli=$2
work=$(mktemp -d)
watch_pid=
cleanup() {
  [ -n "$watch_pid" ] && kill -KILL "$watch_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec_line=$(sed -n 's/^ExecStart=//p' "$unit")
case $exec_line in
  "zemlo-cli watch "*) ;;
  *) echo "ExecStart does not run zemlo-cli watch: $exec_line"; exit 1 ;;
esac
# The unit names the program without a folder; here it is the one just built.
exec_line=$cli${exec_line#zemlo-cli}

if command -v systemd-analyze >/dev/null; then
  mkdir -m 700 "$work/runtime"
  sed "s|^ExecStart=zemlo-cli|ExecStart=$cli|" "$unit" > "$work/zemlo-watch@.service"
  (cd "$work" && XDG_RUNTIME_DIR=$work/runtime systemd-analyze --user --man=no verify zemlo-watch@test.service)
else
  echo "systemd-analyze is not installed: the unit's syntax is not checked"
fi

# A settings file as the unit's comment describes it, with a space in a folder's name.
mkdir -p "$work/in box" "$work/out"
cat > "$work/test.conf" <<CONF
ZEMLO_WATCH_DIR="$work/in box"
ZEMLO_WATCH_OUT=$work/out
ZEMLO_WATCH_PRESET=2702
ZEMLO_WATCH_OPTIONS="--settle 300 --json"
CONF
set -a
. "$work/test.conf"
set +a
# systemd passes ${VAR} as one word and splits $VAR at white space.
eval "words=($(sed -E 's/\$\{([A-Z_]+)\}/"$\1"/g' <<<"$exec_line"))"
"${words[@]}" > "$work/results" 2> "$work/errors" &
watch_pid=$!

ffmpeg -hide_banner -loglevel error -f lavfi -i sine=duration=1 -c:a libmp3lame "$work/tone.mp3"
mv "$work/tone.mp3" "$work/in box/tone.mp3"
for _ in $(seq 600); do
  grep -q '"status":"ok"' "$work/results" && break
  sleep 0.1
done
if ! grep -q '"status":"ok"' "$work/results"; then
  echo "the watch converted nothing:"; cat "$work/results" "$work/errors"; exit 1
fi
[ -f "$work/out/tone.mkv" ] || { echo "no out/tone.mkv"; ls -la "$work/out"; exit 1; }

kill -TERM "$watch_pid"
status=0
wait "$watch_pid" || status=$?
watch_pid=
if [ "$status" -ne 0 ]; then
  echo "the watch ended with status $status on TERM:"; cat "$work/errors"; exit 1
fi
echo "the unit verifies, and its command converts and stops cleanly"
