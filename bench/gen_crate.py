"""Writes the crates that the runner builds: the small user crate (on vexil or
on the baseline stack), the generated crate of many invocations with its
expanded twin, and the crate that times the boundary inside rustc."""

import os
import shutil
import subprocess


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    # Unchanged files keep their mtime, so cargo does not rebuild for nothing.
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)


def manifest(name, deps, registry_deps=()):
    lines = ['[package]', 'name = "%s"' % name, 'version = "0.1.0"', 'edition = "2021"',
             'publish = false', '', '[dependencies]']
    for dep, path in deps:
        lines.append('%s = { path = "%s" }' % (dep, path))
    for dep, version in registry_deps:
        lines.append('%s = "%s"' % (dep, version))
    # Its own workspace: never a member of the project's.
    lines += ['', '[workspace]', '']
    return "\n".join(lines)


# ----------------------------------------------------------------------------
# The small crate of the build comparison. Its body reads the same on both
# sides; only where the macros come from differs.

SMALL_BODY = """\
#![allow(unused)]
{prelude}

async fn one(x: u32) -> u32 {{ x }}
async fn ok(x: u32) -> Result<u32, ()> {{ Ok(x) }}

pub async fn joined() -> u32 {{
    let a = join!(one(1), one(2));
    let b = join!(one(1), async {{ 2 }}, one(3));
    let c = join!(async move {{ one(4).await + 1 }});
    0
}}

pub async fn tried() -> Result<u32, ()> {{
    let a = try_join!(ok(1), ok(2));
    let b = try_join!(ok(1), async {{ Ok::<u32, ()>(2) }}, ok(3));
    Ok(0)
}}
"""


# ----------------------------------------------------------------------------
# The same crate in a graph that builds syn anyway: it also derives serde's
# traits and uses serde_json, as most crates that would use these macros
# already have syn through some derive.

SERDE_PART = """
#[derive(serde::Serialize, serde::Deserialize, Debug, PartialEq)]
pub struct Order {{
    pub id: u64,
    pub items: Vec<String>,
    pub note: Option<String>,
}}

pub fn round_trip(o: &Order) -> Order {{
    serde_json::from_str(&serde_json::to_string(o).unwrap()).unwrap()
}}
"""

GRAPH_BODY = SMALL_BODY + SERDE_PART


def write_small_crate(path, side, graph=False):
    """Both sides take their crates from the registry that the runner fills
    with the packaged crates, as users get them."""
    if side == "ours":
        deps = [("vexil", "0.1")]
        prelude = "use vexil::{join, try_join};"
    elif side == "baseline":
        deps = [("baseline-macro", "0.1")]
        prelude = "use baseline_macro::{join, try_join};"
    else:
        # Neither: the graph's own floor, without the invocations; or that
        # floor plus the cheapest proc macro there is, used once.
        deps, prelude, used = [], None, ""
        if side == "identity":
            deps = [(IDENTITY_NAME, "0.1")]
            used = "\nvexil_bench_identity::identity! { pub fn used() {} }\n"
    text = manifest(("graph-" if graph else "small-") + side, [], deps)
    if graph:
        # From crates.io, which the runner's cargo config replaces with its registry.
        text = text.replace("[dependencies]\n", '[dependencies]\nserde = { version = "1", '
                            'features = ["derive"] }\nserde_json = "1"\n')
    write(os.path.join(path, "Cargo.toml"), text)
    if prelude is None:
        body = SERDE_PART.format() + used
    else:
        body = (GRAPH_BODY if graph else SMALL_BODY).format(prelude=prelude)
    write(os.path.join(path, "src", "lib.rs"), body)


# ----------------------------------------------------------------------------
# The crate of many invocations and its expanded twin.

# (macro, engine index, input) per kind of invocation; {k} is the index.
INVOCATIONS = [
    ("join", 0, "ready({k}u32), ready(1u64)"),
    ("try_join", 1, "ready(Ok::<u32, ()>({k})), ready(Ok::<u8, ()>(1)), async {{ Ok::<u16, ()>(2) }}"),
    ("select", 2, "a = ready({k}u32).fuse() => a, b = ready(2u32).fuse() => b + 1, complete => 0"),
    ("select_biased", 3, "a = ready({k}u32).fuse() => a, default => 1, complete => 0"),
    ("stream_select", 5, "iter(vec![{k}u32]), iter(vec![1u32]), iter(vec![2u32])"),
    ("join", 0, "async move {{ ({k}u32, ready(1u8).await) }}, ready(\"x\"), ready(2i64), ready(3u16)"),
]

