#!/usr/bin/env bash
# Benchmarks the zembra program against the tools a user would otherwise
# use, on inputs made here, and prints wall-time and peak-memory ratios
# (zembra / other; below 1.0 means zembra is faster or smaller).
#   bench/run.sh [COUNT]                 everything; COUNT raster pages (100)
#   bench/run.sh --only raster [COUNT]   the raster inputs only
#   bench/run.sh --only metafiles [N]    the metafile set only: N EMF and N / 2 WMF pages (20)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
only=all
if [ "${1:-}" = --only ]; then
  only=${2:-}
  shift 2 || true
  case $only in
    raster | metafiles) ;;
    *) echo "usage: bench/run.sh [--only raster|metafiles] [COUNT]" >&2; exit 2 ;;
  esac
fi
count=${1:-100}
meta_count=20
[ "$only" = metafiles ] && meta_count=${1:-20}
bash "$here/scripts/setup.sh"
need=()
if [ "$only" != metafiles ]; then
  command -v img2pdf >/dev/null || need+=(img2pdf)
  command -v tiff2pdf >/dev/null || need+=(libtiff-tools)
fi
# LibreOffice is what the metafile inputs are measured against; only the benchmark needs it.
if [ "$only" != raster ] && ! command -v soffice >/dev/null; then need+=(libreoffice-draw); fi
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
bash "$here/scripts/build.sh" "$here/build-bench" -DCMAKE_BUILD_TYPE=Release -DZBR_TESTS=OFF >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command, prints "seconds peak_kib". time(1) counts hundredths of
# a second, too coarse for a run of a few: a run under a second is timed
# five more times and the median of those taken. With "--out FILE" first,
# FILE is removed before every run, so each one writes a new file.
measure() {
  local out=""
  if [ "$1" = --out ]; then
    out=$2
    shift 2
  fi
  [ -z "$out" ] || rm -f "$out"
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || {
    echo "command failed: $1 (with $(( $# - 1 )) arguments)" >&2
    cat "$work/err.txt" >&2
    return 1
  }
  local secs kib
  read -r secs kib <"$work/time.txt"
  if awk -v s="$secs" 'BEGIN { exit !(s < 1.0) }'; then
    local times=() start end
    for _ in 1 2 3 4 5; do
      [ -z "$out" ] || rm -f "$out"
      start=$EPOCHREALTIME
      "$@" >/dev/null 2>&1
      end=$EPOCHREALTIME
      times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
    done
    secs=$(printf "%s\n" "${times[@]}" | sort -n | sed -n 3p)
  fi
  echo "$secs $kib"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

mkdir -p "$work/tmp"
run_zembra() {  # output, inputs...
  local out=$1
  shift
  measure --out "$out" "$here/build-bench/zembra" -c 'ZBR_SilentRunning()' -c 'ZBR_TempPath("'"$work/tmp"'")' -o "$out" "$@"
}

# label, zembra time, zembra KiB, other name, other time, other KiB[, zembra output bytes, other output bytes]
report() {
  local sizes=""
  [ $# -ge 8 ] && sizes=$(printf ", output %d KiB / %d KiB, size ratio %s" $(( $7 / 1024 )) $(( $8 / 1024 )) \
    "$(ratio "$7" "$8")")
  printf "%-38s zembra %7.3fs %7d KiB | %-8s %7.3fs %7d KiB | time ratio %s, memory ratio %s%s\n" \
    "$1" "$2" "$3" "$4" "$5" "$6" "$(ratio "$2" "$5")" "$(ratio "$3" "$6")" "$sizes"
}

compare() {  # label, input folder, glob
  local label=$1 folder=$2 glob=$3
  read -r zt zm < <(run_zembra "$work/zembra.pdf" "$folder"/$glob)
  read -r it im < <(measure --out "$work/img2pdf.pdf" img2pdf "$folder"/$glob -o "$work/img2pdf.pdf")
  report "$label" "$zt" "$zm" img2pdf "$it" "$im"
  rm -f "$work/zembra.pdf" "$work/img2pdf.pdf"
}


bench_raster() {
  mkdir -p "$work/jpeg" "$work/png" "$work/tiff" "$work/bmp" "$work/gif"
  echo "Making $count A4 300-dpi JPEG pages and $count PNG pages..."
  "$here/build-bench/bench/bench_make_inputs" jpeg "$count" 2480 3508 300 "$work/jpeg"
  "$here/build-bench/bench/bench_make_inputs" png "$count" 1240 1754 150 "$work/png"
  echo "JPEG input: $(du -sh "$work/jpeg" | cut -f1), PNG input: $(du -sh "$work/png" | cut -f1)"
  compare "$count JPEG A4 300 dpi -> one PDF" "$work/jpeg" "*.jpg"
  compare "$count PNG RGB A4 150 dpi -> one PDF" "$work/png" "*.png"
  # The PNG data goes into the PDF as it stands: against copying the files.
  read -r zt zm < <(run_zembra "$work/zembra.pdf" "$work/png"/*.png)
  read -r ct cm < <(measure --out "$work/cat.out" sh -c 'out=$1; shift; cat "$@" > "$out"' sh "$work/cat.out" "$work/png"/*.png)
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
  read -r tt tm < <(measure --out "$work/tiff2pdf.pdf" tiff2pdf -o "$work/tiff2pdf.pdf" "$work/tiff/pages.tif")
  read -r it im < <(measure --out "$work/img2pdf.pdf" img2pdf "$work/tiff/pages.tif" -o "$work/img2pdf.pdf")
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
}

bytes_of() { cat "$@" | wc -c; }

# A ratio means little when pages went missing.
check_pages() {  # pdf, pages expected
  local pages
  pages=$(pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ { print $2 }')
  [ "${pages:-0}" -eq "$2" ] || echo "$(basename "$1") has ${pages:-no} pages for $2 inputs" >&2
}

# Office-style chart pages as EMF and WMF files: zembra's two routes (played
# into a bitmap, the default, or drawn as PDF vectors) against LibreOffice.
bench_metafiles() {
  local n=$1 dir=$work/meta
  mkdir -p "$dir" "$work/lo-warm" "$work/lo-png" "$work/lo-pdf"
  echo "Making $n EMF and $(( n / 2 )) WMF A4 chart pages..."
  "$here/build-bench/bench/bench_make_metafiles" "$n" "$dir"
  "$here/build-bench/bench/bench_make_metafiles" tiny "$work/tiny.emf"
  local files=("$dir"/*.emf "$dir"/*.wmf) label
  echo "Metafile input: $(du -sh "$dir" | cut -f1)"
  label="$(( n + n / 2 )) metafiles,"
  # A profile of its own, so the user's is neither used nor changed.
  local soffice=(soffice "-env:UserInstallation=file://$work/lo-profile" --headless)
  # soffice's first start makes its profile and takes seconds longer than
  # the next ones: a warm-up conversion of a tiny file, outside the timing.
  "${soffice[@]}" --convert-to png --outdir "$work/lo-warm" "$work/tiny.emf" >/dev/null 2>&1 || true
  # One call for the whole set, one PNG a file (a page of the size soffice
  # gives a drawing).
  local st sk pt pk rt rk nt nk out
  read -r st sk < <(measure "${soffice[@]}" --convert-to png --outdir "$work/lo-png" "${files[@]}")
  read -r pt pk < <(measure "${soffice[@]}" --convert-to pdf --outdir "$work/lo-pdf" "${files[@]}")
  local pngs pdfs
  pngs=$(find "$work/lo-png" -name '*.png' | wc -l)
  pdfs=$(find "$work/lo-pdf" -name '*.pdf' | wc -l)
  [ "$pngs" -eq ${#files[@]} ] && [ "$pdfs" -eq ${#files[@]} ] ||
    echo "soffice wrote $pngs PNG and $pdfs PDF files for ${#files[@]} inputs" >&2
  # Pages at the metafiles' own resolution: without it a WMF in twips is
  # laid out at 72 dpi, a page larger than PDF allows for the native route.
  local dpi=(-c 'ZBR_SetDPI(0)')
  rt=""
  if out=$(run_zembra "$work/raster.pdf" "${dpi[@]}" "${files[@]}"); then
    read -r rt rk <<<"$out"
    check_pages "$work/raster.pdf" ${#files[@]}
    report "$label raster route vs PNG" "$rt" "$rk" soffice "$st" "$sk"
  else
    echo "$label zembra's raster route not measured; soffice to PNG ${st}s ${sk} KiB"
  fi
  if out=$(run_zembra "$work/native.pdf" "${dpi[@]}" -c 'ZBR_MetaToNativePDF()' "${files[@]}"); then
    read -r nt nk <<<"$out"
    check_pages "$work/native.pdf" ${#files[@]}
    if [ -n "$rt" ]; then
      report "$label native vs raster route" "$nt" "$nk" raster "$rt" "$rk" \
        "$(bytes_of "$work/native.pdf")" "$(bytes_of "$work/raster.pdf")"
    fi
    report "$label native route vs PDF" "$nt" "$nk" soffice "$pt" "$pk" \
      "$(bytes_of "$work/native.pdf")" "$(bytes_of "$work/lo-pdf"/*.pdf)"
  else
    echo "$label zembra's native route not measured; soffice to PDF ${pt}s ${pk} KiB, $(( $(bytes_of "$work/lo-pdf"/*.pdf) / 1024 )) KiB"
  fi
  rm -rf "$dir" "$work/lo-warm" "$work/lo-png" "$work/lo-pdf" "$work"/*.pdf
}

if [ "$only" != metafiles ]; then bench_raster; fi
if [ "$only" != raster ]; then bench_metafiles "$meta_count"; fi
