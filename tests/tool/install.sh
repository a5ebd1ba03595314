#!/usr/bin/env bash
# An installed quellorctl runs from its prefix: it finds the library through
# its run path and the schema and demo users under share/quellor_dal. It
# loads them into two new databases of the test server (QUELLOR_DAL_MAIN)
# and plays the demo there.
set -euo pipefail
build=$1
: "${QUELLOR_DAL_MAIN:?must name the test server}"
work=$(mktemp -d /tmp/qctl-install-XXXXXX)
main_db=qctl_inst_main_$$
panel_db=qctl_inst_panel_$$
admin="$QUELLOR_DAL_MAIN dbname=postgres"
cleanup() {
  psql -X -q "$admin" -c "DROP DATABASE IF EXISTS $main_db WITH (FORCE)" -c "DROP DATABASE IF EXISTS $panel_db WITH (FORCE)" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
psql -X -q "$admin" -c "CREATE DATABASE $main_db" -c "CREATE DATABASE $panel_db" >/dev/null

export QUELLOR_DAL_MAIN="$QUELLOR_DAL_MAIN dbname=$main_db"
export QUELLOR_DAL_PANEL="$QUELLOR_DAL_MAIN dbname=$panel_db"
unset LD_LIBRARY_PATH
tool=$work/prefix/bin/quellorctl

out=$("$tool" init)
echo "$out"
share=$(cd "$work/prefix" && pwd)/share/quellor_dal
grep -q "loaded $share/schema/main.sql" <<<"$out" \
  || { echo "the installed quellorctl did not load the installed schema" >&2; exit 1; }
"$tool" demo > "$work/demo.txt"
grep -q "demo users operator and mia are added (from $share/demo-users.sql)" "$work/demo.txt" \
  || { cat "$work/demo.txt"; echo "the installed quellorctl did not use the installed demo users" >&2; exit 1; }
[ "$("$tool" jobs --queue history --json | grep -c '"publish_job_id"')" = 1 ]
# The installed upgrade scripts: a main database whose version rows are gone
# counts as version 1, and the dry run names the installed script.
psql -X -q -d "$QUELLOR_DAL_MAIN" -c "DELETE FROM schema_version" >/dev/null
dry=$("$tool" migrate --dry-run)
grep -q "would apply $share/schema/upgrade/main-2.sql" <<<"$dry" \
  || { echo "$dry"; echo "the installed quellorctl did not find the installed upgrade scripts" >&2; exit 1; }
echo "installed quellorctl: ok"

# The manual pages and the completion for bash come with it, and the
# completion asks the installed program.
for f in share/man/man1/quellorctl.1.gz share/man/man5/dal.conf.5.gz share/bash-completion/completions/quellorctl; do
  [ -f "$work/prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
completed=$(bash -c 'source "$1"; COMP_WORDS=("$2" jobs --queue hist); COMP_CWORD=3; _quellorctl; echo "${COMPREPLY[*]}"' \
  _ "$work/prefix/share/bash-completion/completions/quellorctl" "$tool")
[ "$completed" = history ] || { echo "the installed completion gave '$completed'" >&2; exit 1; }
echo "installed manual pages and completion: ok"
