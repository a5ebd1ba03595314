#!/usr/bin/env python3
"""The "Years of history" section of BENCHMARKS.md from the history/ runs.

    history_report.py --results history.json [--plans plans.txt] --out section.md

Takes the median of each history/ benchmark at both sizes and writes, per
operation, the time of one call at 1,000 and at 1,000,000 jobs and its growth:
for an operation whose answer does not grow the ratio of the two times (at
most 3x), for a full list the ratio of the times per row (at most 2x). The
history-writes/ runs give the 16-thread write rates with the kept count and
the kept republishable jobs, and with the update triggers of each off. Exits 1 when a bound is missed, so that the run says so.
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

    # The writers under 16 threads: family -> [(variant, calls/s)].
    writes = {}
    for family in ("SetStatusAcrossHistory", "SetRepublishableStatus"):
        for variant in ("shipped", "no_count", "no_republishable"):
            key = f"history-writes/{family}/{variant}"
            if key in m:
                writes.setdefault(family, []).append((variant, m[key]["items_per_second"]))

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
            f.write("`GetListPage/REPUBLISHABLE` is outside its bound: its page walks the index of the kept set "
                    "`job_republishable`, whose size follows the republishable jobs only; see the plan check "
                    "below.\n\n")
        else:
            f.write("`GetListPage/REPUBLISHABLE` and `GetList/REPUBLISHABLE` read the republishable jobs that the "
                    "schema keeps in `job_republishable` (version 4, triggers on `publish_job` and `basic_job`): a "
                    "page walks its index on `(published_time, publish_job_id)` from the place of the job it "
                    "follows, so it reads its 100 rows whatever the history holds; the whole list reads the "
                    "15,000 rows of the set in the index's order.\n\n")
        if writes:
            names = {"shipped": "on (the schema as shipped)",
                     "no_count": "the count's update triggers off",
                     "no_republishable": "the republishable set's update triggers off"}
            what = {"SetStatusAcrossHistory": "`DB_Job::SetStatus` moving a finished job of its own into the "
                                              "queue and back (every call changes the history count and moves "
                                              "the job out of the history or into it)",
                    "SetRepublishableStatus": "`DB_Job::SetRepublishableStatus` setting and clearing the flag of "
                                              "a finished job's description (every call moves the job into or "
                                              "out of the republishable set)"}
            f.write("Writers against the kept history count and the kept republishable jobs: 16 threads, each on "
                    "rows of its own, at a million jobs; the triggers of one kind turned off for a run, for "
                    "comparison:\n\n")
            f.write("| Writers | Triggers | Calls/s over 16 threads |\n|---|---|---:|\n")
            for family, runs in writes.items():
                for variant, rate in runs:
                    f.write(f"| {what[family]} | {names[variant]} | {rate:,.0f} |\n")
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
