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


FAMILY_ORDER = ["Connect", "JobGetStatus", "JobSetStatus", "SettingSet", "JobGetDetail", "JobGetList1000",
                "UserLogin"]
FAMILY_WHAT = {
    "Connect": "connect and finish only (the floor; library: `CDALSession::Open`/`Close`)",
    "JobGetStatus": "`DB_Job::GetStatus`: one SELECT",
    "JobSetStatus": "`DB_Job::SetStatus`: one UPDATE",
    "SettingSet": "`DB_Setting::Set` with its check: BEGIN, SELECT ... FOR UPDATE, UPDATE, COMMIT",
    "JobGetDetail": "`DB_Job::GetDetail`, committed job with 4 files: 4 SELECTs, 59 columns",
    "JobGetList1000": "`DB_Job::GetList(DAL_JOB_CON_ALL)`, 1,000 ids",
    "UserLogin": "`DB_User::Login`: BEGIN, `quellor_login` (bcrypt check), user look-up, COMMIT",
}
# A family's library time over raw libpq's must stay at or below this.
FAMILY_LIMIT = 1.05


def families(doc):
    """The family table, the repetitions, and each family's median ratio."""
    runs = {}
    for r in iterations(doc):
        runs.setdefault(base_name(r).split("/")[1], []).append(r)
    lines = ["| Family | Statements | Library (µs) | Raw libpq (µs) | Library / raw | Ratio range over repetitions "
             "| Client CPU library / raw (µs) | Pairs per repetition | Library round trips per call |",
             "|---|---|---:|---:|---:|---|---:|---:|---:|"]
    ratios_by_family = {}
    for name in FAMILY_ORDER + sorted(set(runs) - set(FAMILY_ORDER)):
        if name not in runs:
            continue
        rs = runs[name]
        med = lambda key: statistics.median(r[key] for r in rs)
        ratios = [r["ratio"] for r in rs]
        ratios_by_family[name] = med("ratio")
        trips = f"{med('lib_round_trips'):.2f}" if all("lib_round_trips" in r for r in rs) else "–"
        lines.append(
            f"| {name} | {FAMILY_WHAT.get(name, '')} | {fmt(med('lib_us'), 1)} | {fmt(med('raw_us'), 1)} | "
            f"**{med('ratio'):.3f}** | {min(ratios):.3f} – {max(ratios):.3f} | "
            f"{fmt(med('lib_cpu_us'), 1)} / {fmt(med('raw_cpu_us'), 1)} | {fmt(med('pairs'))} | {trips} |")
    reps = max((len(v) for v in runs.values()), default=0)
    errors = sorted({f"{base_name(b)}: {b.get('error_message', '')}" for b in doc["benchmarks"]
                     if b.get("error_occurred")})
    if errors:
        lines.append("")
        lines.append("Benchmarks that failed in this run (left out of the table): "
                     + "; ".join(f"`{e}`" for e in errors))
    return "\n".join(lines), reps, ratios_by_family


def calls(doc, part="throughput"):
    """Median calls per second by (operation, threads) of one part (throughput or throughput-raw)."""
    out = {}
    for r in iterations(doc):
        name = base_name(r).split("/")
        if name[0] == part:
            out.setdefault((name[1], r["threads"]), []).append(r["calls"])
    return {k: statistics.median(v) for k, v in out.items()}


def cell(v):
    return fmt(v) if v else "–"


def lift(a, b, digits=1):
    return f"{a / b:.{digits}f}×" if a and b else "–"


