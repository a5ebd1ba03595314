#!/usr/bin/env bash
# The Debian packages of scripts/package work for an outside program: they
# are unpacked with dpkg-deb -x into a temporary root (the machine's package
# database is not touched), a program is built against the unpacked -dev
# package with find_package and with pkg-config and run against the test
# server (QUELLOR_DAL_MAIN), and the unpacked quellorctl tells its version.
#
#   check.sh PACKAGES_DIR SOURCE_DIR
set -euo pipefail
packages=$1
src=$2
: "${QUELLOR_DAL_MAIN:?must name the test server}"
fail() { echo "packaging: $*" >&2; exit 1; }

version=$(sed -n 's/^project(quellor-dal VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"
runtime=$packages/libquellor-dal1_${version}_$(dpkg --print-architecture).deb
dev=$packages/libquellor-dal-dev_${version}_$(dpkg --print-architecture).deb
tools=$packages/quellor-dal-tools_${version}_$(dpkg --print-architecture).deb
for deb in "$runtime" "$dev" "$tools"; do
  [ -f "$deb" ] || fail "missing $deb (run scripts/package)"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb is not version $version"
done

# The dependencies between the three and on libpq.
grep -q "libquellor-dal1 (= $version)" <<<"$(dpkg-deb -f "$dev" Depends)" || fail "-dev does not depend on libquellor-dal1"
grep -q "libpq-dev" <<<"$(dpkg-deb -f "$dev" Depends)" || fail "-dev does not depend on libpq-dev"
grep -q "libpq5" <<<"$(dpkg-deb -f "$runtime" Depends)" || fail "libquellor-dal1 does not depend on libpq5"
grep -q "libquellor-dal1 (= $version)" <<<"$(dpkg-deb -f "$tools" Depends)" || fail "the tools do not depend on libquellor-dal1"

work=$(mktemp -d /tmp/qdal-packaging-XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root
for deb in "$runtime" "$dev" "$tools"; do dpkg-deb -x "$deb" "$root"; done
libdir=$(dirname "$(find "$root" -name 'libquellor_dal.so.1' | head -n 1)")
[ -d "$libdir" ] || fail "no libquellor_dal.so.1 in the packages"
# Every file in exactly one package.
dups=$(for deb in "$runtime" "$dev" "$tools"; do dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}'; done | sort | uniq -d)
[ -z "$dups" ] || fail "files in more than one package: $dups"

# find_package against the unpacked -dev package.
cmake -S "$src/tests/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$work/cmake" >/dev/null
out=$(LD_LIBRARY_PATH="$libdir" "$work/cmake/consumer")
[ "$out" = "consumer ok (quellor-dal $version)" ] || fail "find_package consumer printed: $out"

# pkg-config against the unpacked -dev package: the file names /usr as it
# stands, and PKG_CONFIG_SYSROOT_DIR moves it into the unpacked root.
grep -qx 'prefix=/usr' "$libdir/pkgconfig/quellor_dal.pc" || fail "quellor_dal.pc does not name prefix=/usr: $(head -n 1 "$libdir/pkgconfig/quellor_dal.pc")"
[ "$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --variable=includedir quellor_dal)" = /usr/include ] \
  || fail "quellor_dal.pc's includedir is not /usr/include"
flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root" pkg-config --cflags --libs quellor_dal)
[ "$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --modversion quellor_dal)" = "$version" ] || fail "pkg-config version"
g++ -std=c++17 -o "$work/pc-consumer" "$src/tests/consumer/main.cpp" $flags
out=$(LD_LIBRARY_PATH="$libdir" "$work/pc-consumer")
[ "$out" = "consumer ok (quellor-dal $version)" ] || fail "pkg-config consumer printed: $out"

# The unpacked tool.
out=$(LD_LIBRARY_PATH="$libdir" "$root/usr/bin/quellorctl" --version)
[ "$out" = "$version" ] || fail "quellorctl --version printed: $out"
for f in schema/main.sql schema/panel.sql schema/README.md demo-users.sql; do
  [ -f "$root/usr/share/quellor_dal/$f" ] || fail "quellor-dal-tools lacks $f"
done
[ -f "$root/usr/share/doc/libquellor-dal-dev/schema.md" ] || fail "libquellor-dal-dev lacks the schema's description"
echo "packages $version: unpacked, built against with find_package and pkg-config, quellorctl runs: ok"
