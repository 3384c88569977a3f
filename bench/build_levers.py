#!/usr/bin/env python3
"""Measures the engine's cold compile under the build levers: optimisation
level, one unit per source against a few unity units, and a precompiled
header of the standard headers. Compiles exactly what build.rs compiles
(src/**/*.cpp) with the same flags, on N parallel jobs, and reports the
median wall time of each configuration, all configurations alternated in
every round.

  python3 bench/build_levers.py [--runs 3] [--jobs 15,2]
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
SRC = os.path.join(ROOT, "src")

# build.rs's flags, less the optimisation level.
BASE_FLAGS = ["-std=c++17", "-fPIC", "-fvisibility=hidden", "-fvisibility-inlines-hidden",
              "-Wall", "-Wextra"]

PCH_HEADERS = ["cstddef", "cstdint", "cstring", "string", "string_view", "vector", "utility"]


def sources():
    out = []
    for d, _, files in os.walk(SRC):
        out += [os.path.join(d, f) for f in files if f.endswith(".cpp")]
    return sorted(out)


def chunks(files, k):
    """k unity units of about equal source size."""
    k = max(1, min(k, len(files)))
    groups = [[] for _ in range(k)]
    sizes = [0] * k
    for f in sorted(files, key=os.path.getsize, reverse=True):
        i = sizes.index(min(sizes))
        groups[i].append(f)
        sizes[i] += os.path.getsize(f)
    return [sorted(g) for g in groups if g]


def unity_text(group, renames):
    out = []
    for g in group:
        # Internal names that two sources share are renamed per source, so
        # that a unity unit can be measured before the sources are made fit.
        tag = os.path.splitext(os.path.relpath(g, SRC))[0].replace("/", "_")
        out += ["#define %s %s__%s\n" % (n, n, tag) for n in sorted(renames)]
        out.append('#include "%s"\n' % g)
        out += ["#undef %s\n" % n for n in sorted(renames)]
    return "".join(out)


def find_collisions(cxx, files, tmp):
    """Names with internal linkage defined in more than one source."""
    renames = set()
    pattern = re.compile(r"(?:redefinition of|conflicting declaration of) [‘']"
                         r"[^(’']*?(\w+)(?:\(|(?:\s*\[[^’']*\])?[’'])")
    for _ in range(100):
        path = os.path.join(tmp, "probe.cpp")
        with open(path, "w") as f:
            f.write(unity_text(files, renames))
        res = subprocess.run([cxx] + BASE_FLAGS + ["-fsyntax-only", "-I", SRC, path],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if res.returncode == 0:
            return renames
        found = set(pattern.findall(res.stderr.decode(errors="replace"))) - renames
        if not found:
            return None
        renames |= found
    return None


def prepare_units(tmp, files, mode, renames):
    if mode == "per-file":
        return list(files)
    k = int(mode.split(":")[1])
    units = []
    for i, group in enumerate(chunks(files, k)):
        path = os.path.join(tmp, "unity%d.cpp" % i)
        with open(path, "w") as f:
            f.write(unity_text(group, renames))
        units.append(path)
    return units


def compile_all(cxx, units, opt, jobs, out_dir, pch_dir=None):
    os.makedirs(out_dir, exist_ok=True)
    extra = []
    if pch_dir:
        extra = ["-I", pch_dir, "-include", "vexil_pch.h", "-Winvalid-pch"]

    def one(i_unit):
        i, unit = i_unit
        obj = os.path.join(out_dir, "u%d.o" % i)
        res = subprocess.run([cxx] + BASE_FLAGS + [opt] + extra + ["-I", SRC, "-c", unit, "-o", obj],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if res.returncode != 0:
            first = res.stderr.decode(errors="replace").strip().splitlines()
            return None, next((l for l in first if "error" in l), first[0] if first else "?")
        return obj, None

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(one, enumerate(units)))
    errors = [e for _, e in results if e]
    if errors:
        return None, errors[0]
    objs = [o for o, _ in results]
    archive = os.path.join(out_dir, "libvexil_engine.a")
    subprocess.run(["ar", "crs", archive] + objs, check=True)
    return sum(os.path.getsize(o) for o in objs), None


def build_pch(cxx, opt, pch_dir):
    os.makedirs(pch_dir, exist_ok=True)
    header = os.path.join(pch_dir, "vexil_pch.h")
    with open(header, "w") as f:
        f.write("".join("#include <%s>\n" % h for h in PCH_HEADERS))
    subprocess.run([cxx] + BASE_FLAGS + [opt, "-x", "c++-header", header, "-o", header + ".gch"],
                   check=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--jobs", default="%d,2" % (os.cpu_count() or 1))
    ap.add_argument("--cxx", default=os.environ.get("CXX") or "c++")
    ap.add_argument("--opts", default="-O0,-O1,-O2,-Os")
    ap.add_argument("--modes", default="per-file,unity:1,unity:2,unity:4,unity:8,per-file+pch")
    args = ap.parse_args()

    files = sources()
    jobs_list = [int(j) for j in args.jobs.split(",")]
    configs = [(opt, mode, jobs) for opt in args.opts.split(",")
               for mode in args.modes.split(",") for jobs in jobs_list]
    times = {c: [] for c in configs}
    sizes = {}
    failed = {}
    tmp = tempfile.mkdtemp(prefix="vexil-levers-")
    renames = find_collisions(args.cxx, files, tmp) or set()
    try:
        for r in range(args.runs):
            order = configs if r % 2 == 0 else list(reversed(configs))
            for c in order:
                if c in failed:
                    continue
                opt, mode, jobs = c
                out_dir = os.path.join(tmp, "obj")
                shutil.rmtree(out_dir, ignore_errors=True)
                pch_dir = None
                start = time.perf_counter()
                if mode.endswith("+pch"):
                    pch_dir = os.path.join(tmp, "pch")
                    shutil.rmtree(pch_dir, ignore_errors=True)
                    build_pch(args.cxx, opt, pch_dir)
                units = prepare_units(tmp, files, mode.replace("+pch", ""), renames)
                size, err = compile_all(args.cxx, units, opt, jobs, out_dir, pch_dir)
                wall = time.perf_counter() - start
                if err:
                    failed[c] = err
                    continue
                times[c].append(wall)
                sizes[c] = size
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    print("%d sources under src/, %s, medians of %d runs" % (len(files), args.cxx, args.runs))
    head = ["opt", "units"] + ["-j %d" % j for j in jobs_list] + ["object KiB"]
    rows = []
    for opt in args.opts.split(","):
        for mode in args.modes.split(","):
            row = [opt, mode]
            size = None
            for jobs in jobs_list:
                c = (opt, mode, jobs)
                if c in failed:
                    row.append("fails")
                else:
                    row.append("%.2f s" % statistics.median(times[c]))
                    size = sizes[c]
            row.append("-" if size is None else "%d" % (size // 1024))
            rows.append(row)
    widths = [max(len(str(x)) for x in col) for col in zip(head, *rows)]
    for i, row in enumerate([head] + rows):
        print("| " + " | ".join(str(x).ljust(w) for x, w in zip(row, widths)) + " |")
        if i == 0:
            print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    if renames:
        print("unity units rename these internal names per source, as they collide: %s"
              % ", ".join(sorted(renames)))
    for c, err in sorted(failed.items()):
        print("%s %s -j %d: %s" % (c[0], c[1], c[2], err))
    return 0


if __name__ == "__main__":
    sys.exit(main())
