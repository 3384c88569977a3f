//! The macros inside the compiler at the edges: input nested as deeply as
//! rustc itself accepts, and long chains that nest the grammar but not the
//! tokens, must end with the engine's own depth error, never a crash or a
//! stack overflow; an engine fault must become an ordinary "proc macro
//! panicked" error that leaves the next invocation working.

use std::env;
use std::fs;
// The fault-hook test builds through a shell-script compiler wrapper.
#[cfg(unix)]
use std::os::unix::fs::PermissionsExt;
#[cfg(unix)]
use std::path::{Path, PathBuf};
use std::process::Command;

use vexil_e2e::compile_fail::{check, Case};
use vexil_e2e::jobs::Slot;

const TOO_DEEP: &str = "input nests too deeply for this macro (the limit is 256 levels)";

fn leak(s: String) -> &'static str {
    Box::leak(s.into_boxed_str())
}

/// The deepest of a few nestings that this rustc survives on its default
/// stack without our macros: `probe(depth)` is a crate root. The engine must
/// survive anything the compiler itself survives.
fn rustc_depth(probe: impl Fn(usize) -> String) -> usize {
    let dir = env::temp_dir().join(format!("vexil-boundary-probe-{}", std::process::id()));
    fs::create_dir_all(&dir).expect("create the probe directory");
    let rustc = env::var("RUSTC").unwrap_or_else(|_| "rustc".to_string());
    let mut found = 0;
    for depth in [10_000, 5_000, 2_500, 1_000, 500] {
        let file = dir.join(format!("probe_{}.rs", depth));
        fs::write(&file, probe(depth)).expect("write the probe");
        let _slot = Slot::take();
        let status = Command::new(&rustc)
            .args(["--edition", "2021", "--crate-type", "lib", "--emit=metadata", "--out-dir"])
            .arg(&dir)
            .arg(&file)
            .output()
            .expect("run rustc")
            .status;
        if status.success() {
            found = depth;
            break;
        }
    }
    let _ = fs::remove_dir_all(&dir);
    assert!(found > 0, "rustc survives none of the probe depths");
    found
}

/// `open` repeated `depth` times around `core`, with the occurrence at
/// `culprit` (counting from 0) marked as the expected error span.
fn nest(open: &str, core: &str, close: &str, depth: usize, culprit: usize) -> String {
    format!(
        "{}⟦{}⟧{}{}{}",
        open.repeat(culprit),
        open,
        open.repeat(depth - culprit - 1),
        core,
        close.repeat(depth)
    )
}

#[test]
fn nesting_as_deep_as_rustc_accepts_ends_in_the_depth_error() {
    // Function-like macros get their tokens unparsed, so the lexer's limit
    // applies; the attribute's item is parsed by rustc first.
    let depth = rustc_depth(|d| {
        format!("macro_rules! m {{ ($($t:tt)*) => {{}} }}\nm!({}a{});\n", "(".repeat(d), ")".repeat(d))
    });
    let item_depth = rustc_depth(|d| format!("pub fn t() {{ {}{} }}\n", "{".repeat(d), "}".repeat(d)));
    // Where the limit is passed: an operand takes one level and each
    // parenthesis or bracket one more, so the 257th group is one too many; a
    // block in braces takes three levels.
    let cases = [
        Case {
            name: "deep_parens_in_join",
            source: leak(format!(
                "pub async fn f() {{ let a = async {{ 1 }}; vexil::join!({}); }}",
                nest("(", "a", ")", depth, 256)
            )),
            message: TOO_DEEP,
        },
        Case {
            name: "deep_brackets_in_try_join",
            source: leak(format!(
                "pub async fn f() {{ let a = async {{ Ok::<u8, ()>(1) }}; let _ = vexil::try_join!({}); }}",
                nest("[", "a", "]", depth, 256)
            )),
            message: TOO_DEEP,
        },
        Case {
            name: "deep_braces_in_select",
            source: leak(format!(
                "pub async fn f() {{ let mut a = vexil::future::ready(1); vexil::select! {{ x = a => {} }} }}",
                nest("{", "x", "}", depth, 86)
            )),
            message: TOO_DEEP,
        },
        Case {
            name: "deep_parens_in_stream_select",
            source: leak(format!(
                "pub fn f() {{ let a = vexil::stream::iter(vec![1]); let _ = vexil::stream_select!(a, {}); }}",
                nest("(", "a", ")", depth, 256)
            )),
            message: TOO_DEEP,
        },
        Case {
            name: "deep_blocks_in_test",
            source: leak(format!(
                "#[vexil_test::test] async fn t() {{ {} }}",
                nest("{", "", "}", item_depth, 85)
            )),
            message: TOO_DEEP,
        },
    ];
    check(&cases);
}

#[test]
fn long_chains_of_prefix_operators_end_in_the_depth_error() {
    // No token nesting here, so rustc imposes no limit of its own.
    const LEN: usize = 100_000;
    let cases = [
        Case {
            name: "negations_in_join",
            source: leak(format!(
                "pub async fn f() {{ let a = async {{ 1 }}; vexil::join!({}⟦-⟧{}a); }}",
                "- ".repeat(255),
                " - ".repeat(LEN - 256)
            )),
            message: TOO_DEEP,
        },
        Case {
            name: "closures_in_join",
            source: leak(format!(
                "pub async fn f() {{ vexil::join!({}|⟦x⟧| {}async {{}}); }}",
                "|x| ".repeat(255),
                "|x| ".repeat(LEN - 256)
            )),
            message: TOO_DEEP,
        },
    ];
    check(&cases);
}

