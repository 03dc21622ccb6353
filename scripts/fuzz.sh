#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
dir="$here/build-fuzz"
jobs=$(nproc 2>/dev/null || echo 4)
CC=clang CXX=clang++ cmake -S "$here" -B "$dir" -DZBR_FUZZ=ON -DZBR_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=$(cd "$here/fuzz" && ls fuzz_*.cpp 2>/dev/null | sed 's/\.cpp$//' || true)
if [ -z "$targets" ]; then
  echo "fuzz: no targets"
  exit 0
fi
cmake --build "$dir" -j"$jobs" --target $targets
# The targets that draw text find fonts through the test font set, as the
# tests do (the system's fontconfig set-up keeps a small allocation that
# LeakSanitizer would report).
export FONTCONFIG_FILE="$here/tests/data/fonts.conf"
export XDG_CACHE_HOME="$dir/cache"
status=0
for target in "$dir"/fuzz/fuzz_*; do
  name=$(basename "$target")
  corpus=$(mktemp -d)
  if [ -d "$here/fuzz/corpus/$name" ]; then cp -r "$here/fuzz/corpus/$name/." "$corpus/"; fi
  echo "== $name (${seconds}s)"
  if ! (cd "$corpus" && ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -timeout=10 -print_final_stats=0 "$corpus" >"$corpus/../$name.log" 2>&1); then
    echo "FAILED: $name"; tail -40 "$corpus/../$name.log"; status=1
  fi
  rm -rf "$corpus" "$corpus/../$name.log"
done
if [ $status -eq 0 ]; then echo "fuzz: all targets ran clean"; fi
exit $status
