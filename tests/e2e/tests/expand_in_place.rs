//! vexil-expand's output pasted in place of the invocations compiles and
//! behaves as the macros do: every expansion stands in its wrapper's scope.
//!
//! The tool comes from the CMake build: `VEXIL_EXPAND` names it (the test
//! command sets it, so there it must exist); otherwise the `dev` preset's
//! build is used when there is one.

use std::env;
use std::path::{Path, PathBuf};
use std::process::Command;

use vexil_e2e::compile_fail::runs_as_test;

fn tool() -> Option<PathBuf> {
    if let Some(path) = env::var_os("VEXIL_EXPAND") {
        let path = PathBuf::from(path);
        assert!(path.exists(), "VEXIL_EXPAND names {}, which does not exist", path.display());
        return Some(path);
    }
    let dev = Path::new(env!("CARGO_MANIFEST_DIR")).join("../../build/dev/vexil-expand");
    dev.exists().then(|| dev)
}

#[test]
fn expanded_file_compiles_and_runs() {
    let tool = match tool() {
        Some(t) => t,
        None => {
            eprintln!("skipped: no vexil-expand (build the dev preset, or set VEXIL_EXPAND)");
            return;
        }
    };
    let fixture = Path::new(env!("CARGO_MANIFEST_DIR")).join("fixtures/expand_in_place.rs");
    let out = Command::new(&tool).arg("--file").arg(&fixture).output().expect("run vexil-expand");
    let stderr = String::from_utf8_lossy(&out.stderr);
    assert!(out.status.success() && stderr.is_empty(), "vexil-expand failed: {}", stderr);
    let expanded = String::from_utf8(out.stdout).expect("UTF-8 output");
    // Only the macro_rules! body keeps an invocation.
    assert_eq!(expanded.matches("vexil::join!").count(), 1, "{}", expanded);
    if let Err(e) = runs_as_test("expand_in_place", &expanded) {
        panic!("{}\n--- the expanded file:\n{}", e, expanded);
    }
}
