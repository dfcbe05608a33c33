#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then makes the Debian package
# and tests it as installed (tests/package/test_package.sh) and as the zemlo-cli container image
# builds it (tests/package/test_container.sh).
#
# With --sanitizers (as CI runs it) two more builds follow, each in its own folder: the whole
# suite with AddressSanitizer + UndefinedBehaviorSanitizer and leak detection (build-asan/), and
# the media tests with ThreadSanitizer (build-tsan/). Every stage runs even when an earlier one
# failed; the exit status is non-zero when any did.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizers=0
for arg in "$@"; do
  case $arg in
    --sanitizers) sanitizers=1 ;;
    *) echo "usage: scripts/test.sh [--sanitizers]" >&2; exit 2 ;;
  esac
done

scripts/setup.sh
jobs=$(nproc)
failed=()

stage() {
  local name=$1; shift
  echo "== $name"
  local start=$SECONDS
  if "$@"; then
    echo "== $name: passed ($(( SECONDS - start )) s)"
  else
    echo "== $name: FAILED ($(( SECONDS - start )) s)"
    failed+=("$name")
  fi
}

plain() {
  scripts/build.sh &&
    ctest --test-dir "${ZEMLO_BUILD_DIR:-build}" --output-on-failure -j "$jobs"
}

package() {
  local deb
  deb=$(scripts/package.sh) && tests/package/test_package.sh "$deb" && tests/package/test_container.sh "$deb"
}

# Sanitizer builds use clang: its runtimes come from Debian's libclang-rt package.
configure() {
  local dir=$1; shift
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

supp=$PWD/scripts/sanitizers

asan() {
  configure build-asan -DZEMLO_SANITIZE=ON &&
    cmake --build build-asan &&
    ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0 \
    LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600
}

tsan() {
  configure build-tsan -DZEMLO_TSAN=ON &&
    cmake --build build-tsan --target test_media test_cli zemlo-cli fuzz_probe_replay fuzz_convert_replay &&
    TSAN_OPTIONS="suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1:print_suppressions=0" \
      ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L media --timeout 900
}

stage "build and test" plain
stage "package and test the package" package
if [ "$sanitizers" -eq 1 ]; then
  stage "address and undefined-behaviour sanitizers" asan
  stage "thread sanitizer, media tests" tsan
fi

if [ ${#failed[@]} -ne 0 ]; then
  printf 'failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
