#!/usr/bin/env bash
# Failover: a primary with a synchronous streaming standby, the library
# pointed at both hosts with target_session_attrs=read-write. The primary is
# killed and the standby promoted; operations may fail with DAL_ERR_CONNECT
# during the switch, then succeed and find everything committed before it.
#
#   failover.sh PROBE SCHEMA_DIR [POOL]
#
# With POOL > 0 the library keeps idle connections (QUELLOR_DAL_POOL) and one
# process writes and recovers, so that its kept connections to the old
# primary are there when it dies.
set -euo pipefail
probe=$1
schema_dir=$2
pool=${3:-0}
export QUELLOR_DAL_POOL=$pool

bindir=$(dirname "$(readlink -f "$(command -v pg_ctl 2>/dev/null || ls -d /usr/lib/postgresql/*/bin/pg_ctl | sort -V | tail -n 1)")")
if [ "$(id -u)" = 0 ]; then as_pg() { runuser -u postgres -- "$@"; }; else as_pg() { "$@"; }; fi

work=$(mktemp -d /tmp/qdal-failover-XXXXXX)
[ "$(id -u)" = 0 ] && chown postgres "$work"
cleanup() {
  for d in primary standby; do
    [ -f "$work/$d/postmaster.pid" ] && as_pg "$bindir/pg_ctl" -D "$work/$d" -m immediate -w stop >/dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

pg_local=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/pg-local
free_port() { "$pg_local" port; }
p1=$(free_port)
p2=$(free_port)
while [ "$p2" = "$p1" ]; do p2=$(free_port); done

as_pg "$bindir/initdb" -D "$work/primary" -A trust -U postgres -E UTF8 --locale=C --no-sync >/dev/null
cat >> "$work/primary/postgresql.conf" <<CONF
port = $p1
listen_addresses = '127.0.0.1'
unix_socket_directories = '$work'
fsync = off
wal_level = replica
max_wal_senders = 4
hot_standby = on
datestyle = 'iso, ymd'
timezone = 'UTC'
CONF
as_pg "$bindir/pg_ctl" -D "$work/primary" -l "$work/primary.log" -w start >/dev/null
psql -X -q -h 127.0.0.1 -p "$p1" -U postgres -d postgres -c "CREATE DATABASE quellor_db" >/dev/null
psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$p1" -U postgres -d quellor_db -f "$schema_dir/main.sql" >/dev/null

as_pg "$bindir/pg_basebackup" -h 127.0.0.1 -p "$p1" -U postgres -D "$work/standby" -R -X stream -c fast >/dev/null
sed -i "s/^port = .*/port = $p2/" "$work/standby/postgresql.conf"
as_pg "$bindir/pg_ctl" -D "$work/standby" -l "$work/standby.log" -w start >/dev/null
for _ in $(seq 1 100); do
  state=$(psql -X -tA -h 127.0.0.1 -p "$p1" -U postgres -d postgres -c "SELECT state FROM pg_stat_replication" || true)
  [ "$state" = streaming ] && break
  sleep 0.1
done
[ "$state" = streaming ] || { echo "standby did not start streaming"; exit 1; }
# From now on a commit returns only once the standby has it.
psql -X -q -h 127.0.0.1 -p "$p1" -U postgres -d postgres \
  -c "ALTER SYSTEM SET synchronous_standby_names = '*'" -c "SELECT pg_reload_conf()" >/dev/null

export QUELLOR_DAL_MAIN="host=127.0.0.1,127.0.0.1 port=$p1,$p2 dbname=quellor_db user=postgres target_session_attrs=read-write connect_timeout=2"
writes=25

if [ "$pool" -gt 0 ]; then
  echo "== one process with connection reuse ($pool): writing $writes changes through the primary"
  flag=$work/flag
  "$probe" both "$writes" 60 "$flag" &
  probe_pid=$!
  for _ in $(seq 1 600); do [ -f "$flag.written" ] && break; kill -0 "$probe_pid" 2>/dev/null || break; sleep 0.1; done
  [ -f "$flag.written" ] || { wait "$probe_pid" || true; echo "the probe did not finish writing"; exit 1; }
  echo "== killing the primary, promoting the standby"
  as_pg "$bindir/pg_ctl" -D "$work/primary" -m immediate -w stop >/dev/null
  touch "$flag"
else
  echo "== writing $writes changes through the primary"
  timeout 60 "$probe" write "$writes"
  echo "== killing the primary, promoting the standby"
  as_pg "$bindir/pg_ctl" -D "$work/primary" -m immediate -w stop >/dev/null
  "$probe" recover "$writes" 60 &
  probe_pid=$!
fi
sleep 1
as_pg "$bindir/pg_ctl" -D "$work/standby" -w promote >/dev/null
wait "$probe_pid"
echo "== failover passed"
