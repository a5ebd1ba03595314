#!/usr/bin/env bash
# The scripts of scripts/: --help of each exits 0 with its usage, the
# README lists the packages of scripts/packages.txt, and pg-local on
# directories without a cluster, on a stopped cluster and after destroy.
# README's first program is the example, and deps --list has its last line.
#
#   scripts.sh SOURCE_DIR
set -euo pipefail
src=$1
fail() { echo "scripts: $*" >&2; exit 1; }

for s in demo test pg-local fuzz bench deps package format docs tidy check-statements; do
  out=$("$src/scripts/$s" --help 2>&1) || fail "$s --help exited $?"
  first=$(sed -n '2s/^# \{0,1\}//p' "$src/scripts/$s")
  [ "$(head -n 1 <<<"$out")" = "$first" ] || fail "$s --help does not start with its description: $out"
  ! grep -qE '^set |^[a-z_]+=' <<<"$out" || fail "$s --help prints a line of the script: $out"
done

# The README's package list is scripts/packages.txt.
listed=$(grep -v '^#' "$src/scripts/packages.txt" | grep -v '^ *$')
readme=$(sed -n '/^## Packages/,/^## /p' "$src/README.md" | grep -E '^[a-z-]+( optional)?: ')
[ "$listed" = "$readme" ] || fail "README.md's package list differs from scripts/packages.txt: $(diff <(echo "$listed") <(echo "$readme"))"

# README's first program is examples/first_program.cpp as it stands (which
# scripts/test builds and runs).
shown=$(sed -n '/^## Your first program/,/^## /p' "$src/README.md" | sed -n '/^```cpp$/,/^```$/p' | sed '1d;$d')
[ "$shown" = "$(cat "$src/examples/first_program.cpp")" ] \
  || fail "README.md's first program differs from examples/first_program.cpp: $(diff <(echo "$shown") "$src/examples/first_program.cpp")"

# scripts/deps --list ends with what is missing, or says nothing is.
last=$("$src/scripts/deps" --list | tail -n 1)
[[ $last == "nothing missing" || $last == "missing: "* ]] || fail "deps --list ends with: $last"

work=$(mktemp -d /tmp/qdal-scripts-XXXXXX)
chmod 755 "$work"
trap '"$src/scripts/pg-local" destroy "$work/pg" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
pg() { "$src/scripts/pg-local" "$@"; }

# clang without its fuzzer runtime: scripts/fuzz --check says what to
# install (scripts/test then skips fuzzing with that line).
mkdir "$work/bin"
printf '#!/bin/sh\necho "cannot find libclang_rt.fuzzer-x86_64.a" >&2\nexit 1\n' > "$work/bin/clang++"
chmod +x "$work/bin/clang++"
if PATH="$work/bin:$PATH" "$src/scripts/fuzz" --check 2>"$work/err"; then fail "fuzz --check passed without a runtime"; fi
grep -q "libFuzzer runtime is missing.*libclang-rt" "$work/err" || fail "fuzz --check: $(cat "$work/err")"

# No cluster: a directory that does not exist stays so; an empty one stays
# as it was.
mkdir "$work/empty"
for cmd in stop env destroy; do
  if pg "$cmd" "$work/missing" >"$work/out" 2>"$work/err"; then fail "$cmd on a missing directory exited 0"; fi
  grep -q "no cluster in $work/missing" "$work/err" || fail "$cmd on a missing directory: $(cat "$work/err")"
  [ ! -e "$work/missing" ] || fail "$cmd created $work/missing"
  [ ! -s "$work/out" ] || fail "$cmd printed settings for no cluster"
  if pg "$cmd" "$work/empty" >/dev/null 2>"$work/err"; then fail "$cmd on an empty directory exited 0"; fi
  grep -q "no cluster in $work/empty" "$work/err" || fail "$cmd on an empty directory: $(cat "$work/err")"
  [ -z "$(ls -A "$work/empty")" ] || fail "$cmd left files in an empty directory"
done

# port: a free port outside the kernel's range for outgoing connections.
port=$(pg port) || fail "port exited $?"
if read -r lo hi 2>/dev/null </proc/sys/net/ipv4/ip_local_port_range; then
  [ "$port" -lt "$lo" ] || [ "$port" -gt "$hi" ] || fail "port $port is inside the outgoing range $lo-$hi"
fi

# A running cluster, then stopped: env still prints the settings, with a
# warning.
started=$(pg start "$work/pg" 2>"$work/err") || fail "start failed: $(cat "$work/err")"
eval "$started"
psql -X -q -d "$QUELLOR_DAL_MAIN" -tAc "SELECT 1" >/dev/null || fail "the started cluster does not answer"
pg env "$work/pg" >/dev/null 2>"$work/err"
! grep -q warning "$work/err" || fail "env on a running cluster warns: $(cat "$work/err")"
pg stop "$work/pg" 2>/dev/null
pg env "$work/pg" >"$work/out" 2>"$work/err" || fail "env on a stopped cluster exited $?"
grep -q "QUELLOR_DAL_MAIN=" "$work/out" || fail "env on a stopped cluster printed no settings"
grep -q "warning: the cluster in $work/pg is stopped" "$work/err" || fail "env on a stopped cluster: $(cat "$work/err")"

# destroy leaves nothing behind.
pg destroy "$work/pg" 2>/dev/null || fail "destroy exited $?"
[ ! -e "$work/pg" ] || fail "destroy left $work/pg: $(ls -la "$work/pg")"
if pg stop "$work/pg" 2>/dev/null; then fail "stop after destroy exited 0"; fi
echo "scripts: ok"
