#!/usr/bin/env python3
"""Measures what vexil-macro costs its users and prints one table.

Every comparison runs its two sides alternately within one run, several
times, and reports medians: the machines here are noisy, so only figures
taken side by side mean anything.

  python3 bench/run.py            full run, budgets checked (exit 1 on a miss)
  python3 bench/run.py --smoke    small sizes, one run each, no budgets (CI)
  python3 bench/run.py --only build   the cold-build rows alone (or engine,
                                      check, boundary, runtime; comma-separated)
"""

import argparse
import hashlib
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tarfile
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)  # --root may point elsewhere, e.g. at a snapshot
sys.path.insert(0, BENCH)
sys.dont_write_bytecode = True  # keep bench/ clean

import gen_crate  # noqa: E402

DEBIAN_REGISTRY = "/usr/share/cargo/registry"
DEBIAN_PACKAGES = ["librust-syn-dev", "librust-quote-dev", "librust-proc-macro2-dev",
                   "librust-serde-dev", "librust-serde-derive-dev", "librust-serde-json-dev"]
DEBIAN_CRATES = ("syn", "quote", "proc-macro2", "serde", "serde_derive", "serde_json")
# The run-time rows' other side.
TOKIO_PACKAGE, TOKIO_CRATE = "librust-tokio-dev", "tokio"
BENCHMARK_HEADER = "/usr/include/benchmark/benchmark.h"


class Failure(Exception):
    pass


# ----------------------------------------------------------------------------
# Running and timing commands


class Runner:
    def __init__(self, work, verbose):
        self.work = work
        self.verbose = verbose
        self.logs = os.path.join(work, "logs")
        # Only this run's logs, numbered in the order the commands ran.
        shutil.rmtree(self.logs, ignore_errors=True)
        os.makedirs(self.logs)
        self.count = 0
        env = dict(os.environ)
        # A compiler cache or wrapper would turn a cold build into a warm one.
        for var in ("RUSTC_WRAPPER", "CARGO_BUILD_RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER",
                    "CARGO_BUILD_JOBS", "CARGO_TARGET_DIR", "CARGO_BUILD_TARGET_DIR",
                    "RUSTFLAGS", "CARGO_ENCODED_RUSTFLAGS", "CARGO_INCREMENTAL"):
            env.pop(var, None)
        env["CCACHE_DISABLE"] = "1"
        env["CARGO_TERM_COLOR"] = "never"
        env["DEBIAN_FRONTEND"] = "noninteractive"
        self.env = env
        self.perf = perf_counts_instructions()

    def run_counted(self, cmd, cwd, env=None, label=None):
        """As run, with a fourth figure: the instructions that the command and
        its descendants retired in user space, or None without perf. Unlike
        CPU time, that count hardly moves with the machine's load, so it
        separates what a change saves from the noise between rounds."""
        if not self.perf:
            return self.run(cmd, cwd, env, label) + (None,)
        counts = os.path.join(self.logs, "perf-%03d.csv" % (self.count + 1))
        timed = self.run(["perf", "stat", "-x", ",", "-e", "instructions:u", "-o", counts,
                          "--"] + cmd, cwd, env, label or os.path.basename(cmd[0]))
        return timed + (read_instructions(counts),)

    def run(self, cmd, cwd, env=None, label=None):
        """Runs cmd; returns (wall seconds, peak RSS in MiB of the largest
        process, CPU seconds of the command and its descendants)."""
        self.count += 1
        name = "%03d-%s.log" % (self.count, label or os.path.basename(cmd[0]))
        log_path = os.path.join(self.logs, name)
        full_env = dict(self.env)
        if env:
            full_env.update(env)
        if self.verbose:
            print("  $ (cd %s && %s)" % (cwd, " ".join(cmd)), file=sys.stderr)
        with open(log_path, "wb") as log:
            start = time.perf_counter()
            proc = subprocess.Popen(cmd, cwd=cwd, env=full_env, stdout=log,
                                    stderr=subprocess.STDOUT)
            # wait4 gives the rusage of this child and its waited-for
            # descendants, so rustc under cargo is counted.
            _, status, usage = os.wait4(proc.pid, 0)
            wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            with open(log_path, "rb") as log:
                tail = log.read()[-4000:].decode("utf-8", "replace")
            raise Failure("command failed (%d): %s\n  in %s\n  log %s\n%s"
                          % (proc.returncode, " ".join(cmd), cwd, log_path, tail))
        return wall, usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime

    def output(self, cmd, cwd):
        return subprocess.run(cmd, cwd=cwd, env=self.env, check=True,
                              stdout=subprocess.PIPE).stdout.decode()


