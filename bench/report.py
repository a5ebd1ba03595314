#!/usr/bin/env python3
"""Writes BENCHMARKS.md from the JSON results of scripts/bench."""
import argparse
import json
import re
import statistics
from datetime import datetime, timezone


def load(path):
    with open(path) as f:
        return json.load(f)


def iterations(doc):
    """The single repetitions (not the aggregates), errors left out."""
    return [b for b in doc["benchmarks"]
            if b.get("run_type", "iteration") == "iteration" and not b.get("error_occurred")]


def base_name(run):
    return re.sub(r"/(real_time|threads:\d+)", "", run["run_name"])


def us(run):
    """Wall time of one iteration in microseconds."""
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[run["time_unit"]]
    return run["real_time"] * scale


def fmt(value, digits=0):
    return f"{value:,.{digits}f}"


def families(doc):
    runs = {}
    for r in iterations(doc):
        runs.setdefault(base_name(r).split("/")[1], []).append(r)
    order = ["Connect", "JobGetStatus", "JobSetStatus", "SettingSet", "JobGetDetail", "JobGetList1000",
             "UserLogin"]
    what = {
        "Connect": "connect and finish only (the floor; library: `CDALSession::Open`/`Close`)",
        "JobGetStatus": "`DB_Job::GetStatus`: one SELECT",
        "JobSetStatus": "`DB_Job::SetStatus`: one UPDATE",
        "SettingSet": "`DB_Setting::Set` with its check: BEGIN, SELECT ... FOR UPDATE, UPDATE, COMMIT",
        "JobGetDetail": "`DB_Job::GetDetail`, committed job with 4 files: 4 SELECTs, 59 columns",
        "JobGetList1000": "`DB_Job::GetList(DAL_JOB_CON_ALL)`, 1,000 ids",
        "UserLogin": "`DB_User::Login`: BEGIN, `quellor_login` (bcrypt check), user look-up, COMMIT",
    }
    lines = ["| Family | Statements | Library (µs) | Raw libpq (µs) | Library / raw | Ratio range over repetitions "
             "| Client CPU library / raw (µs) | Pairs per repetition |",
             "|---|---|---:|---:|---:|---|---:|---:|"]
    for name in order + sorted(set(runs) - set(order)):
        if name not in runs:
            continue
        rs = runs[name]
        med = lambda key: statistics.median(r[key] for r in rs)
        ratios = [r["ratio"] for r in rs]
        lines.append(
            f"| {name} | {what.get(name, '')} | {fmt(med('lib_us'))} | {fmt(med('raw_us'))} | "
            f"**{med('ratio'):.3f}** | {min(ratios):.3f} – {max(ratios):.3f} | "
            f"{fmt(med('lib_cpu_us'))} / {fmt(med('raw_cpu_us'))} | {fmt(med('pairs'))} |")
    reps = max((len(v) for v in runs.values()), default=0)
    return "\n".join(lines), reps


def throughput(direct, pooled):
    reps = max(len([r for r in iterations(direct) if r["threads"] == 1 and "GetStatus" in r["run_name"]]), 1)

    def calls(doc):
        out = {}
        for r in iterations(doc):
            out.setdefault((base_name(r).split("/")[1], r["threads"]), []).append(r["calls"])
        return {k: statistics.median(v) for k, v in out.items()}
    d, p = calls(direct), calls(pooled)
    lines = ["| Operation | Threads | Direct to PostgreSQL (calls/s) | Through PgBouncer (calls/s) | PgBouncer / direct |",
             "|---|---:|---:|---:|---:|"]
    for key in sorted(set(d) | set(p)):
        dv, pv = d.get(key), p.get(key)
        lift = f"{pv / dv:.1f}×" if dv and pv else "–"
        lines.append(f"| {key[0]} | {key[1]} | {fmt(dv) if dv else '–'} | {fmt(pv) if pv else '–'} | {lift} |")
    return "\n".join(lines), reps


