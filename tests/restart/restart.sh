#!/usr/bin/env bash
# The library across a restart of its server, with connection reuse and
# prepared statements on: a private cluster of this test's own is stopped
# and started again while the probe keeps its connection and its prepared
# statements; the probe's calls after it must all succeed.
#
#   restart.sh PROBE
set -euo pipefail
probe=$1
pg_local=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/pg-local
work=$(mktemp -d /tmp/qdal-restart-XXXXXX)
chmod 755 "$work"
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true
  "$pg_local" destroy "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

eval "$("$pg_local" start "$work/pg" 2>/dev/null)"
export QUELLOR_DAL_POOL=2 QUELLOR_DAL_PREPARE=1 QUELLOR_DAL_CONFIG=$work/none.conf
: > "$work/none.conf"
"$probe" "$work/flag" &
pid=$!
for _ in $(seq 1 600); do
  [ -f "$work/flag.before" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -f "$work/flag.before" ] || { wait "$pid" || true; echo "restart: the probe did not get ready" >&2; exit 1; }
"$pg_local" stop "$work/pg" >/dev/null 2>&1
eval "$("$pg_local" start "$work/pg" 2>/dev/null)"
touch "$work/flag.after"
status=0
wait "$pid" || status=$?
pid=
exit $status
