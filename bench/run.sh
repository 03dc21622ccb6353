#!/usr/bin/env bash
# Benchmarks the zembra program against the tools a user would otherwise
# use, on inputs made here, and prints wall-time and peak-memory ratios
# (zembra / other; below 1.0 means zembra is faster or smaller).
#   bench/run.sh [COUNT]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-100}
bash "$here/scripts/setup.sh"
need=()
command -v img2pdf >/dev/null || need+=(img2pdf)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
bash "$here/scripts/build.sh" "$here/build-bench" -DCMAKE_BUILD_TYPE=Release -DZBR_TESTS=OFF >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command, prints "seconds peak_kib".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || {
    echo "command failed: $*" >&2
    cat "$work/err.txt" >&2
    return 1
  }
  cat "$work/time.txt"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

compare() {  # label, input folder, glob
  local label=$1 folder=$2 glob=$3
  read -r zt zm < <(measure "$here/build-bench/zembra" -c 'ZBR_SilentRunning()' -c 'ZBR_TempPath("'"$work"'")' \
    -o "$work/zembra.pdf" "$folder"/$glob)
  read -r it im < <(measure img2pdf "$folder"/$glob -o "$work/img2pdf.pdf")
  printf "%-34s zembra %6.2fs %7d KiB | img2pdf %6.2fs %7d KiB | time ratio %s, memory ratio %s\n" \
    "$label" "$zt" "$zm" "$it" "$im" "$(ratio "$zt" "$it")" "$(ratio "$zm" "$im")"
  rm -f "$work/zembra.pdf" "$work/img2pdf.pdf"
}

mkdir -p "$work/jpeg" "$work/png"
echo "Making $count A4 300-dpi JPEG pages and $count PNG pages..."
"$here/build-bench/bench/bench_make_inputs" jpeg "$count" 2480 3508 300 "$work/jpeg"
"$here/build-bench/bench/bench_make_inputs" png "$count" 1240 1754 150 "$work/png"
echo "JPEG input: $(du -sh "$work/jpeg" | cut -f1), PNG input: $(du -sh "$work/png" | cut -f1)"
compare "$count JPEG A4 300 dpi -> one PDF" "$work/jpeg" "*.jpg"
compare "$count PNG RGB A4 150 dpi -> one PDF" "$work/png" "*.png"
