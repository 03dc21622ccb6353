#!/usr/bin/env bash
# Installs the build tree under a fresh prefix, builds the C host against
# it through pkg-config and through the CMake package, and converts one
# image with each. Usage: run_installed_host.sh BUILD_DIR SOURCE_DIR WORK_DIR [extra C flags]
set -euo pipefail
build=$1 source=$2 work=$3
shift 3
extra=("$@")
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
test -L "$prefix/lib/libzembra.so"
test -f "$prefix/include/zembra.h"
test -x "$prefix/bin/zembra"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
cc "${extra[@]}" -o "$work/host" "$source/tests/install/host.c" $(pkg-config --cflags --libs zembra) \
  -Wl,-rpath,"$prefix/lib"
# grep reads all of ldd's output: with -q it could quit first, and under
# pipefail ldd's broken pipe would fail the script.
ldd "$work/host" | grep "$prefix/lib/libzembra.so.2" >/dev/null
"$work/host" "$source/examples/gradient.jpg" "$work/pkgconfig.pdf"
qpdf --check "$work/pkgconfig.pdf" >/dev/null
"$prefix/bin/zembra" -o "$work/cli.pdf" "$source/examples/gradient.jpg" >/dev/null
qpdf --check "$work/cli.pdf" >/dev/null
cmake -S "$source/tests/install/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="${extra[*]}" -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/host" "$source/examples/gradient.jpg" "$work/cmake.pdf"
qpdf --check "$work/cmake.pdf" >/dev/null
echo "installed host: pkg-config and CMake package builds converted their image"