PER_FN = 4


def built_kinds(expander):
    return [inv for inv in INVOCATIONS if expander.built(inv[1])]


# The compiler's floor for a proc macro: one that answers with its input.
IDENTITY_LIB = """\
use proc_macro::TokenStream;

#[proc_macro]
pub fn identity(input: TokenStream) -> TokenStream {
    input
}
"""


IDENTITY_NAME = "vexil-bench-identity"


def write_identity_macro(path):
    write(os.path.join(path, "Cargo.toml"),
          manifest(IDENTITY_NAME, []).replace(
              "[dependencies]", "[lib]\nproc-macro = true\n\n[dependencies]"))
    write(os.path.join(path, "src", "lib.rs"), IDENTITY_LIB)


def write_check_crates(macro_dir, expanded_dir, count, root, expander, identity_dir=None):
    kinds = built_kinds(expander)
    if not kinds:
        raise RuntimeError("no macro is built")
    head = ("#![allow(unused)]\n"
            "use vexil::future::{ready, FutureExt};\n"
            "use vexil::stream::iter;\n")
    macro_fns = []
    expanded_fns = []
    identity_fns = []
    calls = []
    for k in range(count):
        name, index, template = kinds[k % len(kinds)]
        calls.append((name, index, template.format(k=k)))
    expansions = expander.expand_all([(index, text) for _, index, text in calls])
    for f in range(0, count, PER_FN):
        m = ["pub async fn f%d() {" % f]
        e = ["pub async fn f%d() {" % f]
        i = ["pub async fn f%d() {" % f]
        for k in range(f, min(f + PER_FN, count)):
            name, _, text = calls[k]
            m.append("    let v%d = vexil::%s!(%s);" % (k, name, text))
            # What the wrapper macro expands to, with the engine's answer inside.
            e.append("    let v%d = { use ::vexil::__private as __vexil_crate; %s };"
                     % (k, expansions[k]))
            i.append("    let v%d = { use ::vexil::__private as __vexil_crate; "
                     "vexil_bench_identity::identity! { %s } };" % (k, expansions[k]))
        for lines in (m, e, i):
            lines.append("}")
        macro_fns.append("\n".join(m))
        expanded_fns.append("\n".join(e))
        identity_fns.append("\n".join(i))
    deps = [("vexil", os.path.join(root, "support", "vexil"))]
    write(os.path.join(macro_dir, "Cargo.toml"), manifest("many-macros", deps))
    write(os.path.join(macro_dir, "src", "lib.rs"), head + "\n".join(macro_fns) + "\n")
    write(os.path.join(expanded_dir, "Cargo.toml"), manifest("many-expanded", deps))
    write(os.path.join(expanded_dir, "src", "lib.rs"), head + "\n".join(expanded_fns) + "\n")
    if identity_dir:
        pm = os.path.join(os.path.dirname(identity_dir), "identity-macro")
        write_identity_macro(pm)
        write(os.path.join(identity_dir, "Cargo.toml"),
              manifest("many-identity", deps + [(IDENTITY_NAME, pm)]))
        write(os.path.join(identity_dir, "src", "lib.rs"), head + "\n".join(identity_fns) + "\n")
    return sorted({name for name, _, _ in kinds})


NAMES = ["join", "try_join", "select", "select_biased", "test", "stream_select"]


