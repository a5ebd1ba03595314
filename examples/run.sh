#!/usr/bin/env bash
# Runs one example program against databases of its own, copied from the
# private cluster's (QUELLOR_DAL_MAIN and QUELLOR_DAL_PANEL of scripts/pg-local)
# with the demo users loaded; examples/NAME.stdin, when there, is its input.
# Exits with the program's status.
#
#   run.sh PROGRAM
set -euo pipefail
program=$1
name=$(basename "$program")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${QUELLOR_DAL_MAIN:?must name the private cluster's main database}"
: "${QUELLOR_DAL_PANEL:?must name the private cluster's panel database}"

main=qdal_example_main_$$
panel=qdal_example_panel_$$
sql() { psql -X -q -v ON_ERROR_STOP=1 "$@"; }
drop() {
  sql "$QUELLOR_DAL_MAIN dbname=postgres" -c "DROP DATABASE IF EXISTS $main" -c "DROP DATABASE IF EXISTS $panel" || true
}
trap drop EXIT
sql "$QUELLOR_DAL_MAIN dbname=postgres" -c "CREATE DATABASE $main TEMPLATE quellor_db" \
  -c "CREATE DATABASE $panel TEMPLATE lcd_db"
sql "$QUELLOR_DAL_MAIN dbname=$main" -f "$here/../tools/quellorctl/demo-users.sql" >/dev/null

input=/dev/null
[ -f "$here/$name.stdin" ] && input=$here/$name.stdin
QUELLOR_DAL_MAIN="$QUELLOR_DAL_MAIN dbname=$main" QUELLOR_DAL_PANEL="$QUELLOR_DAL_PANEL dbname=$panel" \
  timeout 120 "$program" <"$input"
