#!/usr/bin/env bash
# Configures and builds one tree. Usage: scripts/build.sh [BUILD_DIR] [extra cmake args...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$here/build"}
shift || true
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S "$here" -B "$dir" -DZBR_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j"$jobs"
