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
command -v tiff2pdf >/dev/null || need+=(libtiff-tools)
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

mkdir -p "$work/tmp"
run_zembra() {  # output, inputs...
  local out=$1
  shift
  measure "$here/build-bench/zembra" -c 'ZBR_SilentRunning()' -c 'ZBR_TempPath("'"$work/tmp"'")' -o "$out" "$@"
}

report() {  # label, zembra time, zembra KiB, other name, other time, other KiB
  printf "%-38s zembra %6.2fs %7d KiB | %-8s %6.2fs %7d KiB | time ratio %s, memory ratio %s\n" \
    "$1" "$2" "$3" "$4" "$5" "$6" "$(ratio "$2" "$5")" "$(ratio "$3" "$6")"
}

compare() {  # label, input folder, glob
  local label=$1 folder=$2 glob=$3
  read -r zt zm < <(run_zembra "$work/zembra.pdf" "$folder"/$glob)
  read -r it im < <(measure img2pdf "$folder"/$glob -o "$work/img2pdf.pdf")
  report "$label" "$zt" "$zm" img2pdf "$it" "$im"
  rm -f "$work/zembra.pdf" "$work/img2pdf.pdf"
}

mkdir -p "$work/jpeg" "$work/png" "$work/tiff" "$work/bmp" "$work/gif"
echo "Making $count A4 300-dpi JPEG pages and $count PNG pages..."
"$here/build-bench/bench/bench_make_inputs" jpeg "$count" 2480 3508 300 "$work/jpeg"
"$here/build-bench/bench/bench_make_inputs" png "$count" 1240 1754 150 "$work/png"
echo "JPEG input: $(du -sh "$work/jpeg" | cut -f1), PNG input: $(du -sh "$work/png" | cut -f1)"
compare "$count JPEG A4 300 dpi -> one PDF" "$work/jpeg" "*.jpg"
compare "$count PNG RGB A4 150 dpi -> one PDF" "$work/png" "*.png"
# The PNG data goes into the PDF as it stands: against copying the files.
read -r zt zm < <(run_zembra "$work/zembra.pdf" "$work/png"/*.png)
read -r ct cm < <(measure sh -c 'out=$1; shift; cat "$@" > "$out"' sh "$work/cat.out" "$work/png"/*.png)
report "$count PNG RGB A4 150 dpi -> one PDF" "$zt" "$zm" cat "$ct" "$cm"
rm -f "$work/zembra.pdf" "$work/cat.out"

# Peak memory must not grow with the number of pages.
small=$(( count / 10 > 0 ? count / 10 : 1 ))
read -r _ m_small < <(run_zembra "$work/small.pdf" $(ls "$work/jpeg"/*.jpg | head -n "$small"))
read -r _ m_all < <(run_zembra "$work/all.pdf" "$work/jpeg"/*.jpg)
printf "%-38s %d pages %7d KiB, %d pages %7d KiB: ratio %s\n" "zembra peak memory by page count" \
  "$small" "$m_small" "$count" "$m_all" "$(ratio "$m_all" "$m_small")"
rm -f "$work/small.pdf" "$work/all.pdf"
rm -rf "$work/jpeg" "$work/png"

echo "Making a $count-page bilevel A4 300-dpi G4 TIFF and $(( count / 2 )) 24-bit BMP scans..."
"$here/build-bench/bench/bench_make_inputs" tiffg4 "$count" 2480 3508 300 "$work/tiff"
"$here/build-bench/bench/bench_make_inputs" bmp "$(( count / 2 ))" 1240 1754 150 "$work/bmp"
echo "TIFF input: $(du -sh "$work/tiff" | cut -f1), BMP input: $(du -sh "$work/bmp" | cut -f1)"
read -r zt zm < <(run_zembra "$work/zembra.pdf" "$work/tiff/pages.tif")
read -r tt tm < <(measure tiff2pdf -o "$work/tiff2pdf.pdf" "$work/tiff/pages.tif")
read -r it im < <(measure img2pdf "$work/tiff/pages.tif" -o "$work/img2pdf.pdf")
report "$count-page G4 TIFF -> one PDF" "$zt" "$zm" tiff2pdf "$tt" "$tm"
report "$count-page G4 TIFF -> one PDF" "$zt" "$zm" img2pdf "$it" "$im"
rm -f "$work"/*.pdf
compare "$(( count / 2 )) BMP 24-bit A4 150 dpi -> one PDF" "$work/bmp" "*.bmp"
rm -rf "$work/tiff" "$work/bmp"

# Every frame of an animation is its own page; a file's frames are walked once.
echo "Making a 44-frame 500 x 400 animated GIF..."
"$here/build-bench/bench/bench_make_inputs" gif 44 500 400 96 "$work/gif"
echo "GIF input: $(du -sh "$work/gif" | cut -f1)"
compare "44-frame GIF 500x400 -> one PDF" "$work/gif" "*.gif"
