#!/usr/bin/env bash
# Programs built against 1.0 and 1.1 keep loading: every symbol that the
# 1.1.0 library defined (tests/abi/symbols-1.1.0.txt) is still defined by the
# built library. Instances of the standard library's templates that happened
# to be exported (std::vector growth and the like) are left out: a program
# carries its own copy of each.
#
#   check.sh LIBRARY SYMBOL_LIST
set -euo pipefail
lib=$1
list=$2
command -v nm >/dev/null 2>&1 || { echo "abi: nm not found (binutils)" >&2; exit 1; }
have=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort -u)
missing=$(grep -v '^#' "$list" | grep -Ev '^_Z(Z?N|T[ISV])?K?St' | sort -u | comm -23 - <(echo "$have"))
if [ -n "$missing" ]; then
  echo "abi: $(basename "$lib") no longer defines these 1.1.0 symbols:" >&2
  echo "$missing" | c++filt | sed 's/^/  /' >&2
  exit 1
fi
echo "abi: every 1.1.0 symbol of $(grep -v '^#' "$list" | grep -Evc '^_Z(Z?N|T[ISV])?K?St') is defined by $(basename "$lib")"
