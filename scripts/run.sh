#!/usr/bin/env bash
# Installs what is missing, builds Zemlo and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh --target zemlo
exec "${ZEMLO_BUILD_DIR:-build}/zemlo" "$@"