class Expander:
    """Expands invocations with the project's `vexil-expand`."""

    def __init__(self, exe):
        self.exe = exe

    def run(self, index, text):
        return subprocess.run([self.exe, NAMES[index]], input=text.encode(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def expand(self, index, text):
        res = self.run(index, text)
        if res.returncode != 0:
            raise RuntimeError("vexil-expand %s failed: %s" % (NAMES[index], res.stderr.decode()))
        return res.stdout.decode().strip()

    def built(self, index):
        # A macro that is not built yet, or that rejects our sample, fails or
        # answers with a compile error; such kinds are left out of the crate.
        sample = [inv[2] for inv in INVOCATIONS if inv[1] == index][0].format(k=0)
        res = self.run(index, sample)
        return res.returncode == 0 and b"compile_error" not in res.stdout

    def expand_all(self, calls):
        return [self.expand(index, text) for index, text in calls]


def find_expander(runner, root):
    build = os.path.join(runner.work, "tools")
    gen = ["-G", "Ninja"] if shutil.which("ninja") else []
    runner.run(["cmake", "-S", root, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG", "-DVEXIL_TESTS=OFF"] + gen,
               cwd=runner.work, label="cmake-tools")
    runner.run(["cmake", "--build", build, "--target", "vexil-expand"], cwd=runner.work,
               label="build-vexil-expand")
    for cand in (os.path.join(build, "vexil-expand"), os.path.join(build, "tools", "vexil-expand")):
        if os.path.exists(cand):
            return Expander(cand)
    raise RuntimeError("vexil-expand was not built")


# ----------------------------------------------------------------------------
# The boundary crate: a proc macro that runs one invocation through the same
# conversion code as the real entry points, timing each direction apart.

BOUNDARY_LIB = """\
// Times one invocation's crossing: rustc tokens to the wire, the engine
// behind the C entry point, and the wire back to rustc tokens. Answers with
// the expansion, so the crate also shows what the compiler does with it.
use proc_macro::{Group, Ident, Punct, TokenStream, TokenTree};

#[allow(dead_code, unused_macros)]
mod tables;

#[allow(dead_code)]
mod wire {
    include!("wire.rs");

    pub struct Timing {
        pub to_wire_ns: u128,
        pub c_entry_ns: u128,
        pub from_wire_ns: u128,
        pub in_trees: usize,
        pub result: TokenStream,
    }

    pub fn timed(macro_index: u32, input: TokenStream) -> Timing {
        let t0 = std::time::Instant::now();
        let mut enc = Encoder::new();
        let first = enc.encode(input);
        let t1 = std::time::Instant::now();
        let mut out: *mut u8 = std::ptr::null_mut();
        let mut out_len: usize = 0;
        // SAFETY: as in the entry points.
        let status = unsafe {
            vexil_expand(macro_index, first.as_ptr(), first.len(), std::ptr::null(), 0,
                         &mut out, &mut out_len)
        };
        let t2 = std::time::Instant::now();
        let answer = EngineBuffer { ptr: out, len: out_len };
        assert!(status == 0, "engine fault");
        let result = decode(answer.bytes(), &enc.spans, &enc.trees);
        let t3 = std::time::Instant::now();
        Timing {
            to_wire_ns: (t1 - t0).as_nanos(),
            c_entry_ns: (t2 - t1).as_nanos(),
            from_wire_ns: (t3 - t2).as_nanos(),
            in_trees: enc.trees.len(),
            result,
        }
    }
}

fn count(s: &TokenStream) -> usize {
    s.clone()
        .into_iter()
        .map(|t| match t {
            TokenTree::Group(g) => 1 + count(&g.stream()),
            _ => 1,
        })
        .sum()
}

// The least any conversion pays: the same trees made anew through the API.
fn rebuild(s: &TokenStream) -> TokenStream {
    s.clone()
        .into_iter()
        .map(|t| match t {
            TokenTree::Group(g) => {
                let mut n = Group::new(g.delimiter(), rebuild(&g.stream()));
                n.set_span(g.span());
                TokenTree::Group(n)
            }
            TokenTree::Ident(i) => TokenTree::Ident(Ident::new(&i.to_string(), i.span())),
            TokenTree::Punct(p) => {
                let mut n = Punct::new(p.as_char(), p.spacing());
                n.set_span(p.span());
                TokenTree::Punct(n)
            }
            TokenTree::Literal(l) => {
                let mut n: proc_macro::Literal = l.to_string().parse().unwrap();
                n.set_span(l.span());
                TokenTree::Literal(n)
            }
        })
        .collect()
}

fn median(mut v: Vec<u128>) -> u128 {
    v.sort();
    v[v.len() / 2]
}

/// `measure!(REPS, "report.json", MACRO_INDEX, EMIT; input...)`: EMIT 0
/// answers with nothing, for sizes the compiler should not have to check.
#[proc_macro]
pub fn measure(input: TokenStream) -> TokenStream {
    let mut it = input.into_iter();
    let reps: usize = it.next().unwrap().to_string().parse().unwrap();
    let _comma = it.next();
    let path = it.next().unwrap().to_string().trim_matches('"').to_string();
    let _comma = it.next();
    let index: u32 = it.next().unwrap().to_string().parse().unwrap();
    let _comma = it.next();
    let emit = it.next().unwrap().to_string() == "1";
    let _semi = it.next();
    let rest: TokenStream = it.collect();
    let (mut to_wire, mut c_entry, mut from_wire, mut floor) = (vec![], vec![], vec![], vec![]);
    let mut last = None;
    for _ in 0..reps {
        let t = wire::timed(index, rest.clone());
        to_wire.push(t.to_wire_ns);
        c_entry.push(t.c_entry_ns);
        from_wire.push(t.from_wire_ns);
        let t0 = std::time::Instant::now();
        let again = rebuild(&t.result);
        floor.push(t0.elapsed().as_nanos());
        drop(again);
        last = Some(t);
    }
    let last = last.unwrap();
    let report = format!(
        "{{\\"to_wire_ns\\": {}, \\"c_entry_ns\\": {}, \\"from_wire_ns\\": {}, \\"rebuild_ns\\": {}, \\"in_trees\\": {}, \\"out_trees\\": {}}}\\n",
        median(to_wire), median(c_entry), median(from_wire), median(floor), last.in_trees,
        count(&last.result));
    std::fs::write(&path, report).unwrap();
    if emit {
        last.result
    } else {
        TokenStream::new()
    }
}
"""

BOUNDARY_BUILD = """\
// Links the engine archive that the runner built with CMake.
fn main() {
    let dir = std::env::var("VEXIL_BENCH_ENGINE_DIR").expect("run through bench/run.py");
    println!("cargo:rustc-link-search=native={}", dir);
    println!("cargo:rustc-link-lib=static=vexil_bench_engine");
    println!("cargo:rustc-link-lib=stdc++");
    println!("cargo:rerun-if-env-changed=VEXIL_BENCH_ENGINE_DIR");
    println!("cargo:rerun-if-changed={}/libvexil_bench_engine.a", dir);
}
"""


def write_boundary_crate(user_dir, root, invocations):
    """invocations: (reps, report path, operand count, emit) for join!, each
    in its own async fn."""
    macro_dir = os.path.join(os.path.dirname(user_dir), "macro")
    with open(os.path.join(root, "host", "rustc", "wire.rs")) as f:
        wire = f.read()
    # Inner doc comments cannot stand in an included file.
    wire = "\n".join(l for l in wire.splitlines() if not l.lstrip().startswith("//!")) + "\n"
    write(os.path.join(macro_dir, "src", "wire.rs"), wire)
    # What wire.rs takes from the host's tables, as a module of its own.
    with open(os.path.join(root, "host", "rustc", "tables.rs")) as f:
        write(os.path.join(macro_dir, "src", "tables.rs"), f.read())
    write(os.path.join(macro_dir, "src", "lib.rs"), BOUNDARY_LIB)
    write(os.path.join(macro_dir, "build.rs"), BOUNDARY_BUILD)
    write(os.path.join(macro_dir, "Cargo.toml"),
          manifest("boundary-macro", []).replace('publish = false',
                                                 'publish = false\nbuild = "build.rs"\n\n'
                                                 '[lib]\nproc-macro = true'))
    write(os.path.join(user_dir, "Cargo.toml"),
          manifest(os.path.basename(user_dir), [("boundary-macro", macro_dir),
                                                ("vexil", os.path.join(root, "support", "vexil"))]))
    fns = []
    for i, (reps, report, size, emit) in enumerate(invocations):
        operands = ", ".join("ready(%du32)" % k for k in range(size))
        fns.append("pub async fn f%d() {\n    let v = { use ::vexil::__private as __vexil_crate;\n"
                   '        boundary_macro::measure!(%d, "%s", 0, %d; %s) };\n}\n'
                   % (i, reps, report, 1 if emit else 0, operands))
    write(os.path.join(user_dir, "src", "lib.rs"),
          "#![allow(unused)]\nuse vexil::future::ready;\n" + "".join(fns))
