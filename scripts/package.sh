#!/usr/bin/env bash
# Builds the installed programs and data into ./build (or $ZEMLO_BUILD_DIR) and makes the Debian
# package zemlo_<version>_amd64.deb there. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZEMLO_BUILD_DIR:-build}
scripts/build.sh --target zemlo zemlo-cli zemlo_icons zemlo_manuals zemlo_package_docs >/dev/null
rm -f "$build"/zemlo_*.deb
if ! log=$(cd "$build" && cpack -G DEB 2>&1); then
  echo "$log" >&2
  exit 1
fi
ls "$build"/zemlo_*_amd64.deb
