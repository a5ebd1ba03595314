#!/usr/bin/env python3
"""Client instructions per call of each family, library against raw libpq,
from a callgrind profile of the benchmark program.

    QUELLOR_DAL_POOL=16 valgrind --tool=callgrind --toggle-collect='bench::Pair*' \\
        --callgrind-out-file=/tmp/reuse.cg build/bench/bench/qdal_bench \\
        --benchmark_filter='^reuse/' --benchmark_min_time=0.2
    python3 bench/percall.py /tmp/reuse.cg
    python3 bench/percall.py /tmp/reuse.cg --callees 'DB_Job::GetStatus('

Collecting only inside Pair leaves out the set-up and the reuse check. The
first call of a run may include one-time work (the first connection, the
first digest), spread over all calls. Instructions in the kernel (system
calls) are not counted: see the notes for those.
"""
import argparse
import re
import subprocess

# Family: (library function, raw function) as callgrind names them.
FAMILIES = {
    "JobGetStatus": ("GetStatusLib()", "GetStatusRaw>"),
    "JobSetStatus": ("SetStatusLib()", "SetStatusRaw>"),
    "SettingSet": ("SettingSetLib()", "SettingSetRaw>"),
    "JobGetDetail": ("GetDetailLib()", "GetDetailRaw>"),
    "JobGetList1000": ("JobListLib1000()", "JobListRaw1000>"),
    "UserLogin": ("LoginLib()", "LoginRaw>"),
}

EDGE = re.compile(r"^\s*([\d,]+) \([^)]*\)\s+[<>]\s+(.*?) \(([\d,]+)x\)")
HEAD = re.compile(r"^\s*([\d,]+) \([^)]*\)\s+\*\s+(.*)$")


def number(text):
    return int(text.replace(",", ""))


def blocks(path, tree):
    text = subprocess.run(["callgrind_annotate", f"--tree={tree}", "--inclusive=yes", "--threshold=100", path],
                          capture_output=True, text=True, check=True).stdout
    for block in text.split("\n\n"):
        head, edges = None, []
        for line in block.splitlines():
            m = HEAD.match(line)
            if m:
                head = (number(m.group(1)), m.group(2))
                continue
            m = EDGE.match(line)
            if m:
                edges.append((number(m.group(1)), m.group(2), number(m.group(3))))
        if head:
            yield head, edges


def short(name):
    name = re.sub(r"\s*\[[^]]*\]$", "", name)
    name = name.replace("std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >", "string")
    return re.sub(r"^\S+?:", "", name, count=1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("profile")
    ap.add_argument("--callees", help="also show the callees per call of the function whose name contains this")
    a = ap.parse_args()

    callers = list(blocks(a.profile, "caller"))

    def per_call(name):
        for (total, head), edges in callers:
            if name in head and edges:
                calls = sum(e[2] for e in edges)
                return sum(e[0] for e in edges) / calls, calls
        return None

    print(f"{'Family':16} {'library/call':>13} {'raw/call':>10} {'extra':>8} {'lib/raw':>8}  calls")
    for family, (lib, raw) in FAMILIES.items():
        l, r = per_call(lib), per_call(raw)
        if l and r:
            print(f"{family:16} {l[0]:13,.0f} {r[0]:10,.0f} {l[0] - r[0]:8,.0f} {l[0] / r[0]:8.2f}  {l[1]} / {r[1]}")

    if a.callees:
        for (total, head), edges in blocks(a.profile, "calling"):
            if a.callees not in head:
                continue
            calls = sum(c for (t, h), e in callers if h == head for _, _, c in e) or 1
            print(f"\n{short(head)}: {total / calls:,.0f} instructions per call ({calls} calls)")
            for cost, name, _ in sorted(edges, reverse=True):
                print(f"  {cost / calls:9,.0f}  {short(name)}")
            print(f"  {(total - sum(e[0] for e in edges)) / calls:9,.0f}  (its own instructions)")
            break


if __name__ == "__main__":
    main()