def perf_counts_instructions():
    """Whether `perf stat` can count this user's instructions here (it needs
    the linux-perf package and a kernel that lets the user count)."""
    if not shutil.which("perf"):
        return False
    try:
        out = subprocess.run(["perf", "stat", "-x", ",", "-e", "instructions:u", "--", "true"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
    except (OSError, subprocess.SubprocessError):
        return False
    first = out.stderr.decode("utf-8", "replace").strip().split(",")[0]
    return out.returncode == 0 and first.isdigit()


def read_instructions(path):
    with open(path) as f:
        for line in f:
            fields = line.strip().split(",")
            if len(fields) > 2 and fields[2].startswith("instructions") and fields[0].isdigit():
                return int(fields[0])
    return None


def alternate(runs, sides):
    """Runs each side's callable once per round, in alternating order, and
    returns {name: [results]}; the order flips every round so that neither
    side always follows the other."""
    results = {name: [] for name, _ in sides}
    for r in range(runs):
        order = sides if r % 2 == 0 else list(reversed(sides))
        for name, fn in order:
            results[name].append(fn())
    return results


def median(xs):
    return statistics.median(xs)


def paired_ratio(xs, ys):
    """The median of each round's own ratio: a round's two samples ran back
    to back, under much the same load."""
    return median([x / y for x, y in zip(xs, ys)])


# ----------------------------------------------------------------------------
# The table


class Table:
    def __init__(self, check_budgets):
        self.rows = []
        self.check_budgets = check_budgets

    def add(self, scenario, ours, baseline, unit, budget=None, ratio=None):
        if ratio is None and baseline:
            ratio = ours / baseline
        ok = None
        if budget is not None and ratio is not None:
            ok = ratio <= budget
        self.rows.append((scenario, ours, baseline, unit, ratio, budget, ok))

    def missed(self):
        return [r for r in self.rows if r[6] is False]

    def render(self):
        def fmt(v, unit):
            if v is None:
                return "-"
            if unit == "s":
                return "%.2f s" % v
            if unit == "MiB":
                return "%.0f MiB" % v
            if unit == "ns":
                return "%.1f ns" % v
            if unit == "ms":
                return "%.1f ms" % v
            if unit == "us":
                return "%.1f us" % v
            if unit == "G":
                return "%.2f G" % v
            return "%.3g %s" % (v, unit)

        head = ("scenario", "ours", "baseline", "ratio", "budget")
        body = []
        for scenario, ours, base, unit, ratio, budget, ok in self.rows:
            budget_text = "-"
            if budget is not None:
                mark = "" if not self.check_budgets else (" ok" if ok else " MISSED")
                budget_text = "<= %.2fx%s" % (budget, mark)
            body.append((scenario, fmt(ours, unit), fmt(base, unit),
                         "-" if ratio is None else "%.2fx" % ratio, budget_text))
        widths = [max(len(row[i]) for row in [head] + body) for i in range(len(head))]
        lines = []
        for i, row in enumerate([head] + body):
            cells = [row[0].ljust(widths[0])] + [c.rjust(w) for c, w in zip(row[1:], widths[1:])]
            lines.append("| " + " | ".join(cells) + " |")
            if i == 0:
                lines.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        return "\n".join(lines)


# ----------------------------------------------------------------------------
# Setup: the baseline stack from Debian's packages, through a directory source


def ensure_debian_stack(runner, only):
    packages, crates = list(DEBIAN_PACKAGES), list(DEBIAN_CRATES)
    if "runtime" in only:
        packages.append(TOKIO_PACKAGE)
        crates.append(TOKIO_CRATE)

    def have():
        return os.path.isdir(DEBIAN_REGISTRY) and all(
            any(d.startswith(p + "-") for d in os.listdir(DEBIAN_REGISTRY))
            for p in crates)

    need = [] if have() else packages
    if not os.path.exists(BENCHMARK_HEADER):
        need.append("libbenchmark-dev")
    if not need:
        return
    if os.geteuid() != 0:
        raise Failure("the benchmarks need Debian's %s; install them as root" % " ".join(need))
    print("installing %s" % " ".join(need), file=sys.stderr)
    try:
        runner.run(["apt-get", "install", "-y", "-q"] + need, cwd=runner.work, label="apt")
    except Failure:
        # A fresh machine may not have read the package lists yet.
        runner.run(["apt-get", "update", "-q"], cwd=runner.work, label="apt-update")
        runner.run(["apt-get", "install", "-y", "-q"] + need, cwd=runner.work, label="apt")
    if not have():
        raise Failure("Debian's packages did not provide %s under %s"
                      % (", ".join(crates), DEBIAN_REGISTRY))


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def write_cargo_config(work):
    # Cargo looks for config from the working directory upwards, so every
    # crate under the work dir resolves crates.io names to the work dir's
    # registry and nothing reaches a network registry.
    write(os.path.join(work, ".cargo", "config.toml"),
          '[source.crates-io]\nreplace-with = "bench"\n\n'
          '[source.bench]\ndirectory = "%s"\n\n[net]\noffline = true\n'
          % os.path.join(work, "registry"))


def fill_registry(runner):
    """The work dir's directory registry, of Debian's crates to begin with."""
    registry = os.path.join(runner.work, "registry")
    shutil.rmtree(registry, ignore_errors=True)
    os.makedirs(registry)
    for name in os.listdir(DEBIAN_REGISTRY):
        os.symlink(os.path.join(DEBIAN_REGISTRY, name), os.path.join(registry, name))
    write_cargo_config(runner.work)


def add_packaged_crates(runner):
    """Both sides' macro crates and the graph's identity macro, packaged from
    the tree, into the registry.
    Users get these crates from a registry, and cargo builds a registry crate
    differently from a path dependency, which it treats as the user's own
    code (built incrementally, with its lints): a path dependency would
    charge each side for what its users never pay."""
    work = runner.work
    registry = os.path.join(work, "registry")
    target = os.path.join(work, "package-target")
    shutil.rmtree(os.path.join(target, "package"), ignore_errors=True)
    package = ["cargo", "package", "--offline", "--no-verify", "--allow-dirty",
               "--target-dir", target]
    try:
        runner.run(package + ["-p", "vexil-macro", "-p", "vexil"], cwd=ROOT, label="package-ours")
        runner.run(package + ["--manifest-path", os.path.join(BENCH, "baseline", "Cargo.toml")],
                   cwd=work, label="package-baseline")
        identity = os.path.join(work, "identity-macro")
        gen_crate.write_identity_macro(identity)
        runner.run(package + ["--manifest-path", os.path.join(identity, "Cargo.toml")],
                   cwd=work, label="package-identity")
    except Failure:
        raise Failure("cargo package failed (packaging crates that depend on each other "
                      "needs cargo 1.90 or newer); see %s" % runner.logs)
    for name in ("vexil-macro", "vexil", "baseline-macro", gen_crate.IDENTITY_NAME):
        crate = os.path.join(target, "package", name + "-0.1.0.crate")
        with tarfile.open(crate) as tar:
            # Our own packages; the filter exists from Python 3.11.4 on.
            if hasattr(tarfile, "data_filter"):
                tar.extractall(registry, filter="data")
            else:
                tar.extractall(registry)
        with open(crate, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        write(os.path.join(registry, name + "-0.1.0", ".cargo-checksum.json"),
              '{"files":{},"package":"%s"}\n' % digest)


def toolchain_facts(runner):
    facts = {}
    try:
        facts["rustc"] = runner.output(["rustc", "--version"], ROOT).strip()
        facts["c++"] = runner.output(["c++", "--version"], ROOT).splitlines()[0]
    except (OSError, subprocess.CalledProcessError):
        pass
    facts["cpu"] = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    facts["cpu"] = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    facts["cores"] = str(os.cpu_count())
    return facts


# ----------------------------------------------------------------------------
# 1. Cold build of a small user crate


def small_crate(work, side, graph=False):
    path = os.path.join(work, "build", ("graph-" if graph else "") + side)
    gen_crate.write_small_crate(path, side, graph)
    # A lock from an earlier run would hold the checksums of other packages.
    try:
        os.remove(os.path.join(path, "Cargo.lock"))
    except OSError:
        pass
    return path


def bench_build(runner, table, args):
    """Alone: the small crate from an empty target dir, where the baseline
    pays the whole syn stack. In a graph: the same crate beside serde's derive
    and serde_json, where syn is built anyway and the baseline pays only its
    own small crate, so this library's engine is what the user pays extra."""
    work = runner.work
    add_packaged_crates(runner)
    crates = {}
    for side in ("ours", "baseline"):
        crates[("alone", side)] = small_crate(work, side)
        crates[("graph", side)] = small_crate(work, side, graph=True)
    for side in ("none", "identity"):
        crates[("graph", side)] = small_crate(work, side, graph=True)
    for jobs in [os.cpu_count() or 1, 2]:
        for scenario in ("alone", "graph"):
            def cold(side, jobs=jobs, scenario=scenario):
                target = os.path.join(work, "build", "target-%s-%s" % (scenario, side))
                shutil.rmtree(target, ignore_errors=True)
                wall, _, cpu, insns = runner.run_counted(
                    ["cargo", "build", "-j", str(jobs)], cwd=crates[(scenario, side)],
                    env={"CARGO_TARGET_DIR": target},
                    label="build-%s-%s-j%d" % (scenario, side, jobs))
                return wall, cpu, insns

            sides = [("ours", lambda: cold("ours")), ("baseline", lambda: cold("baseline"))]
            if scenario == "graph":
                sides.append(("none", lambda: cold("none")))
                sides.append(("identity", lambda: cold("identity")))
            res = alternate(args.runs, sides)
            wall = {side: [r[0] for r in res[side]] for side in res}
            cpu = {side: [r[1] for r in res[side]] for side in res}
            insns = {side: [r[2] / 1e9 for r in res[side] if r[2] is not None] for side in res}
            if scenario == "alone":
                table.add("cold build, -j %d" % jobs, median(wall["ours"]),
                          median(wall["baseline"]), "s", budget=0.6)
                table.add("  CPU", median(cpu["ours"]), median(cpu["baseline"]), "s")
            else:
                table.add("cold build beside serde derive + serde_json, -j %d: CPU" % jobs,
                          median(cpu["ours"]), median(cpu["baseline"]), "s", budget=1.0)
                table.add("  wall", median(wall["ours"]), median(wall["baseline"]), "s",
                          budget=0.9)
                # The graph with neither macro crate, against the baseline's:
                # the floor under both rows.
                table.add("  floor, the graph without either: CPU", median(cpu["none"]),
                          median(cpu["baseline"]), "s")
                table.add("  floor: wall", median(wall["none"]), median(wall["baseline"]), "s")
                # The same floor plus the cheapest proc macro there is (no
                # dependencies, no build script, one identity function, used
                # once): what any macro library pays before its own code.
                table.add("  floor + a proc macro of no dependencies: CPU", median(cpu["identity"]),
                          median(cpu["baseline"]), "s")
                table.add("  floor + that proc macro: wall", median(wall["identity"]),
                          median(wall["baseline"]), "s")
                if all(insns.values()):
                    # Information beside the CPU row, without a budget.
                    table.add("  instructions (user space, perf)", median(insns["ours"]),
                              median(insns["baseline"]), "G")
                    table.add("  floor: instructions", median(insns["none"]),
                              median(insns["baseline"]), "G")
                    table.add("  floor + that proc macro: instructions", median(insns["identity"]),
                              median(insns["baseline"]), "G")


# ----------------------------------------------------------------------------
# 2. Engine scaling (Google Benchmark over the text host)


def build_engine_bench(runner, opt_flags):
    build = os.path.join(runner.work, "engine")
    gen = ["-G", "Ninja"] if shutil.which("ninja") else []
    runner.run(["cmake", "-S", BENCH, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                "-DVEXIL_ROOT=" + ROOT,
                "-DCMAKE_CXX_FLAGS_RELEASE=%s -DNDEBUG" % opt_flags] + gen,
               cwd=runner.work, label="cmake-configure")
    runner.run(["cmake", "--build", build, "--target", "vexil_engine_bench", "-j",
                str(os.cpu_count() or 1)], cwd=runner.work, label="cmake-build")
    return os.path.join(build, "vexil_engine_bench")


def run_engine_bench(runner, exe, args, kept=False):
    """Median results by case name. `kept` runs only the 10 and largest
    expansions with glibc told to keep freed memory, which leaves out what
    fresh pages cost and shows the algorithm alone."""
    name = "engine-bench-kept" if kept else "engine-bench"
    out = os.path.join(runner.work, name + ".json")
    cmd = [exe, "--benchmark_format=json", "--benchmark_out=" + out,
           "--benchmark_out_format=json"]
    if args.smoke:
        cmd.append("--benchmark_filter=(/(1|10|100)|memory/.*)$")
    elif kept:
        cmd.append("--benchmark_filter=^(expand/.*/(10|10000)|memory/.*)$")
    if args.smoke:
        cmd.append("--benchmark_min_time=0.01")
    else:
        # Repetitions interleaved at random, so sizes are measured side by side.
        cmd += ["--benchmark_repetitions=%d" % args.runs,
                "--benchmark_enable_random_interleaving=true",
                "--benchmark_report_aggregates_only=true"]
    env = {}
    if kept:
        env["GLIBC_TUNABLES"] = ("glibc.malloc.mmap_threshold=4294967295:"
                                 "glibc.malloc.trim_threshold=4294967295")
    runner.run(cmd, cwd=runner.work, env=env, label=name)
    with open(out) as f:
        data = json.load(f)
    results = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        case = b.get("run_name", b["name"])
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        results[case] = {"ns": b["real_time"] * scale, "in": b["in_tok"], "out": b["out_tok"]}
    return results


def bench_engine(runner, table, args, results, kept):
    """The budget is on the engine's own work, which must grow linearly: both
    sizes measured with freed memory reused, as it is at 10 (the small
    expansion's buffers come back from malloc's free lists). The row with
    glibc's defaults adds what fresh pages cost at 10,000, whose buffers come
    straight from the kernel on every call; the `memory` row prices that."""
    cases = sorted({name.rsplit("/", 1)[0] for name in results if name.startswith("expand/")})
    big = "100" if args.smoke else "10000"

    def per_token(res, case, size):
        r = res.get(case + "/" + size)
        return r and r["ns"] / r["in"]

    for case in cases:
        small, large = per_token(results, case, "10"), per_token(results, case, big)
        if not small or not large:
            continue
        label = case[len("expand/"):]
        k_small, k_large = per_token(kept, case, "10"), per_token(kept, case, big)
        if k_small and k_large:
            table.add("%s: ns/input token, %s vs 10, freed memory reused" % (label, big),
                      k_large, k_small, "ns", budget=1.5)
            table.add("  same, glibc's defaults (fresh pages at %s)" % big, large, small, "ns")
        else:
            table.add("%s: ns/input token, %s vs 10" % (label, big), large, small, "ns",
                      budget=1.5)
        r = results[case + "/" + big]
        table.add("  ns/output token at %s (%d in, %d out)" % (big, r["in"], r["out"]),
                  r["ns"] / r["out"], None, "ns")
    fresh = results.get("memory/write_once/64")
    reused = kept.get("memory/write_once/64")
    if fresh:
        table.add("memory: ns per KiB first written, fresh pages vs reused", fresh["ns"] / 65536,
                  reused and reused["ns"] / 65536, "ns")


# ----------------------------------------------------------------------------
# 3. Cost inside the compiler: invocations against their expansions


def bench_check(runner, table, args, expander):
    work = runner.work
    count = 100 if args.smoke else 2000
    macro_dir = os.path.join(work, "check", "macros")
    expanded_dir = os.path.join(work, "check", "expanded")
    identity_dir = os.path.join(work, "check", "identity")
    kinds = gen_crate.write_check_crates(macro_dir, expanded_dir, count, ROOT, expander,
                                         identity_dir)
    target = os.path.join(work, "check", "target")
    env = {"CARGO_TARGET_DIR": target, "CARGO_INCREMENTAL": "0"}
    # Dependencies once; each timed run then checks only the generated crate.
    for d in (macro_dir, expanded_dir, identity_dir):
        runner.run(["cargo", "check"], cwd=d, env=env, label="check-warm")

    def check(d, side):
        lib = os.path.join(d, "src", "lib.rs")
        os.utime(lib, None)
        return runner.run(["cargo", "check"], cwd=d, env=env, label="check-" + side)

    # The budget is tight against this scenario's noise: a few more rounds.
    runs = args.runs if args.smoke else max(args.runs, 7)
    res = alternate(runs, [("ours", lambda: check(macro_dir, "macros")),
                           ("baseline", lambda: check(expanded_dir, "expanded")),
                           ("identity", lambda: check(identity_dir, "identity"))])
    # CPU time, not wall: checking one crate runs on one thread, and on a
    # shared machine the wall clock mostly measures the neighbours. The ratio
    # is the median of each round's own ratio: the sides of one round run back
    # to back, under much the same load.
    cpu = {side: [r[2] for r in rs] for side, rs in res.items()}

    def paired(a, b):
        return paired_ratio(cpu[a], cpu[b])

    table.add("cargo check (CPU), %d invocations vs expanded (%s)" % (count, ", ".join(kinds)),
              median(cpu["ours"]), median(cpu["baseline"]), "s", budget=1.05,
              ratio=paired("ours", "baseline"))
    table.add("  peak memory", median([r[1] for r in res["ours"]]),
              median([r[1] for r in res["baseline"]]), "MiB")
    table.add("  expansions behind a proc macro that answers with its input, vs expanded",
              median(cpu["identity"]), median(cpu["baseline"]), "s",
              ratio=paired("identity", "baseline"))
    table.add("  ours vs that proc macro (what is ours beyond any proc macro's cost)",
              median(cpu["ours"]), median(cpu["identity"]), "s",
              ratio=paired("ours", "identity"))


# ----------------------------------------------------------------------------
# 4. The boundary: crossing against the engine's own time


def bench_boundary(runner, table, args, engine_results):
    work = runner.work
    size = 100 if args.smoke else 1000
    small, large = (10, 100) if args.smoke else (10, 10000)
    reps = 3 if args.smoke else 21
    target = os.path.join(work, "boundary", "target")
    # The dev profile, as users build: the proc macro's Rust runs unoptimised.
    env = {"CARGO_TARGET_DIR": target, "CARGO_INCREMENTAL": "0",
           "VEXIL_BENCH_ENGINE_DIR": os.path.join(work, "engine")}

    def report(name):
        return os.path.join(work, "boundary", name + ".json")

    def build(crate, invocations):
        path = os.path.join(work, "boundary", crate)
        gen_crate.write_boundary_crate(path, ROOT, invocations)
        os.utime(os.path.join(path, "src", "lib.rs"), None)
        return runner.run(["cargo", "check"], cwd=path, env=env, label=crate)[0]

    def load(name):
        with open(report(name)) as f:
            return json.load(f)

    # One large invocation whose expansion the compiler then checks.
    build("one", [(1, report("once"), size, True)])  # dependencies
    samples, wholes = [], []
    scaling = {small: [], large: []}
    for _ in range(args.runs):
        build("one", [(reps, report("one"), size, True)])
        samples.append(load("one"))
        # The whole: checking that crate when the macro runs once.
        wholes.append(build("one", [(1, report("once"), size, True)]))
        # The engine's own scaling under the compiler's allocator.
        build("scaling", [(reps * 10, report("small"), small, False),
                          (reps, report("large"), large, False)])
        scaling[small].append(load("small"))
        scaling[large].append(load("large"))
    samples.sort(key=lambda s: s["to_wire_ns"] + s["from_wire_ns"])
    s = samples[len(samples) // 2]
    crossing = s["to_wire_ns"] + s["from_wire_ns"]
    table.add("boundary, join! of %d (%d trees in, %d out): crossing vs engine"
              % (size, s["in_trees"], s["out_trees"]), crossing / 1e3, s["c_entry_ns"] / 1e3, "us")
    table.add("  wire -> rustc tokens vs making the same tokens anew", s["from_wire_ns"] / 1e3,
              s["rebuild_ns"] / 1e3, "us")
    table.add("  crossing vs cargo check of that crate", crossing / 1e6, median(wholes) * 1e3, "ms",
              budget=0.10)
    eb = engine_results.get("c_entry/join/operands/%d" % size)
    ee = engine_results.get("expand/join/operands/%d" % size)
    if eb and ee:
        table.add("  in the engine: wire decode + encode vs expansion",
                  max(eb["ns"] - ee["ns"], 0.0) / 1e3, ee["ns"] / 1e3, "us")

    def per_tree(n):
        return median([r["c_entry_ns"] / r["in_trees"] for r in scaling[n]])

    # The engine under the compiler's own allocator, as a check on the rows
    # measured over the text host.
    table.add("inside rustc: join! C entry ns/input tree, %d vs %d" % (large, small),
              per_tree(large), per_tree(small), "ns")


# ----------------------------------------------------------------------------
# 5. Run time: the expansions against tokio's declarative macros

# The macro a runtime row measures -> its budget (1.0 for the rest). The
# shuffle runs in select! and stream_select!; the others must be clearly
# cheaper than tokio's.
RUNTIME_BUDGETS = {"join!": 0.8, "try_join!": 0.8, "select_biased!": 0.8}
RUNTIME_SIDE_NOTES = [
    ("floor", "  no-op shuffle, opaque array (the expansion's floor)"),
    ("previous", "  the shuffle before (xorshift64*, a draw per element)"),
]
RUNTIME_CANDIDATES = [
    ("rotation", "  candidate: a random rotation (n of the n! orders)"),
    ("fy_per_draw", "  candidate: a draw per element, inlined"),
    ("branch_free", "  candidate: one draw a pass, from the back, every swap branch-free"),
    ("fy_branching", "  candidate: the same, swapping only when the two differ"),
    ("wyrand", "  candidate: from the back, branch-free, wyrand (one word of state)"),
    ("ahead", "  candidate: from the back, branch-free, the draw made a pass ahead"),
    ("chain", "  candidate: from the back, every swap picked by a branch, at every size"),
    ("jump", "  candidate: one jump over all orders of 3 and 4, else as ours"),
    ("front8", "  candidate: from the front, a branch per swap up to 8"),
    ("first_branch", "  candidate: from the front, the first swap by a branch, the rest branch-free (ours, in the bench's crate)"),
    ("four_first", "  candidate: from the front, a branch per swap up to 4, beyond that only the first swap by a branch"),
]


def bench_runtime(runner, table, args):
    """One release binary (`runtime/`) times every workload through each
    variant in turn, the order flipping each round; tokio comes from Debian's
    package through the work dir's directory source. The crate is copied into
    the work dir and pointed at the measured tree's task library."""
    work = runner.work
    crate = os.path.join(work, "runtime", "crate")
    shutil.rmtree(crate, ignore_errors=True)
    shutil.copytree(os.path.join(BENCH, "runtime"), crate,
                    ignore=shutil.ignore_patterns("target", "Cargo.lock"))
    vexil = os.path.join(ROOT, "support", "vexil")
    for sub, rel in (("", "../../support/vexil"), ("shuffles", "../../../support/vexil")):
        manifest = os.path.join(crate, sub, "Cargo.toml")
        with open(manifest) as f:
            text = f.read()
        write(manifest, text.replace('path = "%s"' % rel, 'path = "%s"' % vexil))
    target = os.path.join(work, "runtime", "target")
    runner.run(["cargo", "build", "--release", "--offline"], cwd=crate,
               env={"CARGO_TARGET_DIR": target}, label="runtime-build")
    exe = os.path.join(target, "release", "vexil-runtime-bench")
    rounds = 1 if args.smoke else max(args.runs, 9)
    cmd = [exe, "--rounds", str(rounds), "--ms", "1" if args.smoke else "20"]
    if not args.candidates:
        cmd += ["--variant", "ours,tokio,merge,floor,previous"]
    out = os.path.join(work, "runtime", "results.jsonl")
    runner.run(cmd + ["--out", out], cwd=work, label="runtime-run")
    rows = {}
    order = []
    with open(out) as f:
        for line in f:
            rec = json.loads(line)
            if rec["row"] not in rows:
                order.append(rec["row"])
                rows[rec["row"]] = {}
            rows[rec["row"]][rec["variant"]] = rec["ns"]
    notes = RUNTIME_SIDE_NOTES + (RUNTIME_CANDIDATES if args.candidates else [])
    for row in order:
        sides = rows[row]
        base_name = "merge" if "merge" in sides else "tokio"
        base = sides[base_name]

        def paired(name):
            return paired_ratio(sides[name], base)

        against = "the hand-written merge" if base_name == "merge" else "tokio"
        budget = RUNTIME_BUDGETS.get(row.split(" ", 1)[0], 1.0)
        table.add("runtime: %s, ns/iteration, vs %s" % (row, against), median(sides["ours"]),
                  median(base), "ns", budget=budget, ratio=paired("ours"))
        for name, label in notes:
            if name in sides:
                table.add(label, median(sides[name]), median(base), "ns", ratio=paired(name))


# ----------------------------------------------------------------------------


def main():
    global ROOT
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--smoke", action="store_true",
                    help="small sizes, one run each, budgets not checked")
    ap.add_argument("--runs", type=int, default=None, help="runs per side (default 5)")
    ap.add_argument("--work-dir", default=os.path.join(ROOT, "build", "bench"))
    ap.add_argument("--only", default="build,engine,check,boundary,runtime",
                    help="comma-separated scenarios to run")
    # As build.rs compiles the engine for users.
    ap.add_argument("--opt", default="-O0", help="optimisation flags of the engine benchmark")
    ap.add_argument("--root", default=ROOT, help="the project tree to measure")
    ap.add_argument("--candidates", action="store_true",
                    help="runtime rows: also every shuffle tried against the task library's")
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args()
    ROOT = os.path.abspath(args.root)
    if args.runs is None:
        args.runs = 1 if args.smoke else 5
    only = set(args.only.split(","))

    work = os.path.abspath(args.work_dir)
    os.makedirs(work, exist_ok=True)
    runner = Runner(work, args.verbose)
    table = Table(check_budgets=not args.smoke)
    try:
        ensure_debian_stack(runner, only)
        fill_registry(runner)
        engine_results, kept_results = {}, {}
        if "engine" in only or "boundary" in only:
            print("engine benchmark ...", file=sys.stderr)
            exe = build_engine_bench(runner, args.opt)
            engine_results = run_engine_bench(runner, exe, args)
            kept_results = {} if args.smoke else run_engine_bench(runner, exe, args, kept=True)
        if "build" in only:
            print("cold builds ...", file=sys.stderr)
            bench_build(runner, table, args)
        if "engine" in only:
            bench_engine(runner, table, args, engine_results, kept_results)
        if "check" in only:
            print("cargo check of generated crates ...", file=sys.stderr)
            bench_check(runner, table, args, gen_crate.find_expander(runner, ROOT))
        if "boundary" in only:
            print("boundary ...", file=sys.stderr)
            bench_boundary(runner, table, args, engine_results)
        if "runtime" in only:
            print("run time of the expansions ...", file=sys.stderr)
            bench_runtime(runner, table, args)
    except (Failure, RuntimeError) as e:
        print("bench: %s" % e, file=sys.stderr)
        return 2

    facts = toolchain_facts(runner)
    print("machine: %s, %s cores; %s; %s" % (facts.get("cpu"), facts.get("cores"),
                                             facts.get("rustc"), facts.get("c++")))
    print("runs per side: %d (medians)%s" % (args.runs, "; smoke run" if args.smoke else ""))
    print(table.render())
    if table.check_budgets and table.missed():
        print("budgets missed: %s" % ", ".join(r[0] for r in table.missed()))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
