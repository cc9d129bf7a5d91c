#!/usr/bin/env bash
# Installs the built library into a scratch prefix and builds a program
# against it twice: with pkg-config and with find_package. Both must run and
# exit with the program's own code (7).
set -euo pipefail
build=$1
src=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(ls -d "$work"/prefix/lib*/ | head -1)
export PKG_CONFIG_PATH=$libdir/pkgconfig
export LD_LIBRARY_PATH=$libdir
c++ $(pkg-config --cflags orva) "$src/consumer/main.cpp" -o "$work/with_pkgconfig" $(pkg-config --libs orva)
status=0; "$work/with_pkgconfig" || status=$?
[ "$status" = 7 ] || { echo "pkg-config build exited $status"; exit 1; }
cmake -S "$src/consumer" -B "$work/cm" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cm" >/dev/null
status=0; "$work/cm/consumer" || status=$?
[ "$status" = 7 ] || { echo "find_package build exited $status"; exit 1; }
readelf -d "$work/with_pkgconfig" | grep -q 'liborva.so.0' || { echo "not linked against the soname"; exit 1; }
echo "install: pkg-config and find_package consumers ok"
