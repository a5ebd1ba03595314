#!/usr/bin/env bash
# The Debian packages of scripts/package work for an outside program: they
# are unpacked with dpkg-deb -x into a temporary root (the machine's package
# database is not touched), a program is built against the unpacked -dev
# package with find_package and with pkg-config and run against the test
# server (QUELLOR_DAL_MAIN), and the unpacked quellorctl tells its version.
# The installed documentation is checked, and the packages are installed
# and removed in a dpkg database of the test's own: nothing may stay.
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

# The installed documentation: README, the examples (which build against the
# unpacked package with their own CMakeLists.txt), the schema's description
# naming the SQL files where quellor-dal-tools puts them and no file of the
# sources, the reference when doxygen made one, the example configuration.
doc=$root/usr/share/doc/libquellor-dal-dev
[ -f "$doc/README.md" ] || fail "libquellor-dal-dev lacks README.md"
[ -f "$doc/examples/first_program.cpp" ] || fail "libquellor-dal-dev lacks the examples"
cmake -S "$doc/examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$work/examples" >/dev/null
out=$(echo publish | LD_LIBRARY_PATH="$libdir" QUELLOR_DAL_MAIN="host=/nonexistent" "$work/examples/first_program" 2>&1 || true)
grep -q "DAL_ERR_CONNECT" <<<"$out" || fail "the installed first program, without a server, printed: $out"
# README's way with pkg-config, on the installed first program.
g++ -std=c++17 -o "$work/first_program" "$doc/examples/first_program.cpp" $flags
out=$(echo publish | LD_LIBRARY_PATH="$libdir" QUELLOR_DAL_MAIN="host=/nonexistent" "$work/first_program" operator 2>&1 || true)
grep -q "DAL_ERR_CONNECT" <<<"$out" || fail "first_program built with pkg-config, without a server, printed: $out"
for f in $(grep -o '/usr/share/quellor_dal/[A-Za-z0-9_./-]*[A-Za-z0-9_]' "$doc/schema.md" | sort -u); do
  [ -f "$root$f" ] || fail "schema.md names $f, which no package installs"
done
grep -q '/usr/share/quellor_dal/schema/main.sql' "$doc/schema.md" || fail "schema.md does not say where main.sql is"
! grep -qE '(^|[ (`])(schema|dal|tests|scripts)/[A-Za-z]' "$doc/schema.md" || fail "schema.md names a file of the sources: $(grep -E '(^|[ (`])(schema|dal|tests|scripts)/[A-Za-z]' "$doc/schema.md" | head -n 1)"
if command -v doxygen >/dev/null 2>&1; then
  [ -f "$doc/html/index.html" ] || fail "libquellor-dal-dev lacks the HTML reference"
fi
[ -f "$root/usr/share/doc/quellor-dal-tools/dal.conf.example" ] || fail "quellor-dal-tools lacks dal.conf.example"

# The library's package has no maintainer scripts, so installing and removing
# the packages (in a dpkg database of this test's own) leaves no entry.
scripts=$(dpkg-deb -I "$runtime" | grep -oE ' (preinst|postinst|prerm|postrm) ' || true)
[ -z "$scripts" ] || fail "libquellor-dal1 carries maintainer scripts:$scripts"
admin=$work/dpkg
mkdir -p "$admin/updates" "$admin/info" "$admin/triggers" "$work/inst"
: >"$admin/status"; : >"$admin/available"
dpkg_private() { dpkg --admindir="$admin" --instdir="$work/inst" --force-not-root --force-depends --log=/dev/null "$@"; }
dpkg_private -i "$runtime" "$dev" "$tools" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(tail -n 5 "$work/dpkg.log")"
dpkg_private -r quellor-dal-tools libquellor-dal-dev libquellor-dal1 >"$work/dpkg.log" 2>&1 \
  || fail "dpkg -r: $(tail -n 5 "$work/dpkg.log")"
left=$(dpkg-query --admindir="$admin" -W -f='${db:Status-Abbrev} ${Package}\n' 2>/dev/null || true)
[ -z "$left" ] || fail "dpkg keeps entries after removing the packages: $left"
echo "packages $version: unpacked, built against with find_package and pkg-config, quellorctl runs, documentation complete, removal leaves nothing: ok"