#[cfg(unix)]
fn workspace_root() -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR")).join("../..")
}

/// `vexil` built again with the engine's fault hooks compiled in. They are
/// switched on by a compiler wrapper that defines the hook macro, so the
/// product has no setting for them; the build gets a target directory of its
/// own. Returns the directory of its artifacts and the `vexil` rlib. The
/// wrapper is a shell script, so this runs where there is a shell.
#[cfg(unix)]
fn build_with_fault_hooks() -> (PathBuf, PathBuf) {
    let target = workspace_root().join("target/fault-hooks");
    fs::create_dir_all(&target).expect("create the target directory");
    // A fixed path: the build script rebuilds the engine whenever CXX changes.
    let cxx = env::var("CXX").ok().filter(|s| !s.is_empty()).unwrap_or_else(|| "c++".to_string());
    let wrapper = target.join("cxx-with-fault-hooks");
    let script = format!("#!/bin/sh\nexec {} -DVEXIL_FAULT_INJECTION \"$@\"\n", cxx);
    if fs::read_to_string(&wrapper).ok().as_deref() != Some(script.as_str()) {
        fs::write(&wrapper, &script).expect("write the compiler wrapper");
        fs::set_permissions(&wrapper, fs::Permissions::from_mode(0o755)).expect("make the wrapper runnable");
    }
    let cargo = env::var("CARGO").unwrap_or_else(|_| "cargo".to_string());
    let _slots = Slot::take_all();
    let out = Command::new(cargo)
        .arg("build")
        .arg("--manifest-path")
        .arg(workspace_root().join("Cargo.toml"))
        .args(["-p", "vexil", "--quiet", "--message-format=json", "-j"])
        .arg(vexil_e2e::jobs::limit().to_string())
        .arg("--target-dir")
        .arg(&target)
        .env("CXX", &wrapper)
        .output()
        .expect("run cargo");
    assert!(out.status.success(), "building vexil with fault hooks failed:\n{}", String::from_utf8_lossy(&out.stderr));
    // The artifact line of `vexil` names its rlib; no JSON parser needed for that.
    let stdout = String::from_utf8_lossy(&out.stdout);
    let rlib = stdout
        .lines()
        .filter(|l| l.contains("\"compiler-artifact\"") && l.contains("\"name\":\"vexil\""))
        .flat_map(|l| l.split('"'))
        .find(|part| part.ends_with(".rlib"))
        .map(PathBuf::from)
        .expect("cargo did not report the vexil rlib");
    (target.join("debug/deps"), rlib)
}

/// rustc's stderr and status for `source` compiled against the `vexil` with
/// fault hooks.
#[cfg(unix)]
fn rustc_with_fault_hooks(name: &str, source: &str) -> (String, Option<i32>) {
    let scratch = env::temp_dir().join(format!("vexil-boundary-{}-{}", name, std::process::id()));
    fs::create_dir_all(&scratch).expect("create the scratch directory");
    let (deps, rlib) = build_with_fault_hooks();
    let file = scratch.join(format!("{}.rs", name));
    fs::write(&file, source).expect("write the source");
    let rustc = env::var("RUSTC").unwrap_or_else(|_| "rustc".to_string());
    let _slot = Slot::take();
    let out = Command::new(rustc)
        .args(["--edition", "2021", "--crate-type", "lib", "--emit=metadata", "--out-dir"])
        .arg(&scratch)
        .arg("-L")
        .arg(format!("dependency={}", deps.display()))
        .arg("--extern")
        .arg(format!("vexil={}", rlib.display()))
        .arg(&file)
        .output()
        .expect("run rustc");
    let _ = fs::remove_dir_all(&scratch);
    (String::from_utf8_lossy(&out.stderr).into_owned(), out.status.code())
}

#[cfg(unix)]
#[test]
fn engine_faults_become_panics_and_the_next_invocation_still_works() {
    // Each fault is followed by an invocation whose own error shows that it
    // was expanded after the fault.
    let source = "pub async fn f() {
    let a = async { 1 };
    let b = async { 2 };
    vexil::join!(__vexil_fault);
    vexil::join!(a b);
    vexil::join!(__vexil_bad_output);
    vexil::join!(a b);
}
";
    let (stderr, status) = rustc_with_fault_hooks("faults", source);
    assert_eq!(status, Some(1), "rustc did not end with ordinary errors:\n{}", stderr);
    assert!(!stderr.contains("internal compiler error"), "{}", stderr);
    assert_eq!(stderr.matches("error: proc macro panicked").count(), 2, "{}", stderr);
    assert!(stderr.contains("message: vexil: internal fault: injected fault"), "{}", stderr);
    assert!(
        stderr.contains("message: vexil: malformed token buffer from the engine: no valid header"),
        "{}",
        stderr
    );
    assert_eq!(stderr.matches("error: expected `,`").count(), 2, "{}", stderr);
}

// The engine allocates with the C library, outside Rust's allocator: its
// failure must still end the compiler with Rust's own report, not a crash.
#[cfg(unix)]
#[test]
fn running_out_of_memory_ends_the_compiler_as_rust_reports_it() {
    let source = "pub async fn f() { vexil::join!(__vexil_out_of_memory); }\n";
    let (stderr, status) = rustc_with_fault_hooks("out-of-memory", source);
    assert_ne!(status, Some(0), "{}", stderr);
    assert!(stderr.contains("memory allocation of 9223372036854775807 bytes failed"), "{}", stderr);
}
