#!/usr/bin/env bash
# The main job: installs what is needed, builds, and converts the bundled
# example images into one PDF with the call trace on.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$here/build"
out="$here/build/example-output"
mkdir -p "$out"
set +e
"$here/build/zembra" \
  -c 'ZBR_Log("'"$out"'/zembra.log", 33)' \
  -c 'ZBR_SetDPI(150)' \
  -c 'ZBR_SetBorder(18, 18, 18, 18)' \
  -c 'ZBR_SetTitle("Zembra example")' \
  -c 'ZBR_SetOutline(2, 3)' \
  -o "$out/example.pdf" \
  "$here"/examples/*.*
status=$?
set -e
echo "zembra exit status: $status (log: $out/zembra.log)"
if [ -f "$out/example.pdf" ] && command -v pdfinfo >/dev/null; then
  pdfinfo "$out/example.pdf"
fi
exit $status
