#!/usr/bin/env bash
# Runs one fuzz target for a while: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is ini_reader, hand_over, saved_list, probe or convert. Builds with clang into build-fuzz/ (or
# $ZEMLO_FUZZ_BUILD_DIR), grows build-fuzz/corpus/TARGET from the seeds, and leaves inputs that
# fail in build-fuzz/artifacts/TARGET/. Keep each of those under fuzz/regressions/TARGET/, where
# the normal build's tests replay them.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]}
seconds=${2:?usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]}
shift 2
case $target in
  ini_reader|hand_over|saved_list|probe|convert) ;;
  *) echo "unknown fuzz target: $target (ini_reader, hand_over, saved_list, probe or convert)" >&2; exit 2 ;;
esac

scripts/setup.sh
build=${ZEMLO_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMLO_FUZZ=ON >/dev/null
cmake --build "$build" --target "fuzz_$target"

seeds=()
case $target in
  ini_reader|hand_over|saved_list) seeds=("fuzz/seeds/$target") ;;
  *) fuzz/make_seeds.sh "$build/seeds/media"; seeds=("$build/seeds/media") ;;
esac
[ -d "fuzz/regressions/$target" ] && seeds+=("fuzz/regressions/$target")

# Each convert runs for at most a few seconds of its own; anything far beyond that is a hang.
timeout=25
max_len=65536
case $target in ini_reader|hand_over|saved_list) max_len=4096 ;; esac

corpus="$build/corpus/$target"
artifacts="$build/artifacts/$target"
mkdir -p "$corpus" "$artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/sanitizers/lsan.supp:print_suppressions=0}
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
exec "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout="$timeout" -max_len="$max_len" \
  -rss_limit_mb=3072 -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" "$corpus" "${seeds[@]}"
