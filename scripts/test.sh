#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once plain and once
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 4)
bash "$here/scripts/setup.sh"

echo "== plain build and tests"
bash "$here/scripts/build.sh" "$here/build"
ctest --test-dir "$here/build" -j"$jobs" --output-on-failure --timeout 300

echo "== sanitized build and tests (ASan + UBSan)"
bash "$here/scripts/build.sh" "$here/build-asan" -DZBR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$here/build-asan" -j"$jobs" --output-on-failure --timeout 600

echo "== fuzz targets (bounded time)"
bash "$here/scripts/fuzz.sh" "${ZBR_FUZZ_SECONDS:-20}"
