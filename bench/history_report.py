#!/usr/bin/env python3
"""The "Years of history" section of BENCHMARKS.md from the history/ runs.

    history_report.py --results history.json [--plans plans.txt] --out section.md

Takes the median of each history/ benchmark at both sizes and writes, per
operation, the time of one call at 1,000 and at 1,000,000 jobs and its growth:
for an operation whose answer does not grow the ratio of the two times (at
most 3x), for a full list the ratio of the times per row (at most 2x). The
history-writes/ pair gives the 16-thread write rate with and without the kept
count. Exits 1 when a bound is missed, so that the run says so.
"""
import argparse
import json
import re
import sys

NON_GROWING_BOUND = 3.0
PER_ROW_BOUND = 2.0


def medians(path):
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = re.sub(r"/(iterations|min_time|real_time|threads)[^/]*", "", b["run_name"])
        out[name] = b
    return out


def fmt_us(us):
    if us >= 10000:
        return f"{us / 1000:,.1f} ms"
    return f"{us:,.1f} µs"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--results", required=True)
    p.add_argument("--plans", help="the plan check's output at a million jobs")
    p.add_argument("--out", required=True)
    a = p.parse_args()
    m = medians(a.results)

    ops = []
    for name in m:
        match = re.match(r"history/(.+)/1000$", name)
        if match and f"history/{match.group(1)}/1000000" in m:
            ops.append(match.group(1))

    lines = []
    missed = []
    lines.append("| Operation | Kind | Rows at 1,000 | Rows at 1,000,000 | Call at 1,000 | Call at 1,000,000 "
                 "| Growth | Bound | Met |")
    lines.append("|---|---|---:|---:|---:|---:|---:|---:|:---:|")
    for op in ops:
        small, large = m[f"history/{op}/1000"], m[f"history/{op}/1000000"]
        t1, t2 = small["real_time"], large["real_time"]
        r1, r2 = small.get("rows", 0), large.get("rows", 0)
        full = large.get("full_list", 0) >= 0.5
        if full:
            growth = (t2 / max(r2, 1)) / (t1 / max(r1, 1))
            bound, kind = PER_ROW_BOUND, "full list (per row)"
        else:
            growth = t2 / t1
            bound, kind = NON_GROWING_BOUND, "does not grow"
        met = growth <= bound
        if not met:
            missed.append(op)
        lines.append(f"| `{op}` | {kind} | {int(r1):,} | {int(r2):,} | {fmt_us(t1)} | {fmt_us(t2)} "
                     f"| {growth:.2f}× | {bound:.0f}× | {'yes' if met else '**no**'} |")

    writes = []
    for variant in ("counted", "uncounted"):
        key = f"history-writes/SetStatusAcrossHistory/{variant}"
        if key in m:
            writes.append((variant, m[key]["items_per_second"]))

    with open(a.out, "w") as f:
        f.write("## Years of history\n\n")
        f.write("Written by `scripts/bench --history` (also part of the full run). The data set is "
                "`bench/history_seed.sql` at 1,000 and at 1,000,000 jobs: most of them finished over six years, "
                "100 active ones (the same at both sizes), one tenth as many disc rows, a hundredth as many users "
                "(10,000 at the large size), as many event log rows as jobs; `VACUUM (ANALYZE)` after the seed. "
                "Connection reuse is on (`QUELLOR_DAL_POOL=16`), so a call costs its statements, not a "
                "connection. Each figure is the median of 3 repetitions (200 calls each; 3 for a full list of a "
                "million rows).\n\n")
        f.write(f"An operation whose answer does not grow with the history (a queue, a count, a page) may take at "
                f"most {NON_GROWING_BOUND:.0f}× as long at a million jobs; a full list at most "
                f"{PER_ROW_BOUND:.0f}× as long per row it returns. ")
        f.write(f"{len(ops) - len(missed)} of {len(ops)} operations are within their bound"
                + (f"; not: {', '.join(missed)}" if missed else "") + ".\n\n")
        f.write("\n".join(lines) + "\n\n")
        if "GetListPage/REPUBLISHABLE" in missed:
            f.write("`GetListPage/REPUBLISHABLE` is the one page whose cost follows the history: a job is "
                    "republishable by a flag of its description (`basic_job`), which no index of `publish_job` can "
                    "order by publishing time, so each page reads every republishable job (15,000 of the million) "
                    "and sorts them. Its whole list stays within its bound per row (above); DB_Pages.h says so.\n\n")
        if writes:
            f.write("Writers against the kept history count: 16 threads, each moving a finished job of its own into "
                    "the queue and back with `DB_Job::SetStatus` (every call changes the count), at a million jobs:\n\n")
            f.write("| Count's trigger | Calls/s over 16 threads |\n|---|---:|\n")
            for variant, rate in writes:
                f.write(f"| {'on (the schema as shipped)' if variant == 'counted' else 'off (for comparison)'} "
                        f"| {rate:,.0f} |\n")
            f.write("\n")
        if a.plans:
            with open(a.plans) as pf:
                plans = pf.read().strip()
            f.write("The plan check at a million jobs (`QDAL_HISTORY_PLAN_JOBS=1000000 test_history_plans`: every "
                    "list, count and page statement of the library explained by the server, no sequential scan "
                    "of publish_job, basic_job, disk or logs and no whole-index scan except for the lists that "
                    "return the whole table):\n\n```\n" + plans + "\n```\n")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
