#!/usr/bin/env bash
# Installs the built library into a temporary prefix, then builds and runs a
# program against it twice: with find_package and with pkg-config. Then
# configures a project that takes the sources in with add_subdirectory, and
# builds the program against the build tree itself (CMake package and
# pkg-config file of the build tree).
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d /tmp/qdal-consumer-XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$src/tests/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
LD_LIBRARY_PATH="$work/prefix/lib" "$work/cmake/consumer"
pcdir=$(dirname "$(find "$work/prefix" -name quellor_dal.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs quellor_dal)
g++ -std=c++17 -o "$work/pc-consumer" "$src/tests/consumer/main.cpp" $flags
LD_LIBRARY_PATH="$work/prefix/lib" "$work/pc-consumer"
# The soname carries the major version.
objdump -p "$(find "$work/prefix" -name 'libquellor_dal.so.*.*' | head -n 1)" | grep -q 'SONAME.*libquellor_dal.so.1'
# Only the runtime component: the library and nothing else.
cmake --install "$build" --prefix "$work/runtime" --component runtime >/dev/null
[ "$(cd "$work/runtime" && find . -type f -o -type l | sed 's|.*/||' | sort | tr '\n' ' ')" = \
  "libquellor_dal.so.1 libquellor_dal.so.$(sed -n 's/^project(quellor-dal VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt") " ] \
  || { echo "the runtime component holds more than the library:" >&2; find "$work/runtime" >&2; exit 1; }
cmake -S "$src/tests/consumer/subdir" -B "$work/subdir" -DQDAL_SOURCE_DIR="$src" >/dev/null
# From the build tree, without installing: its CMake package and its
# pkg-config file.
cmake -S "$src/tests/consumer" -B "$work/tree" -Dquellor_dal_DIR="$build" >/dev/null
cmake --build "$work/tree" >/dev/null
"$work/tree/consumer"
flags=$(PKG_CONFIG_PATH="$build/pkgconfig" pkg-config --cflags --libs quellor_dal)
g++ -std=c++17 -o "$work/tree-pc-consumer" "$src/tests/consumer/main.cpp" $flags \
  -Wl,-rpath,"$(PKG_CONFIG_PATH="$build/pkgconfig" pkg-config --variable=libdir quellor_dal)"
"$work/tree-pc-consumer"