def scale(doc):
    pairs, idlist = {}, {}
    for r in iterations(doc):
        parts = base_name(r).split("/")      # scale, List, rows
        name, rows = parts[1], int(parts[2])
        if name == "IdListGet":
            idlist.setdefault(rows, []).append(us(r))
        else:
            pairs.setdefault((name, rows), []).append(r)
    lists = [n for n in ["JobGetList", "JobGetDetailList", "DiskGetList"] if any(k[0] == n for k in pairs)]
    lines = ["| List | Rows | Library: call (ms) | Library: µs per row | Library: added µs per added row "
             "| Raw libpq: µs per row | Raw libpq: added µs per added row | Library / raw | Ratio range "
             "| Client CPU µs per row, library / raw |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---|---:|"]
    for name in lists:
        prev = None
        for rows in sorted(k[1] for k in pairs if k[0] == name):
            rs = pairs[(name, rows)]
            med = lambda key: statistics.median(r[key] for r in rs)
            lib, raw = med("lib_us"), med("raw_us")
            ratios = [r["ratio"] for r in rs]
            if prev is None:
                inc_lib = inc_raw = "–"
            else:
                prows, plib, praw = prev
                inc_lib = f"{(lib - plib) / (rows - prows):.3f}"
                inc_raw = f"{(raw - praw) / (rows - prows):.3f}"
            lines.append(
                f"| {name} | {fmt(rows)} | {lib / 1000:.2f} | {lib / rows:.3f} | {inc_lib} | {raw / rows:.3f} | "
                f"{inc_raw} | **{med('ratio'):.2f}** | {min(ratios):.2f} – {max(ratios):.2f} | "
                f"{med('lib_cpu_us') / rows:.3f} / {med('raw_cpu_us') / rows:.3f} |")
            prev = (rows, lib, raw)
    id_lines = ["| Entries | Whole read (µs) | ns per entry |", "|---:|---:|---:|"]
    for rows in sorted(idlist):
        t = statistics.median(idlist[rows])
        id_lines.append(f"| {fmt(rows)} | {t:.1f} | {t * 1000 / rows:.2f} |")
    reps = max((len(v) for v in pairs.values()), default=0)
    return "\n".join(lines), "\n".join(id_lines), reps


def main():
    ap = argparse.ArgumentParser()
    for opt in ["out", "command", "commands", "cores", "cpu", "postgres", "pgbouncer", "notes", "load", "family",
                "direct", "pgbouncer-results", "scale"]:
        ap.add_argument("--" + opt, required=opt not in ("notes", "load"))
    a = ap.parse_args()

    fam_doc = load(a.family)
    fam_table, fam_reps = families(fam_doc)
    tp_table, tp_reps = throughput(load(a.direct), load(a.pgbouncer_results))
    scale_table, id_table, scale_reps = scale(load(a.scale))
    with open(a.commands) as f:
        commands = f.read().strip()
    ctx = fam_doc["context"]
    notes = ""
    if a.notes:
        try:
            with open(a.notes) as f:
                notes = f.read().strip()
        except FileNotFoundError:
            pass

    load_line = f"\n- Load average (1, 5, 15 min) at the start and at the end of the run: {a.load}" if a.load else ""
    text = f"""# Benchmarks

Written by `{a.command}` on {datetime.now(timezone.utc).strftime('%Y-%m-%d %H:%M UTC')}; every figure below comes
from that one run. Run it again to reproduce them on another machine.

- Machine: {a.cores} cores ({a.cpu}), {ctx.get('num_cpus')} CPUs seen by the benchmark library
- PostgreSQL {a.postgres} (private cluster of `scripts/pg-local`, unix socket, `fsync=off`), {a.pgbouncer}
- Library and benchmarks built in Release (`build/bench`){load_line}
- Exact command: `{a.command}`, which ran:

```
{commands}
```

Every operation of the library opens its own connection, so its floor is what libpq and PostgreSQL need to
connect, run the statements and disconnect. Each raw-libpq baseline runs the same statements, with the same
values, on a connection of its own (connect, execute, read the same values, finish), in the same program.

## Library against raw libpq

Each benchmark pairs the two: every iteration makes one library call and one raw call, in alternating order,
and times each call on its own. Per repetition the table takes the median of each side and their ratio; the
figures shown are the medians over {fam_reps} repetitions (randomly interleaved with the other families), and
the range is the lowest and highest per-repetition ratio. Client CPU is this thread's CPU time per call: the
library's own work is the difference between its two figures.

{fam_table}

## Throughput: direct and through PgBouncer

Calls per second over all threads, each call on its own connection as the library always works (median of
{tp_reps} repetitions). Through PgBouncer the library's `QUELLOR_DAL_MAIN` names PgBouncer's unix
socket; PgBouncer runs in transaction pooling mode with `bench/pgbouncer.ini` and keeps its own server
connections, so a call costs a connection to PgBouncer instead of a new server process. Each thread works on a
job row of its own.

{tp_table}

## Lists as they grow

The same statement over 1,000, 10,000 and 100,000 rows, the library's call paired with its raw baseline as
above (medians over {scale_reps} repetitions; the range is the lowest and highest per-repetition ratio). "µs per
row" is the whole call divided by its rows, so it falls while the fixed connection cost is spread; "added µs per
added row" is the growth from the previous size divided by the added rows: flat means linear. Client CPU is the
benchmark thread's CPU time per call, which the machine's load disturbs less than the wall time.

{scale_table}

Reading a `CIdList` by `Get` from position 0 to the end (no database):

{id_table}

## Noise

A connection costs milliseconds and varies with the machine's load (other programs may run at the same time:
see the load average above), while the library's own work is microseconds. A single repetition's median wanders by several
percent; pairing the two sides call by call cancels most of that drift, and the ratio range above shows what is
left. Ratios within about ±3 % of 1.00 are not distinguishable from noise here; the client CPU figures are the
steadier measure of what the library itself adds.
"""
    if notes:
        text += "\n" + notes + "\n"
    with open(a.out, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
