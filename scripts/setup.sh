#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and benchmark.
# Safe to run again; runs as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libhpdf-dev libjpeg-dev libpng-dev libtiff-dev zlib1g-dev libgif-dev
  libfreetype-dev libfontconfig-dev libcairo2-dev
  googletest libgtest-dev
  qpdf poppler-utils poppler-data libxml2-utils
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation fonts-crosextra-carlito
  fonts-droid-fallback fonts-urw-base35
  binutils file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "setup: installed ${missing[*]}"