def throughput(direct, pooled, reuse, reuse_pooled):
    reps = max(len([r for r in iterations(direct) if r["threads"] == 1 and "GetStatus" in r["run_name"]]), 1)
    d, p, u, up = calls(direct), calls(pooled), calls(reuse), calls(reuse_pooled)
    w = calls(reuse, "throughput-raw")
    lines = ["| Operation | Threads | Direct (calls/s) | PgBouncer (calls/s) | Reuse (calls/s) "
             "| Reuse through PgBouncer (calls/s) | Raw libpq, connection kept (calls/s) | PgBouncer / direct "
             "| Reuse / PgBouncer | Reuse / raw kept |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for key in sorted(set(d) | set(p) | set(u) | set(up) | set(w)):
        dv, pv, uv, upv, wv = d.get(key), p.get(key), u.get(key), up.get(key), w.get(key)
        lines.append(f"| {key[0]} | {key[1]} | {cell(dv)} | {cell(pv)} | {cell(uv)} | {cell(upv)} | {cell(wv)} | "
                     f"{lift(pv, dv)} | {lift(uv, pv)} | {lift(uv, wv, 2)} |")
    return "\n".join(lines), reps, (d, p, u, up, w)


def kept(reuse):
    """The reuse run's library figures with and without prepare beside raw libpq's two forms."""
    u, q = calls(reuse), calls(reuse, "throughput-prep")
    w, wp = calls(reuse, "throughput-raw"), calls(reuse, "throughput-rawprep")
    lines = ["| Operation | Threads | Library, reuse (calls/s) | Library, reuse and prepare (calls/s) "
             "| Raw libpq, PQexec (calls/s) | Raw libpq, prepared (calls/s) | Reuse / raw PQexec "
             "| Prepare / raw PQexec | Prepare / raw prepared |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for key in sorted(set(u) | set(q)):
        uv, qv, wv, wpv = u.get(key), q.get(key), w.get(key), wp.get(key)
        lines.append(f"| {key[0]} | {key[1]} | {cell(uv)} | {cell(qv)} | {cell(wv)} | {cell(wpv)} | "
                     f"{lift(uv, wv, 2)} | {lift(qv, wv, 2)} | {lift(qv, wpv, 2)} |")
    return "\n".join(lines), (u, q, w, wp)


LOCKSTEP_PAIRS = [
    ("JobGetStatus-vs-PQexec", "`DB_Job::GetStatus`, reuse", "raw `PQexec`, value formatted in"),
    ("JobGetStatus-vs-PQexecParams", "`DB_Job::GetStatus`, reuse", "raw `PQexecParams`, value bound"),
    ("JobGetStatus-prepare-vs-PQexec", "`DB_Job::GetStatus`, reuse and prepare", "raw `PQexec`, value formatted in"),
    ("JobGetStatus-prepare-vs-prepared", "`DB_Job::GetStatus`, reuse and prepare", "raw `PQexecPrepared`"),
    ("SettingSet-vs-four-trips", "`DB_Setting::Set`, reuse", "raw, four round trips"),
    ("SettingSet-prepare-vs-four-trips", "`DB_Setting::Set`, reuse and prepare", "raw, four round trips"),
]


def lockstep(doc):
    """The lockstep runs by (pair, threads): their counters."""
    out = {}
    if doc is None:
        return out
    for r in doc["benchmarks"]:
        if r.get("error_occurred"):
            continue
        name = r["run_name"].split("/")
        if name[0] != "lockstep":
            continue
        threads = int(next(p for p in name if p.startswith("threads:")).split(":")[1])
        out[(name[1], threads)] = r
    return out


def lockstep_table(ls):
    lines = ["| Library | Raw libpq | Threads | Library (calls/s) | Raw (calls/s) | Ratio | Range "
             "| Library CPU, user + kernel (µs/call) | Raw CPU, user + kernel (µs/call) |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|"]
    for pair, lib, raw in LOCKSTEP_PAIRS:
        for n in (1, 4, 16):
            r = ls.get((pair, n))
            if r is None:
                continue
            lines.append(f"| {lib} | {raw} | {n} | {fmt(r['lib_calls_per_s'])} | {fmt(r['raw_calls_per_s'])} | "
                         f"{r['ratio']:.3f} | {r['ratio_min']:.2f}–{r['ratio_max']:.2f} | "
                         f"{r['lib_user_us']:.2f} + {r['lib_sys_us']:.2f} | {r['raw_user_us']:.2f} + {r['raw_sys_us']:.2f} |")
    return "\n".join(lines)


def targets(off_ratios, on_ratios, tp, kp, ls):
    """The figures the connection reuse was built to reach, checked against this run."""
    _, p, u, _, _ = tp
    ku, kq, kw, kwp = kp
    lines = ["| Target | This run | Met |", "|---|---:|:---:|"]

    def row(what, value, ok):
        lines.append(f"| {what} | {value} | {'yes' if ok else '**no**'} |")

    def ratio_row(what, pair, n, a, b, limit):
        # Judged on the lockstep figure when there is one (the paired
        # measure); the separate runs' ratio is shown beside it.
        r = ls.get((pair, n))
        unpaired = f"{a / b:.2f}" if a and b else None
        if r is not None:
            value = f"{r['ratio']:.2f} in lockstep" + (f" ({unpaired} in separate runs)" if unpaired else "")
            row(what + f": at least {limit}", value, r["ratio"] >= limit)
        elif unpaired:
            row(what + f": at least {limit}", unpaired, a / b >= limit)

    def threads(n):
        return f"{n} thread{'s' if n > 1 else ''}"
    for n in (1, 4, 16):
        ratio_row(f"`DB_Job::GetStatus` with reuse against raw `PQexec` on a kept connection, {threads(n)}",
                  "JobGetStatus-vs-PQexec", n, ku.get(("JobGetStatus", n)), kw.get(("JobGetStatus", n)), 0.95)
    for n in (1, 4, 16):
        ratio_row(f"… against raw `PQexecParams` (the value bound, as the library binds it), {threads(n)}",
                  "JobGetStatus-vs-PQexecParams", n, None, None, 0.95)
    for n in (1, 16):
        ratio_row(f"… with prepare against raw `PQexec`, {threads(n)}", "JobGetStatus-prepare-vs-PQexec", n,
                  kq.get(("JobGetStatus", n)), kw.get(("JobGetStatus", n)), 1.5)
    for n in (1, 4, 16):
        ratio_row(f"… with prepare against raw prepared (`PQexecPrepared`), {threads(n)}",
                  "JobGetStatus-prepare-vs-prepared", n, kq.get(("JobGetStatus", n)), kwp.get(("JobGetStatus", n)),
                  0.95)
    ratio_row("`DB_Setting::Set`-shaped transaction with reuse against raw's four round trips, 16 threads",
              "SettingSet-vs-four-trips", 16, ku.get(("SettingSet", 16)), kw.get(("SettingSet", 16)), 0.95)
    ratio_row("… pipelined and prepared against raw's four round trips, 16 threads",
              "SettingSet-prepare-vs-four-trips", 16, kq.get(("SettingSet", 16)), kw.get(("SettingSet", 16)), 1.5)
    one, bouncer_one, sixteen = u.get(("JobGetStatus", 1)), p.get(("JobGetStatus", 1)), u.get(("JobGetStatus", 16))
    if one:
        row("`DB_Job::GetStatus` with reuse, 1 thread: at least 15,000 calls/s", fmt(one), one >= 15000)
    if one and bouncer_one:
        row("… at least 3× PgBouncer's figure (1 thread, same run)", f"{one / bouncer_one:.1f}×",
            one >= 3 * bouncer_one)
    if sixteen:
        row("`DB_Job::GetStatus` with reuse, 16 threads: at least 150,000 calls/s", fmt(sixteen), sixteen >= 150000)
    for label, ratios in (("reuse on (raw libpq on a kept connection)", on_ratios),
                          ("reuse off (raw libpq connecting per call)", off_ratios)):
        if not ratios:
            continue
        worst = max(ratios, key=ratios.get)
        above = [f"{n} {v:.3f}" for n, v in ratios.items() if v > FAMILY_LIMIT]
        row(f"Every family within {FAMILY_LIMIT:.2f} of raw libpq, {label}",
            "highest " + f"{worst} {ratios[worst]:.3f}" + (f"; above: {', '.join(above)}" if above else ""),
            not above)
    return "\n".join(lines)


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
    for opt in ["out", "command", "commands", "cores", "cpu", "postgres", "pgbouncer", "notes", "load", "reuse-pool",
                "family", "family-reuse", "direct", "pgbouncer-results", "reuse", "reuse-pgbouncer", "scale", "busy",
                "lockstep", "lockstep-rounds", "lockstep-ms", "pinned"]:
        ap.add_argument("--" + opt, required=opt not in ("notes", "load", "busy", "lockstep", "lockstep-rounds",
                                                          "lockstep-ms", "pinned"))
    a = ap.parse_args()

    fam_doc = load(a.family)
    fam_table, fam_reps, off_ratios = families(fam_doc)
    reuse_table, reuse_reps, on_ratios = families(load(a.family_reuse))
    tp_table, tp_reps, tp = throughput(load(a.direct), load(a.pgbouncer_results), load(a.reuse),
                                       load(a.reuse_pgbouncer))
    kept_table, kp = kept(load(a.reuse))
    ls = lockstep(load(a.lockstep) if a.lockstep else None)
    target_table = targets(off_ratios, on_ratios, tp, kp, ls)
    ls_section = ""
    if ls:
        ls_section = f"""
## In lockstep: the library and raw libpq in alternating rounds

The kept-connection figures above come from separate benchmarks, half a second each; a change of the machine's
load between two of them moves their ratio by tens of per cent between runs of the same tree. Here the two
sides alternate within one measurement: every thread runs the library's call for a round of {a.lockstep_ms} ms,
then all run the raw call for a round, and so on, {a.lockstep_rounds} rounds of each, the order turning at each
pair (library then raw, raw then library, ...). Each thread keeps its raw connection open and the library keeps
its connections (`QUELLOR_DAL_POOL={a.reuse_pool}`); each thread works on a job and a setting of its own. The
ratio is the median over the pairs of rounds of the library's calls per second over raw's; the range is the
lowest and highest pair. CPU is the client threads' own per call, in user mode and in the kernel (the kernel's
part is the system calls and the scheduling around each round trip); their sum is exact, the split between the
two is sampled at the kernel's tick and is rough where a side made few calls. The targets above are judged on
these ratios.

{lockstep_table(ls)}
"""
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
    if a.busy:
        load_line += f"\n- The machine is shared; the busiest processes at the start (CPU %): {a.busy}"
    if a.pinned:
        load_line += f"\n- The one-thread paired parts (the families and the lists): {a.pinned}"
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

By default every operation of the library opens its own connection, so its floor is what libpq and PostgreSQL
need to connect, run the statements and disconnect. With connection reuse on (`QUELLOR_DAL_POOL` > 0) the
library's operations keep idle connections and take one per call, so the floor becomes the statements
themselves. Each table below says which raw-libpq baseline it is measured against; a baseline always runs the
same statements, with the same values, and reads the same values, in the same program.

## Targets

{target_table}

## Library against raw libpq, connection reuse off

Each benchmark pairs the two: every iteration makes one library call and one raw call, in alternating order,
and times each call on its own. Per repetition the table takes the median of each side and their ratio; the
figures shown are the medians over {fam_reps} repetitions (randomly interleaved with the other families), and
the range is the lowest and highest per-repetition ratio. Client CPU is this thread's CPU time per call: the
library's own work is the difference between its two figures. Here the library connects per call, and the raw
baseline does too: connect, execute, read, finish.

{fam_table}

## Library against raw libpq, connection reuse on

The same pairs in a run with `QUELLOR_DAL_POOL={a.reuse_pool}` (medians over {reuse_reps} repetitions): the
library takes its idle connection for every call, and the raw baseline runs the statements on one connection
that it opened once and keeps open. Before timing, each benchmark checks that the reuse takes effect: after a
call the library holds exactly one server backend, and ten further calls leave that same one (otherwise it
fails instead of measuring new connections). `Connect` is left out: a caller's `CDALSession::Open` never
reuses.

{reuse_table}

## Throughput: direct, through PgBouncer, and with connection reuse

Calls per second over all threads (median of {tp_reps} repetitions). Each thread works on a job row of its own.

- Direct: reuse off, every call connects to the server.
- PgBouncer: reuse off, the library's `QUELLOR_DAL_MAIN` names PgBouncer's unix socket; PgBouncer runs in
  transaction pooling mode with `bench/pgbouncer.ini` and keeps its own server connections, so a call costs a
  connection to PgBouncer instead of a new server process.
- Reuse: `QUELLOR_DAL_POOL={a.reuse_pool}`, directly to the server: each call takes an idle connection of the
  process.
- Reuse through PgBouncer: `QUELLOR_DAL_POOL={a.reuse_pool}` with `QUELLOR_DAL_MAIN` naming PgBouncer: the
  process keeps its connections to PgBouncer.
- Raw libpq, connection kept: the same statement in raw libpq, each thread on one connection opened before
  timing; the ceiling for a client that keeps its connection. It runs in the same program run as the reuse
  figures, randomly interleaved with them, so that the machine's load hits both alike.

{tp_table}

## With the connection kept: prepared statements and fewer round trips

From the same reuse run (`QUELLOR_DAL_POOL={a.reuse_pool}`), randomly interleaved with it: the library as
above, the library with `QUELLOR_DAL_PREPARE=1` (set before the benchmark's threads start), raw libpq on a
connection each thread keeps as a hand-written program would (the value formatted into the text, `PQexec`; the
Set-shaped transaction `BEGIN`, `SELECT ... FOR UPDATE`, `UPDATE`, `COMMIT` in four round trips), and raw libpq
with the statements prepared once per connection (`PQexecPrepared`; the transaction as the library sends it:
`BEGIN` with the read and `COMMIT` with the update in pipeline mode). `SettingSet` here gives each thread a
setting of its own. The library's `DB_Setting::Set` sends `BEGIN` with its locking read and `COMMIT` with its
update whether prepare is on or not: two round trips.

{kept_table}
{ls_section}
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

With reuse off, a connection costs milliseconds and varies with the machine's load (other programs may run at the same time:
see the load average above), while the library's own work is microseconds. A single repetition's median wanders by several
percent; pairing the two sides call by call cancels most of that drift, and the ratio range above shows what is
left. Ratios within about ±3 % of 1.00 are not distinguishable from noise here; the client CPU figures are the
steadier measure of what the library itself adds. With reuse on, a call takes tens of microseconds and the
library's own work is a few of them, so the ratios there measure that work directly; they still move with the
machine's load by a few percent between runs.
"""
    if notes:
        text += "\n" + notes + "\n"
    with open(a.out, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
